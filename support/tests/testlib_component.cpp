// A library that carries its own copy of the support core, built twice with two
// component names, for the test that two such libraries in one process never share
// support code or data.
#include "support/core/debug.h"
#include "support/core/export.h"
#include "support/core/platform.h"

// Reports a platform-layer failure (symbol lookup before load) into `status`.
extern "C" QV_EXPORT void qvtest_componentFailure(nQVOSTRAS100::tStatus* status) {
  QV_LIB_NAMESPACE::nQVOSTRA000::tLibrary library;
  library.getSymbol("anything", *status);
}

// Replaces this library's debug-print output hook.
extern "C" QV_EXPORT void qvtest_setOutput(qvsdbg_OutputHook hook) { qvsdbg_outputHook = hook; }

// Prints through this library's debug print.
extern "C" QV_EXPORT void qvtest_print(const char* text) { qvsdbg_printf("%s", text); }
