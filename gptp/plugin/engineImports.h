// The engine functions as the plug-in imports them: weak references, so that the
// library also loads into a process without the manager's engine (the daemon
// links it for the client API). A function that did not resolve is NULL; the
// plug-in then reports -52005 instead of calling it.
#pragma once

#include "gptp/plugin/kzmEngine.h"

#pragma weak qvkzm_adjustTime
#pragma weak qvkzm_setTRQuality
#pragma weak qvkzm_updateMetaData
#pragma weak qvkzm_getSelectedTRMetaData
#pragma weak qvkzm_isProtocolGatewayEnabled

namespace trgptp {

// Code reported when the engine's functions are not in the process.
inline constexpr int32_t kEngineMissing = -52005;

}  // namespace trgptp
