// Test controls of the data-dictionary framework stand-in (libyxsdd). Product code
// never includes this header.
#pragma once

extern "C" {
// Persistent objects alive in the process (constructed and not yet destroyed).
__attribute__((visibility("default"))) long yxsddSim_liveObjects();
}
