// libtr_gptp: the IEEE 802.1AS-2011 time-reference plug-in of the
// time-synchronization manager, and the client API through which the 802.1AS
// daemon `8021as_wrapper` talks back to it. Every export is a plain C symbol.
//
// Conventions of the functions that take a qverr::Status* (last): they return at
// once when the status already holds an error, and otherwise only make it more
// severe. Codes: -52000 out of memory, -52003 unexpected failure, -52005 invalid
// argument, -52006 resource not found, -52008 thread start failed, -52010 not
// initialised, -52024 connection failed, -52031 already exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/core/status.h"

#define TRGPTP_EXPORT __attribute__((visibility("default")))

// The address of the manager's slot for one instance. initialize stores the
// instance there; every later call for the instance takes the same address,
// which stays valid until finalize. Printed with "%lx" it is the daemon's
// "instID".
struct trInstance;
typedef struct trInstance** qvkzmtr_handle;

// The daemon's connection to its plug-in instance.
struct trsubprocClientRecord;
typedef struct trsubprocClientRecord* trsubprocClient_handle;

extern "C" {

// ---- The manager's interface (per instance: initialize, start, stop, finalize).

// The plug-in API version the manager checks: 2.
TRGPTP_EXPORT int32_t qvkzmtr_getAPIVersion();

// Copies the time-reference type name "IEEE 802.1AS-2011" with its NUL into `dst`.
// No length is passed: the caller gives at least 18 bytes.
TRGPTP_EXPORT void qvkzmtr_getName(char* dst);

// Creates the instance for `slot`: builds the daemon's argument list (daemon
// path, "instID" <slot "%lx">, "rpcServerInst" <counter "%d">, "protocolConfig"
// <protocolConfig>) and starts the instance's RPC server, which listens before
// this returns. On success `*slot` holds the instance and the counter moves on;
// on failure the slot is not written. Errors: -52005 protocolConfig NULL or
// empty, -52000, and the server's -52031, -52008, -52024 (name taken or listen
// failed). A warning already in the status is kept.
TRGPTP_EXPORT void qvkzmtr_initialize(qvkzmtr_handle slot, const char* protocolConfig,
                                      qverr::Status* status);

// Starts the daemon (vfork and execv of the argument list) and the watchdog
// thread "tr_gptp", which reports quality {-2.0, -2.0, -2.0} with "Subprocess
// stopped prematurely." and metadata "{}" when the daemon dies. Errors: -52005
// no instance; -52003 the daemon could not be forked; -52008 the watchdog could
// not start (the daemon is then stopped again). Both failures are also reported
// to the manager as quality -2.0 with the reason.
TRGPTP_EXPORT void qvkzmtr_start(qvkzmtr_handle slot, qverr::Status* status);

// Stops the watchdog, then the daemon: SIGTERM, repeated every millisecond for
// at most 10,000 rounds, then SIGKILL with a syslog line; the daemon is always
// collected. A daemon that the watchdog already collected is not signalled.
// Harmless on an instance that was never started, and when called twice.
TRGPTP_EXPORT void qvkzmtr_stop(qvkzmtr_handle slot);

// Stops the instance's RPC server, stops a still started instance first, frees
// the instance and sets `*slot` to NULL.
TRGPTP_EXPORT void qvkzmtr_finalize(qvkzmtr_handle slot);

// Hands out the plug-in's parameter-validation document (a JSON object of the
// twelve protocol options): `*out` = alloc(*out, size + 1) and the text with its
// NUL copied there. `alloc` behaves like realloc. Error: -52000 when `alloc`
// returns NULL (`*out` is then NULL).
TRGPTP_EXPORT void qvkzmtr_getParameterValidationData(void* (*alloc)(void* old, size_t size),
                                                      char** out, qverr::Status* status);

// ---- Test hooks.

// Replaces the daemon path of the instance. 0, or -52005 when there is no
// instance, `path` is NULL, or the argument list has no path.
TRGPTP_EXPORT int32_t qvtrtest_setSubprocArgv0(qvkzmtr_handle slot, const char* path);

// The daemon's process id; -1 when there is none or no instance.
TRGPTP_EXPORT int32_t qvtrtest_getSubprocPid(qvkzmtr_handle slot);

// ---- The instance's RPC server (called by initialize and finalize).

// Builds the server for `slot` on the socket named from the slot and
// `rpcServerInst`, binds and listens, and starts its serving thread "tr_gptp".
// Returns 0, -52031 (the slot has a server), -52000, -52008 (thread), or -52024
// (the name is taken or the socket cannot listen); on failure nothing is left.
TRGPTP_EXPORT int32_t trgptpSubprocServer_start(qvkzmtr_handle slot, int rpcServerInst);

// Stops the server of `slot` (interrupting its open connections), joins its
// thread and forgets it. Does nothing when the slot has no server.
TRGPTP_EXPORT void trgptpSubprocServer_stop(qvkzmtr_handle slot);

// ---- The daemon's client API.

// Connects to the server of the instance named by the daemon's "instID" and
// "rpcServerInst" arguments. Returns 0 with `*out` set, or -52024 (no server
// listening on the name, or the name too long) or -52000; a failed initialize
// finalizes whatever `*out` held and leaves it NULL. The caller passes a NULL
// handle variable.
TRGPTP_EXPORT int32_t trsubprocClient_initialize(trsubprocClient_handle* out, const std::string& instID,
                                                 const std::string& rpcServerInst);

// Closes the connection and frees the record; `*handle` becomes NULL. No call
// may be in progress on the record.
TRGPTP_EXPORT void trsubprocClient_finalize(trsubprocClient_handle* handle);

// The five calls. Calls through one record are serialised; different records
// run in parallel. Errors: -52010 handle NULL, -52006 record without client (both
// with "error_constant", "file", "line", "component" in the JSON); the manager's
// own code and JSON when the manager failed (a manager warning is success);
// -52024 when the connection is broken or refused, -52003 for any other failure.
TRGPTP_EXPORT void trsubprocClient_adjustTime(trsubprocClient_handle handle, int64_t tr, int64_t tk,
                                              qverr::Status* status);
TRGPTP_EXPORT void trsubprocClient_setTRQuality(trsubprocClient_handle handle, double trInstanceAccuracySec,
                                                double trSourceAccuracySec, double trSourceStabilityPPM,
                                                const std::string& reasonMsg, qverr::Status* status);
TRGPTP_EXPORT void trsubprocClient_updateMetaData(trsubprocClient_handle handle,
                                                  const std::string& jsonProtocolData, qverr::Status* status);
TRGPTP_EXPORT void trsubprocClient_getSelectedTRMetaData(trsubprocClient_handle handle, std::string& out,
                                                         qverr::Status* status);
TRGPTP_EXPORT void trsubprocClient_isProtocolGatewayEnabled(trsubprocClient_handle handle, bool* out,
                                                            qverr::Status* status);

}  // extern "C"
