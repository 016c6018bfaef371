// The version range of the device connection library and the package identity it
// reports to the platform's package-event log.
#pragma once

#include <cstdint>

namespace nQVPKOVA100 {

constexpr uint32_t kCurrentVersion = 0x1260C001;           // 18.6.0f1
constexpr uint32_t kOldestCompatibleVersion = 0x1004000;   // 1.0.0, phase 4, build 0

constexpr const char* kPackageModuleName = "libqvpkovau.so.18.6.0";
constexpr const char* kPackageBuildText =
    "18.6.0f1 2018/11/29 11:31:12 qvpkovau/linuxU/x64/gcc-4.4/release";
constexpr const char* kPackageEntryName = "ssMain";

// The result of checking a caller's range [callerOldest, callerCurrent] against the
// library's: 0 when they meet, else -50000, -50253 or -50252 (first that applies).
int32_t compareVersionRanges(uint32_t callerCurrent, uint32_t callerOldest);

}  // namespace nQVPKOVA100
