// Test controls of the stand-ins for the manager's client libraries
// (libqvkzm_rpc.so, libqvkzm_clientapi.so). Product code never includes this.
//
// The stand-ins hold no state: every call reads the state file that the manager's
// engine stand-in publishes, at the path in the environment variable
// QV_SIM_KZM_STATE, else at "/usr/local/hasket/sim/kzm_state.json" (inside the
// mount-namespace fixture). Its format:
//
//   {"selectedTrId": "<id or empty>", "selectedTrOffsetNanos": <int>,
//    "trs": {"<trId>": {"slot": "<hex>", "quality": [a, b, c], "reason": "<text>",
//                       "metadata": {<last object the daemon sent>},
//                       "lastAdjust": [tr, tk]}},
//    "test": {...}}
//
// The optional "test" member is never written by the engine; a test writes it
// into a state file of its own to steer the stand-ins:
//
//   "rawAttr": {"<trId>": {"<attribute>": "<text>"}}
//       qvkzmrpcc_getTrAttrJson answers exactly <text> (which need not be valid
//       JSON) for that attribute instead of building {"<attribute>": <value>}.
//   "fail": {"<function name>": {"code": <int>, "json": "<text>", "text": "<text>"}}
//       the named function sets `code` in the caller's status (with `json` as the
//       details when given, else the stand-in's usual error record) instead of
//       answering. qvkzmrpcc_getTrAttrJson also hands out `text` (made with the
//       caller's allocator) when given, as a library that allocated before it
//       failed would. A positive code is a warning: the call then answers too.
//   "unterminatedSelectedTrId": true
//       qvkzmclientapi_getSelectedTrId fills every byte of the caller's buffer with
//       the selected id (repeated) and writes no terminating NUL.
//
// Call log: when the environment variable QV_SIM_KZM_CALL_LOG names a file, every
// call of a stand-in appends one line to it on entry, before anything else (also
// when the caller's status already holds an error):
//   qvkzmrpcc_getTrAttrJson <attribute>[ text-on-entry]
//   qvkzmclientapi_getSelectedTrId <len>
//   qvkzmclientapi_getSelectedTrOffsetNanos
// " text-on-entry" marks a call whose *json was not NULL. A test reads the log to
// see which calls the libraries under test made, and in which order.
#pragma once

namespace kzmclient {

// Environment variable that moves the state file (for tests).
inline constexpr const char* kStateEnv = "QV_SIM_KZM_STATE";
// Environment variable that names the call log (for tests).
inline constexpr const char* kCallLogEnv = "QV_SIM_KZM_CALL_LOG";
// Where the engine stand-in publishes its state on a simulated controller.
inline constexpr const char* kDefaultStatePath = "/usr/local/hasket/sim/kzm_state.json";

}  // namespace kzmclient
