#include "sim/kzm_client/kzm_client_state.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/kzm_client/kzm_client_control.h"
#include "support/core/status.h"

namespace kzmclient {

// An environment variable that is set but empty counts as unset, so the fixed default path is
// used.
std::string statePath() {
  const char* env = std::getenv(kStateEnv);
  return (env != nullptr && *env != '\0') ? std::string(env) : std::string(kDefaultStatePath);
}

// The file is read whole in binary mode. A missing or unreadable file and a file that is not a
// JSON object both give -52024. Only the message differs, "no state" or "bad state", so a caller
// cannot tell the two apart by the code.
std::optional<nlohmann::json> readState(qverr::Status* status, const char* component,
                                        const char* file, int line) {
  const std::string path = statePath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    setError(status, -52024, component, file, line, "cannot reach the manager: no state at " + path);
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad JSON comes back as a discarded value rather than throwing, and the
  // next check handles it.
  auto state = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (state.is_discarded() || !state.is_object()) {
    setError(status, -52024, component, file, line, "cannot reach the manager: bad state at " + path);
    return std::nullopt;
  }
  return state;
}

// A missing "test", "fail" or function entry, or any of them not being an object, gives no
// failure. An entry whose "code" is missing or not an integer still counts as a failure, with code
// 0.
std::optional<Failure> injectedFailure(const nlohmann::json& state, const char* function) {
  auto t = state.find("test");
  if (t == state.end() || !t->is_object()) return std::nullopt;
  auto f = t->find("fail");
  if (f == t->end() || !f->is_object()) return std::nullopt;
  auto e = f->find(function);
  if (e == f->end() || !e->is_object()) return std::nullopt;
  Failure failure;
  if (auto c = e->find("code"); c != e->end() && c->is_number_integer()) {
    failure.code = c->get<int32_t>();
  }
  if (auto j = e->find("json"); j != e->end() && j->is_string()) failure.json = j->get<std::string>();
  if (auto x = e->find("text"); x != e->end() && x->is_string()) failure.text = x->get<std::string>();
  return failure;
}

// A null status is ignored. When qverr::setError does not take the code, the message is not
// appended either, so a status is never left with a message but without its record.
void setError(qverr::Status* status, int32_t code, const char* component, const char* file,
              int line, const std::string& message) {
  if (status == nullptr) return;
  if (!qverr::setError(status, code, file, line, component)) return;
  // The usual record ends with the component: add the message after it.
  char* at = qverr::Status::reserveJson(status, 0);
  qverr::appendStringMember(at, "message", message.c_str(), {&qverr::growJson, status});
}

void applyFailure(qverr::Status* status, const Failure& failure, const char* component,
                  const char* file, int line, const char* function) {
  // Given JSON replaces the whole record: no file, line or component is added. It is set only when
  // setCode accepts the code.
  if (failure.json) {
    if (qverr::Status::setCode(status, failure.code)) {
      qverr::Status::setJson(status, failure.json->c_str());
    }
    return;
  }
  setError(status, failure.code, component, file, line,
           std::string("injected failure of ") + function);
}

// The log is opened in append mode and closed again on every call, so each line reaches the file
// before the call goes on, and several processes can add to one log.
void noteCall(const std::string& line) {
  const char* path = std::getenv(kCallLogEnv);
  if (path == nullptr || *path == '\0') return;
  std::ofstream log(path, std::ios::binary | std::ios::app);
  log << line << '\n';
}

// A null status counts as an error so callers return before writing to it. Positive warning codes
// do not stop a call.
bool holdsError(const qverr::Status* status) { return status == nullptr || status->_code < 0; }

}  // namespace kzmclient
