// Exit statuses of the configuration generator: 0 success, 2 a command-line usage
// error, and one named status per kind of failure.
#pragma once

namespace scaffin {

inline constexpr int qvscaffinerr_success = 0;
inline constexpr int qvscaffinerr_generic = 1;
inline constexpr int qvscaffinerr_usage = 2;
inline constexpr int qvscaffinerr_invalidParameter = 3;
inline constexpr int qvscaffinerr_fileNotFound = 4;
inline constexpr int qvscaffinerr_jsonParseError = 5;
inline constexpr int qvscaffinerr_invalidConfigFile = 6;
inline constexpr int qvscaffinerr_missingPlugin = 7;
inline constexpr int qvscaffinerr_missingDirectory = 8;
inline constexpr int qvscaffinerr_attrNotDefined = 9;
inline constexpr int qvscaffinerr_protocolConfigNotDefined = 10;
inline constexpr int qvscaffinerr_trInstanceAlreadyExists = 11;
inline constexpr int qvscaffinerr_trInstanceNotFound = 12;
inline constexpr int qvscaffinerr_conflictingTrInstances = 13;
inline constexpr int qvscaffinerr_missingParamValidationData = 14;
inline constexpr int qvscaffinerr_multipleTkPlugins = 15;
inline constexpr int qvscaffinerr_multipleServoPlugins = 16;

}  // namespace scaffin
