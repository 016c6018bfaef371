// A library that carries its own resources, as a provider library of this build
// does: a string table with text beyond ASCII and one icon, declared when it loads.
#include "sim/win32/windows_sim.h"

namespace {

const QV_STRING_RESOURCE kStrings[] = {
    {7, L"seven"},
    {8, L"L\u00F6schen"},
    {9, L"\u30B1\u30FC"},
};
const WORD kIcons[] = {300};
const QV_MODULE_RESOURCES kResources = {kStrings, 3, kIcons, 1};

}  // namespace

QV_DECLARE_MODULE_RESOURCES(kResources);

// An address inside the library.
extern "C" __attribute__((visibility("default"))) const void* resourceLibraryAddress() { return kStrings; }
