// The status query library: reads one string attribute of a time reference out of
// the JSON text the manager's RPC client library answers.
#include "gptp/query/qvtrgptp_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "gptp/query/qvkzm_client.h"
#include "gptp/query/qvtrgptp_api_internal.h"
#include "support/core/export.h"
#include "support/core/status.h"
#include "support/core/tersa.h"
#include "support/core/tersa_members.h"

namespace qvtrgptp {
namespace {

// Error lines and messages of this library (fixed; callers match on them).
constexpr int32_t kLineNotFound = 319;
constexpr int32_t kLineNotString = 331;
constexpr int32_t kLineBufferTooSmall = 345;
constexpr int32_t kLineUndecodable = 354;
constexpr int32_t kLineInvalidPortState = 160;

constexpr const char* kDebugKey = "qvtrgptp_api_debug";

// Room for "%u"/"%zu" messages: the longest fixed text plus a 20-digit number.
constexpr size_t kMessageRoom = 96;

struct PortStateName {
  const char* text;
  int32_t state;
};

// The IEEE 1588 port states.
constexpr PortStateName kPortStates[] = {
    {"PTP_INITIALIZING", 1}, {"PTP_FAULTY", 2},       {"PTP_DISABLED", 3},
    {"PTP_LISTENING", 4},    {"PTP_PRE_MASTER", 5},   {"PTP_MASTER", 6},
    {"PTP_PASSIVE", 7},      {"PTP_UNCALIBRATED", 8}, {"PTP_SLAVE", 9},
};

// Longest port-state text plus its NUL: a longer text cannot be a port state and
// is reported as a buffer that is too small.
constexpr size_t kPortStateRoom = 17;

bool holdsError(const qverr::Status* status) { return status == nullptr || status->_code < 0; }

size_t decimalDigits(int32_t value) {
  char text[16];
  return static_cast<size_t>(std::snprintf(text, sizeof text, "%d", value));
}

// Asks the manager for `attribute` and extracts its string value into `buf`.
void getStringAttribute(const char* trId, const char* attribute, char* buf, size_t len,
                        qverr::Status* status) {
  if (holdsError(status)) return;
  char* text = nullptr;
  qvkzmrpcc_getTrAttrJson(trId, attribute, &reallocOrFree, &text, status);
  if (!holdsError(status)) extractStringAttribute(attribute, text, buf, len, status);
  // The manager's library may have made the text even when it failed.
  std::free(text);
}

}  // namespace

void* reallocOrFree(void* block, size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

void recordError(qverr::Status* status, int32_t code, int32_t line, const char* message) {
  if (!qverr::Status::setCode(status, code)) return;
  // The exact length of {"file":"...","line":N,"component":"...",
  // "qvtrgptp_api_debug":{"message":"..."}} with every text escaped.
  const size_t size = 2 + tersa_keyLength("file") + tersa_escapedLength(kSourceFile) + 2 + 1 +
                      tersa_keyLength("line") + decimalDigits(line) + 1 +
                      tersa_keyLength("component") + tersa_escapedLength(kComponent) + 2 + 1 +
                      tersa_keyLength(kDebugKey) + 2 + tersa_keyLength("message") +
                      tersa_escapedLength(message) + 2;
  if (size > 0x7FFFFFFDu) return;
  char* at = qverr::Status::reserveJson(status, static_cast<uint32_t>(size));
  if (at != nullptr) at = tersa_writeStringMember(at, "file", kSourceFile);
  if (at != nullptr) at = tersa_writeIntMember(at, "line", line);
  if (at != nullptr) at = tersa_writeStringMember(at, "component", kComponent);
  if (at != nullptr) at = tersa_writeObjectMember(at, kDebugKey);
  // The inner object's closing brace is just before the returned position.
  if (at != nullptr) tersa_writeStringMember(at - 1, "message", message);
}

void extractStringAttribute(const char* name, const char* text, char* buf, size_t len,
                            qverr::Status* status) {
  if (holdsError(status)) return;
  const char* at = text != nullptr ? tersa_findMember(text, name) : nullptr;
  tersa_Value value{};
  if (at == nullptr || tersa_parseValueAt(at, &value) == nullptr) {
    recordError(status, kAttributeError, kLineNotFound,
                "Failed to find a value for the specified key");
    return;
  }
  char message[kMessageRoom];
  if (value.kind != tersa_kindString) {
    std::snprintf(message, sizeof message, "Value was of type, %u, instead of string",
                  static_cast<unsigned>(value.kind));
    recordError(status, kAttributeError, kLineNotString, message);
    return;
  }
  const size_t required = value.length + 1;
  if (buf == nullptr || len < required) {
    std::snprintf(message, sizeof message, "Provided buffer was too small. %zu bytes required",
                  required);
    recordError(status, kBufferTooSmall, kLineBufferTooSmall, message);
    return;
  }
  if (tersa_decodeString(value.position, value.length, buf) == nullptr) {
    buf[0] = '\0';
    recordError(status, kAttributeError, kLineUndecodable, "Unable to decode string");
  }
}

int32_t portStateFromText(const char* text) {
  static const std::unordered_map<std::string_view, int32_t> table = [] {
    std::unordered_map<std::string_view, int32_t> t;
    for (const auto& entry : kPortStates) t.emplace(entry.text, entry.state);
    return t;
  }();
  if (text == nullptr) return 0;
  auto found = table.find(text);
  return found == table.end() ? 0 : found->second;
}

}  // namespace qvtrgptp

using namespace qvtrgptp;

extern "C" QV_EXPORT int32_t qvtrgptp_getApiVersion() { return 1; }

extern "C" QV_EXPORT void qvtrgptp_getGmId(const char* trId, char* buf, size_t len,
                                           qverr::Status* status) {
  getStringAttribute(trId, "gmClockId", buf, len, status);
}

extern "C" QV_EXPORT void qvtrgptp_getGmMacAddress(const char* trId, char* buf, size_t len,
                                                   qverr::Status* status) {
  getStringAttribute(trId, "gmMacAddress", buf, len, status);
}

extern "C" QV_EXPORT int32_t qvtrgptp_getPortState(const char* trId, qverr::Status* status) {
  if (holdsError(status)) return kFailedPortState;
  char* text = nullptr;
  qvkzmrpcc_getTrAttrJson(trId, "portState", &reallocOrFree, &text, status);
  int32_t state = kFailedPortState;
  if (!holdsError(status)) {
    char received[kPortStateRoom];
    extractStringAttribute("portState", text, received, sizeof received, status);
    if (!holdsError(status)) {
      const int32_t found = portStateFromText(received);
      if (found != 0) {
        state = found;
      } else {
        char message[kMessageRoom];
        std::snprintf(message, sizeof message, "Received invalid port state, %s", received);
        recordError(status, kAttributeError, kLineInvalidPortState, message);
      }
    }
  }
  std::free(text);
  return state;
}
