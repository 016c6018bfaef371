// Test controls of the Windows storage stand-in (yxs.dll, yxsutils.dll) beyond
// those of yxs_sim_control.h that it offers: yxsSim_lastOpenRequest,
// yxsSim_failOpens, yxsSim_initializeCount, yxsSim_liveObjects,
// yxsSim_commitCount, yxsSim_discardCount (yxs.dll) and yxsSim_liveTexts,
// yxsSim_allocText (yxsutils.dll). Its data lives in memory, per process.
// Product code never includes this header.
#pragma once

#include "sim/yxs/yxs_sim_control.h"

// Forgets every target's objects (handles still open keep theirs).
YXS_SIM_API void yxsMem_clear();
