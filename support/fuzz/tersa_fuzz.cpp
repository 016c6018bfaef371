// The tersa reader and member lookup on any text. The input's first line is a
// member name, the rest the JSON text (NUL-terminated, as the library's callers
// hold it). Every parser either fails or ends inside the text; a found member's
// value parses; a string value decodes within its length; the root's end is the
// closing bracket of the object or array.
#include "support/core/tersa.h"
#include "support/core/tersa_members.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The parser's result lies within [text, end] (or is NULL).
void within(const char* result, const char* text, const char* end) {
  if (result != nullptr) check(result >= text && result <= end);
}

void decode(const tersa_Value& v, const char* text, const char* end) {
  if (v.kind != tersa_kindString) return;
  check(v.position >= text && v.position + v.length <= end);
  std::vector<char> out(v.length + 1);
  const char* nul = tersa_decodeString(v.position, v.length, out.data());
  if (nul != nullptr) check(nul >= out.data() && nul <= out.data() + v.length && *nul == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string name = newline == std::string::npos ? "" : input.substr(0, newline);
  // One exact-size copy, so that reading past the NUL is seen.
  const std::string body = newline == std::string::npos ? input : input.substr(newline + 1);
  std::vector<char> buffer(body.begin(), body.end());
  buffer.push_back('\0');
  const char* text = buffer.data();
  const char* end = text + std::strlen(text);

  tersa_Value v{};
  within(tersa_parseValue(text, &v), text, end);
  decode(v, text, end);
  within(tersa_parseValueAt(text, &v), text, end);
  if (text[0] == '{' || text[0] == '[') {
    const char* rootEnd = tersa_findRootEnd(text);
    if (rootEnd != nullptr) {
      check(rootEnd >= text && rootEnd < end);
      check(*rootEnd == (text[0] == '{' ? '}' : ']'));
    }
  }
  const char* member = tersa_findMember(text, name.c_str());
  if (member != nullptr) {
    check(member >= text && member <= end);
    tersa_Value mv{};
    within(tersa_parseValue(member, &mv), text, end);
    decode(mv, text, end);
  }
  return 0;
}
