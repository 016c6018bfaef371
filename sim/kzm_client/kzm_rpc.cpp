// Stand-in for the manager's RPC client library libqvkzm_rpc.so: answers
// qvkzmrpcc_getTrAttrJson from the state the engine stand-in publishes.
#include <cstring>
#include <string>

#include "gptp/query/qvkzm_client.h"
#include "sim/kzm_client/kzm_client_state.h"
#include "support/core/export.h"

namespace {

// Answers an attribute query for one time reference from the published JSON state, in a fixed
// order. It logs the call, leaves a status that already holds an error alone, rejects null
// arguments, reads the state and applies any injected failure. It then answers with a verbatim
// text from test.rawAttr, or builds a one-key object from that reference's metadata. Every text it
// returns comes from the caller's allocator, so the caller frees it the same way.
constexpr const char* kComponent = "qvkzm_rpc";

// Hands `text` out through the caller's allocator. False when it gave no memory.
bool handOut(const std::string& text, qvkzm_allocFn alloc, char** json) {
  // Passing the old *json lets a realloc-style allocator reuse or free a text the caller still
  // held. When the allocator fails, *json is not changed, so that old text stays with the caller.
  auto* block = static_cast<char*>(alloc(*json, text.size() + 1));
  if (block == nullptr) return false;
  // Copies the terminating NUL too (size + 1), so the caller receives a C string.
  std::memcpy(block, text.c_str(), text.size() + 1);
  *json = block;
  return true;
}

}  // namespace

extern "C" QV_EXPORT void qvkzmrpcc_getTrAttrJson(const char* trId, const char* attribute,
                                                  qvkzm_allocFn alloc, char** json,
                                                  qverr::Status* status) {
  using namespace kzmclient;
  // Logged before any check, so calls that end early still appear in the log. A non-null *json on
  // entry is marked "text-on-entry".
  noteCall(std::string("qvkzmrpcc_getTrAttrJson ") + (attribute != nullptr ? attribute : "(null)") +
           (json != nullptr && *json != nullptr ? " text-on-entry" : ""));
  if (holdsError(status)) return;
  if (trId == nullptr || attribute == nullptr || alloc == nullptr || json == nullptr) {
    setError(status, -52005, kComponent, __FILE__, __LINE__, "invalid argument");
    return;
  }
  auto state = readState(status, kComponent, __FILE__, __LINE__);
  if (!state) return;

  // An injected failure may hand out its text first and then sets the status. A negative code ends
  // the call here; a non-negative one lets the normal answer follow, and that answer reallocates
  // and replaces the handed-out text.
  if (auto failure = injectedFailure(*state, "qvkzmrpcc_getTrAttrJson")) {
    if (failure->text && !handOut(*failure->text, alloc, json)) {
      setError(status, -52000, kComponent, __FILE__, __LINE__, "out of memory");
      return;
    }
    applyFailure(status, *failure, kComponent, __FILE__, __LINE__, "qvkzmrpcc_getTrAttrJson");
    if (failure->code < 0) return;
  }

  std::string answer;
  const nlohmann::json* raw = nullptr;
  // A string under test.rawAttr.<trId>.<attribute> is returned as it stands and never parsed, so
  // the answer may be malformed JSON.
  if (auto t = state->find("test"); t != state->end() && t->is_object()) {
    if (auto r = t->find("rawAttr"); r != t->end() && r->is_object()) {
      if (auto tr = r->find(trId); tr != r->end() && tr->is_object()) {
        if (auto a = tr->find(attribute); a != tr->end() && a->is_string()) raw = &*a;
      }
    }
  }
  if (raw != nullptr) {
    answer = raw->get<std::string>();
  } else {
    auto trs = state->find("trs");
    if (trs == state->end() || !trs->is_object() || !trs->contains(trId)) {
      setError(status, -52006, kComponent, __FILE__, __LINE__,
               std::string("no time reference with the id ") + trId);
      return;
    }
    const auto& tr = (*trs)[trId];
    // An attribute the daemon never reported is simply absent from the answer.
    nlohmann::json out = nlohmann::json::object();
    if (auto md = tr.find("metadata"); md != tr.end() && md->is_object()) {
      // Example: metadata {"gmClockId":"x","portState":"y"} asked for gmClockId gives
      // {"gmClockId":"x"}. A value of any JSON type is copied, not only strings.
      if (auto v = md->find(attribute); v != md->end()) out[attribute] = *v;
    }
    answer = out.dump();
  }
  if (!handOut(answer, alloc, json)) setError(status, -52000, kComponent, __FILE__, __LINE__, "out of memory");
}
