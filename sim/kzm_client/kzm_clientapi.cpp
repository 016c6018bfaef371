// Stand-in for the manager's client API library libqvkzm_clientapi.so: answers
// which time reference is selected and its offset from the state the engine
// stand-in publishes.
#include <algorithm>
#include <cstring>
#include <string>

#include "gptp/query/qvkzm_client.h"
#include "sim/kzm_client/kzm_client_state.h"
#include "support/core/export.h"

namespace {

constexpr const char* kComponent = "qvkzm_clientapi";

// Only a JSON true counts. A string or the number 1 does not request the unterminated fill.
bool unterminatedRequested(const nlohmann::json& state) {
  auto t = state.find("test");
  if (t == state.end() || !t->is_object()) return false;
  auto u = t->find("unterminatedSelectedTrId");
  return u != t->end() && u->is_boolean() && u->get<bool>();
}

}  // namespace

extern "C" QV_EXPORT bool qvkzmclientapi_getSelectedTrId(char* buf, size_t len,
                                                         qverr::Status* status) {
  using namespace kzmclient;
  // The call is logged before any check, so calls made with an error already in the status still
  // show up in the log.
  noteCall("qvkzmclientapi_getSelectedTrId " + std::to_string(len));
  if (holdsError(status)) return false;
  if (buf == nullptr || len == 0) {
    setError(status, -52005, kComponent, __FILE__, __LINE__, "invalid argument");
    return false;
  }
  // The buffer is cleared before the state is read, so every later false return leaves an empty
  // string behind.
  buf[0] = '\0';
  auto state = readState(status, kComponent, __FILE__, __LINE__);
  if (!state) return false;
  if (auto failure = injectedFailure(*state, "qvkzmclientapi_getSelectedTrId")) {
    applyFailure(status, *failure, kComponent, __FILE__, __LINE__,
                 "qvkzmclientapi_getSelectedTrId");
    // A positive warning code falls through, and the call still answers after setting the warning.
    if (failure->code < 0) return false;
  }
  auto sel = state->find("selectedTrId");
  // A missing or empty selection returns false without setting any error.
  if (sel == state->end() || !sel->is_string()) return false;
  const std::string id = sel->get<std::string>();
  if (id.empty()) return false;
  if (unterminatedRequested(*state)) {
    // For example, id "AB" with len 5 fills "ABABA" and writes no NUL.
    for (size_t i = 0; i < len; ++i) buf[i] = id[i % id.size()];
    return true;
  }
  // Ids that are too long are truncated to leave room for the NUL. For example, "ABCDE" with len 4
  // gives "ABC".
  const size_t n = std::min(id.size(), len - 1);
  std::memcpy(buf, id.data(), n);
  buf[n] = '\0';
  return true;
}

extern "C" QV_EXPORT void qvkzmclientapi_getSelectedTrOffsetNanos(int64_t* offsetNanos,
                                                                  qverr::Status* status) {
  using namespace kzmclient;
  noteCall("qvkzmclientapi_getSelectedTrOffsetNanos");
  if (holdsError(status)) return;
  if (offsetNanos == nullptr) {
    setError(status, -52005, kComponent, __FILE__, __LINE__, "invalid argument");
    return;
  }
  auto state = readState(status, kComponent, __FILE__, __LINE__);
  if (!state) return;
  if (auto failure = injectedFailure(*state, "qvkzmclientapi_getSelectedTrOffsetNanos")) {
    applyFailure(status, *failure, kComponent, __FILE__, __LINE__,
                 "qvkzmclientapi_getSelectedTrOffsetNanos");
    if (failure->code < 0) return;
  }
  auto off = state->find("selectedTrOffsetNanos");
  // A missing or non-integer offset leaves *offsetNanos unchanged and sets no error.
  if (off != state->end() && off->is_number_integer()) *offsetNanos = off->get<int64_t>();
}
