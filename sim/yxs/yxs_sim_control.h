// Test controls of the configuration-storage stand-in (libyxs.so, libyxsutils.so).
// Product code never includes this header.
//
// Where the stand-in keeps its data (environment, read when a storage is opened):
//   YXS_SIM_DATA          directory of the databases: "local.db" for the local
//                         configuration, "targets/<name>.db" for other targets.
//                         Default: "data" beside libyxs.so.
//   YXS_SIM_DICTIONARIES  colon-separated list of data-dictionary plug-ins to load
//                         (read once per process). Default: every "*.so" in
//                         "dictionaries" beside libyxs.so.
//   YXS_SIM_FAIL_OPENS    the first K opens of the process fail (E_FAIL).
//   YXS_SIM_POLL_MS       how often the change dispatcher polls the database
//                         (default 20 ms).
//   YXS_SIM_STRICT        "1": start in strict mode (yxsSim_setStrict).
//
// Failure codes of the stand-in's own.
#pragma once

#include <cstdint>

#include "cable/store/yxs_storage.h"

#define YXS_SIM_API extern "C" __attribute__((visibility("default")))

enum : int32_t {
  kYxsSimNoObject = static_cast<int32_t>(0x80047001u),     // no such object (or removed)
  kYxsSimNoClass = static_cast<int32_t>(0x80047002u),      // class not in any dictionary
  kYxsSimNoMember = static_cast<int32_t>(0x80047003u),     // the class has no such member
  kYxsSimWrongType = static_cast<int32_t>(0x80047004u),    // member of another type
  kYxsSimConflict = static_cast<int32_t>(0x80047005u),     // commit met an object removed meanwhile
  kYxsSimDatabase = static_cast<int32_t>(0x80047006u),     // database failure
  kYxsSimNotLocked = static_cast<int32_t>(0x80047007u),    // Unlock without holding the lock
  kYxsSimBadTarget = static_cast<int32_t>(0x80047008u),    // target name refused
  kYxsSimBadRequest = static_cast<int32_t>(0x80047009u),   // malformed open request
  kYxsSimInjected = static_cast<int32_t>(0x80047FFFu),     // the default injected failure
};

// Method names for injection and counting: "GetConfigurationEx", "OpenClass",
// "Commit", "Revert", "CreateObject", "RemoveObject", "GetObject", "EnumObjects",
// "Next", "GetID", "GetClassObject", "ClassGetID", "IsOfClass", "SetU32",
// "SetString", "GetU32", "GetString", "GetReference", "GetMemberIds",
// "GetReferenceArray", "RemoveFromReferenceArray", "GetStorage", "GetTargetName",
// "GetBaseClass", "GetMemberDescriptor", "TryLock", "Unlock", "QueryLock"
// (QueryInterface for the lock), "QueryNotifier", "RegisterObserver",
// "UnregisterObserver".

// The next `count` calls of `method` in this process fail with `result` (0 means
// kYxsSimInjected; E_NOINTERFACE for "QueryLock" makes the storage show no lock).
YXS_SIM_API void yxsSim_failNext(const char* method, int32_t result, int32_t count);
// As yxsSim_failNext, after letting the next `skip` calls succeed; with
// `errorInfo` non-zero each failing call also sets the thread's error information
// (the texts below) through the platform's SetErrorInfo, as the storage does for
// its own failures. Stored objects answer ISupportErrorInfo with S_OK for
// IyxsObject, storages for IyxsStorage and IyxsStorageNotifier.
YXS_SIM_API void yxsSim_failNextAfter(const char* method, int32_t result, int32_t count, int32_t skip,
                                      int32_t errorInfo);
// While on, the calling thread's storage calls are neither counted nor failed by
// injection: for a test's own set-up and checks between the calls it counts.
YXS_SIM_API void yxsSim_suspendFaults(int32_t on);
// {4B9F1C20-7E3A-4D61-9A85-3C0E6D2F7B14}
inline constexpr GUID kYxsSimErrorGuid = {0x4B9F1C20, 0x7E3A, 0x4D61, {0x9A, 0x85, 0x3C, 0x0E, 0x6D, 0x2F, 0x7B, 0x14}};
inline constexpr const wchar_t* kYxsSimErrorDescription = L"The configuration storage refused the call.";
inline constexpr const wchar_t* kYxsSimErrorSource = L"yxs";
inline constexpr const wchar_t* kYxsSimErrorHelpFile = L"yxs.chm";
inline constexpr uint32_t kYxsSimErrorHelpContext = 4711;

