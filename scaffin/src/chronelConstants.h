// Member names of the KZM json and of the TR description files, and the
// priority words of a TR instance.
#pragma once

namespace scaffin {

inline constexpr const char* TR_JSON_KEY = "timeReferences";
inline constexpr const char* TK_JSON_KEY = "timeKeeper";
inline constexpr const char* SERVO_JSON_KEY = "servo";
inline constexpr const char* DISABLED_JSON_KEY = "disabled";
inline constexpr const char* GATEWAY_KEY = "enableProtocolGateway";
inline constexpr const char* TR_DEFAULTS_KEY = "defaults";
inline constexpr const char* TR_PROTOCOL_KEY = "protocolConfig";
inline constexpr const char* PLUGIN_LIB_KEY = "library";
inline constexpr const char* TR_TYPE_KEY = "timeReferenceType";

// Member of a TR instance holding its selection priority, and its two words.
inline constexpr const char* TR_PRIORITY_KEY = "priority";
inline constexpr const char* qvkzm_unusable = "unusable";
inline constexpr const char* qvkzm_unknown = "unknown";

}  // namespace scaffin
