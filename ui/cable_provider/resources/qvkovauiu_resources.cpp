// The string table of the provider library (Linux build), from the one table that
// the Windows build's resource script compiles too. The library declares it when it
// loads, and the platform layer files it under the library's module, where the
// Windows loader maps the library's resource section.
#include "ui/framework/platform/yx_platform.h"

namespace {

const QV_STRING_RESOURCE kStrings[] = {
#define QV_PROVIDER_STRING(id, text) {id, text},
#include "ui/cable_provider/resources/provider_strings.inc"
#undef QV_PROVIDER_STRING
};

const QV_MODULE_RESOURCES kResources = {kStrings, sizeof(kStrings) / sizeof(kStrings[0]), nullptr, 0};

}  // namespace

QV_DECLARE_MODULE_RESOURCES(kResources);
