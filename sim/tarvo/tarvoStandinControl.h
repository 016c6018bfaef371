// Test controls of the qvtarvo stand-in (libqvtarvo.so). Product code never
// includes this header. The stand-in reads them from the environment of the
// process that loads it, at each QVTarvoInitializeSession.
#pragma once

// The hardware resources the search yields, in order: "name:serviceType:adapterMode"
// entries separated by ";" (for example "eth1:5:8;eth2:5:1;pxi0:2:0").
#define QVTARVO_STANDIN_RESOURCES "QVTARVO_STANDIN_RESOURCES"

// One call to fail: "<Initialize|FindHardware|Next|GetProperty|CloseSession>:<status>"
// (Next fails at the first resource, GetProperty at the first property read).
#define QVTARVO_STANDIN_FAIL "QVTARVO_STANDIN_FAIL"

// A file that gets one line per call, such as "open session#1",
// "find session#1 -> enum#2", "next enum#2 -> resource#3", "get resource#3 0x103a000",
// "close resource#3", "close session#1".
#define QVTARVO_STANDIN_LOG "QVTARVO_STANDIN_LOG"

// Status the stand-in answers when a caller passes other fixed arguments than the
// binding must ("localhost", "", "", 0, 1, 10000, NULL; mode 1, no filter,
// "qvtarvo").
#define QVTARVO_STANDIN_BAD_ARGUMENTS (-377001)