// Building object graphs for tests (the system itself only reads and unlinks
// references). Each is a pending write through the object's storage handle, like
// SetU32, made permanent by that handle's Commit. A single reference member
// (kind 5) is set to `target` (NULL: none); `target` is appended to a reference
// array (kind 12, such as the children 0xEEC0000C and parents 0xEEC001A4 every
// configured item has). Both objects must be the stand-in's and `target` must exist.
YXS_SIM_API HRESULT yxsSim_setReference(IyxsObject* object, uint32_t member, IyxsObject* target);
YXS_SIM_API HRESULT yxsSim_addToReferenceArray(IyxsObject* object, uint32_t member, IyxsObject* target);
// 1 when the storage handle has writes not yet committed (or reverted), else 0.
YXS_SIM_API int32_t yxsSim_pendingWrites(IyxsStorage* storage);
// Copies the 88 bytes of the last open request that yxsGetConfigurationEx took
// (its pointers as they were) into `bytes`; 0 when there was none.
YXS_SIM_API int32_t yxsSim_lastOpenRequest(void* bytes);
// The first `count` opens from now on fail with E_FAIL.
YXS_SIM_API void yxsSim_failOpens(int32_t count);
// Clears every injected call failure and every call counter (not the failing
// opens: yxsSim_failOpens(0) clears those).
YXS_SIM_API void yxsSim_reset();
// Calls of `method` since the last reset.
YXS_SIM_API int64_t yxsSim_callCount(const char* method);
// Calls of yxsInitialize in this process.
YXS_SIM_API int64_t yxsSim_initializeCount();
// COM objects of the stand-in alive in this process (storages, objects, class
// descriptors, enumerators, class handles).
YXS_SIM_API int64_t yxsSim_liveObjects();
// Texts handed out by the stand-in and not yet given back with yxsFree
// (libyxsutils.so).
YXS_SIM_API int64_t yxsSim_liveTexts();
// Commits applied (through any handle) in this process.
YXS_SIM_API int64_t yxsSim_commitCount();
// Pending writes discarded because a lock holder gave the lock back without Commit.
YXS_SIM_API int64_t yxsSim_discardCount();
// Strict mode, for tests of code that must not lean on the stand-in's kindness:
// the storage lock is not re-entrant (a TryLock by the thread that holds it is
// refused and counted, as another holder's would be), and pending writes made
// under the lock and not committed when the lock is given back stay pending (as
// in a real storage, where the next Commit through the handle stores them) and are
// counted and reported on standard error. Off: the lock is re-entrant for its
// thread and such writes are discarded (yxsSim_discardCount).
YXS_SIM_API void yxsSim_setStrict(int32_t on);
YXS_SIM_API int32_t yxsSim_strict();
// Strict mode: unlocks that left uncommitted writes pending, and TryLock calls by
// the thread that already held the lock.
YXS_SIM_API int64_t yxsSim_uncommittedAtUnlock();
YXS_SIM_API int64_t yxsSim_reentrantLockAttempts();
// The times (CLOCK_MONOTONIC, nanoseconds) of the open attempts of this process
// (yxsGetConfigurationEx and yxsGetConfiguration, failed ones too), oldest first:
// copies up to `capacity` and returns how many there are.
YXS_SIM_API int32_t yxsSim_openAttemptTimes(int64_t* times, int32_t capacity);
// Whether a thread of this process holds the storage lock of `target` ("" local).
YXS_SIM_API int32_t yxsSim_lockHeld(const wchar_t* target);
// The committed 32-bit value of `member` of object `id` in `target` (the
// dictionary's default when never written): 1, or 0 when there is no such object.
YXS_SIM_API int32_t yxsSim_committedU32(const wchar_t* target, const void* id, uint32_t member, uint32_t* value);
// Sends every observer registered on `target` in this process the callbacks named
// by `events`, in order, on the calling thread: 'B' begin batch, 'E' end batch,
// 'C' created, 'M' modified, 'D' deleted (the last three for the object `id`,
// which must exist for 'C' and 'M'). For nested and unmatched batches. Each
// observer is reached as by a commit: only while still registered, and its
// unregistration on another thread waits until its callbacks have returned.
// Returns the number of observers reached.
YXS_SIM_API int32_t yxsSim_sendBatchEvents(const wchar_t* target, const char* events, const void* id);
// Allocates a text for the storage to hand out (libyxsutils.so). Texts are task
// memory, as on Windows, where the process has the platform's task allocator
// (CoTaskMemAlloc and CoTaskMemFree, from the Windows layer of the UI build): a
// caller may then give them back with CoTaskMemFree as well as with yxsFree (only
// the latter counts for yxsSim_liveTexts). Otherwise they come from the stand-in's
// own allocator and yxsFree refuses (aborts on) any other block.
YXS_SIM_API wchar_t* yxsSim_allocText(const wchar_t* text);
