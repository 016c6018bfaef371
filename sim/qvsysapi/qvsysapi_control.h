// Test controls of the system-configuration framework stand-in (libqvsysapi.so).
// Product code never includes this header.
//
// What the stand-in serves (see qvsysapi.cpp):
//  - systems: "" and "localhost" are the local system, any other name a target of the
//    storage stand-in (its own storage, sim/yxs);
//  - resources: the device records of the system's storage (sim/yxs/devices) as
//    property bags, and on the local system the cables of the real cable expert,
//    loaded from libqvckovau.so through createKOVASysApiExpert on first use;
//  - experts: on the local system that cable expert, then the installed-expert
//    records of the system's storage; on another system only its records;
//  - saves: a device resource's whole bag (every connector text, changed or not) in
//    one commit under the storage lock; a cable's bag through the cable expert.
#pragma once

#include <cstdint>

#include "support/com/com_base.h"

#define QVSYS_SIM_API extern "C" __attribute__((visibility("default")))

// The name by which the framework designates the local system besides "".
inline constexpr const wchar_t* kQvsysSimLocalHostName = L"localhost";

// Result of a resource text or device that the framework does not know.
inline constexpr HRESULT kQvsysSimUnknownResource = static_cast<HRESULT>(0x80040375u);

// Method names for counting and injection: "Instantiate", "FindResources",
// "ResolveResourceText", "ListExperts", "CreateFilter", "AddGuidCondition",
// "SaveResource".

// The next `count` calls of `method` fail with `result`.
QVSYS_SIM_API void qvsysSim_failNext(const char* method, HRESULT result, int32_t count);
// Calls of `method` since the last reset.
QVSYS_SIM_API int64_t qvsysSim_callCount(const char* method);
// Clears counters and injected failures, and releases held device saves.
QVSYS_SIM_API void qvsysSim_reset();
// Objects of the stand-in alive in this process (framework objects, filters,
// enumerators, device resources, expert records).
QVSYS_SIM_API int64_t qvsysSim_liveObjects();
// The local cable expert (loading it when needed) with a reference for the caller,
// for a test that sets its notification sink. E_FAIL when it cannot be loaded.
QVSYS_SIM_API HRESULT qvsysSim_localExpert(IUnknown** expert);
// With `on` set, every search answers each resource it found twice (as a framework
// that knows a resource under two experts would), for callers that need one match.
QVSYS_SIM_API void qvsysSim_answerTwice(int32_t on);
// Points of a device save where a test can hold it: on entry, before anything is
// read or written; after its commit (the storage lock given back), before it answers.
inline constexpr int32_t kQvsysSimHoldBeforeWrite = 0;
inline constexpr int32_t kQvsysSimHoldAfterCommit = 1;
// The next `count` device saves that reach `point` wait there until
// qvsysSim_releaseDeviceSaves (or a reset); a save is never held longer than 60 s.
QVSYS_SIM_API void qvsysSim_holdDeviceSaves(int32_t point, int32_t count);
// Waits until at least `count` device saves are held (at most `timeoutMs`): 1 when
// they are, 0 when the time ran out.
QVSYS_SIM_API int32_t qvsysSim_waitForHeldDeviceSaves(int32_t count, int32_t timeoutMs);
// Lets every held device save go on, and holds no more.
QVSYS_SIM_API void qvsysSim_releaseDeviceSaves();
// Shuts the local cable expert down and releases it (a later use loads a new one).
QVSYS_SIM_API void qvsysSim_shutdown();
