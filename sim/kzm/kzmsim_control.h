// Test controls of the manager-engine stand-in libqvkzm_engine.so. Product code
// never includes this header; the simulated manager (kzm_sim), tests and the
// benchmark do.
//
// The stand-in keeps, per instance slot, the last quality, reason, metadata and
// time adjustment it received, records every engine call in order, can be told
// to fail calls, and publishes its state as a JSON file, rewritten atomically
// (temporary file and rename) after every change:
//   {"selectedTrId":"<id or empty>","selectedTrOffsetNanos":<int>,
//    "trs":{"<trId>":{"slot":"<hex>","quality":[a,b,c],"reason":"<text>",
//                     "metadata":<last metadata object>,"lastAdjust":[tr,tk]}}}
// The file is the one named by the environment variable QV_SIM_KZM_STATE when
// set, else "/usr/local/hasket/sim/kzm_state.json"; it is only written when its
// directory exists.
#pragma once

#include <cstddef>
#include <cstdint>

#define KZMSIM_EXPORT __attribute__((visibility("default")))

extern "C" {

// Forgets every instance, call, failure and selection; the state path goes back
// to its default, the gateway flag to false.
KZMSIM_EXPORT void kzmsim_reset();

// Names the instance at `slot` (a qvkzmtr_handle) with the manager's id `trId`.
// An instance that was never registered is published under its slot's hex text.
KZMSIM_EXPORT void kzmsim_registerInstance(const void* slot, const char* trId);

// Forgets the instance at `slot` (after its finalize).
KZMSIM_EXPORT void kzmsim_unregisterInstance(const void* slot);

// Selects the time reference `trId` ("" or NULL: none). The selected offset then
// follows tr - tk of its adjustments.
KZMSIM_EXPORT void kzmsim_setSelected(const char* trId);

// Sets the published offset of the selected time reference.
KZMSIM_EXPORT void kzmsim_setSelectedOffsetNanos(int64_t offsetNanos);

// Answer of qvkzm_isProtocolGatewayEnabled.
KZMSIM_EXPORT void kzmsim_setProtocolGatewayEnabled(bool enabled);

// Publishes to `path` instead ("" turns publishing off; NULL goes back to the
// default).
KZMSIM_EXPORT void kzmsim_setStatePath(const char* path);

// Makes the next `times` calls of `function` ("qvkzm_adjustTime", ...; -1:
// every call, 0: none) put `code` into the caller's status: a negative code is
// an error, a positive one a warning. `json` is the status JSON to set; NULL sets
// none.
KZMSIM_EXPORT void kzmsim_setFailure(const char* function, int32_t code, const char* json, int32_t times);

// Number of calls recorded of `function` (NULL: of all functions) for `slot`
// (NULL: any slot).
KZMSIM_EXPORT size_t kzmsim_callCount(const char* function, const void* slot);

// Waits until kzmsim_callCount(function, slot) >= count or `timeoutMs` passes.
// Returns whether the count was reached.
KZMSIM_EXPORT bool kzmsim_waitForCalls(const char* function, const void* slot, size_t count, int32_t timeoutMs);

// The recorded calls as a JSON array text, oldest first, each
// {"function":..., "slot":"<hex>", "trId":..., "thread":"<calling thread's name>",
//  "policy":"<its scheduling policy: SCHED_OTHER, SCHED_BATCH, SCHED_IDLE,
//  SCHED_FIFO or SCHED_RR>", "args":{...}}; texts that are not UTF-8 have their
// bad bytes replaced. Free it with kzmsim_freeText.
KZMSIM_EXPORT char* kzmsim_callLogJson();

// The published state as a JSON text (the file's content); free it with
// kzmsim_freeText.
KZMSIM_EXPORT char* kzmsim_stateJson();

KZMSIM_EXPORT void kzmsim_freeText(char* text);

// Whether calls are recorded in the call log (default true). Off, the stand-in
// keeps no memory per call, for measurements over many calls.
KZMSIM_EXPORT void kzmsim_setRecording(bool recording);

// Calls `observer` with a readable line for every engine call (from the thread
// that made the call); NULL removes it.
KZMSIM_EXPORT void kzmsim_setObserver(void (*observer)(void* context, const char* line), void* context);

}  // extern "C"
