// tersa member lookup and string decoding. See tersa_members.h.
#include "support/core/tersa_members.h"

#include <cstring>

namespace {

// NUL is not white space, so skipWhite always stops at the end of the text.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skipWhite(const char* p) {
  while (isWhite(*p)) ++p;
  return p;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads "\uXXXX" at `p` (with at least 6 raw characters); -1 when it is not one.
int32_t readUnicodeEscape(const char* p, size_t remaining) {
  // The length test comes first, so nothing past the raw length is read; four valid digits give at
  // most 0xFFFF.
  if (remaining < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  int32_t v = 0;
  for (int i = 2; i < 6; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Always returns NULL, so callers can fail in one return statement; the record is written only
// when one was given.
const char* failWith(tersa_Value* value, const char* where, int32_t code) {
  if (value != nullptr) {
    value->kind = tersa_kindError;
    value->position = where;
    value->errorCode = code;
  }
  return nullptr;
}

}  // namespace

void tersa_initDecoder(tersa_Decoder* decoder, const char* raw, size_t length) noexcept {
  decoder->pendingCount = 0;
  // A NULL raw text decodes as empty: with nothing remaining, the first decodeNext returns 0
  // without reading.
  decoder->remaining = raw != nullptr ? length : 0;
  decoder->position = raw;
}

unsigned char tersa_decodeNext(tersa_Decoder* d) noexcept {
  // Queued continuation bytes of an earlier multi-byte character come first, one per call.
  if (d->pendingCount > 0) {
    unsigned char b = d->pending[0];
    d->pending[0] = d->pending[1];
    d->pending[1] = d->pending[2];
    --d->pendingCount;
    return b;
  }
  if (d->remaining == 0) return 0;
  const char* p = d->position;
  if (*p != '\\') {
    ++d->position;
    --d->remaining;
    return static_cast<unsigned char>(*p);
  }
  // A backslash as the last raw character fails and stays unconsumed.
  if (d->remaining < 2) return 0;
  char simple = 0;
  switch (p[1]) {
    case '"': simple = '"'; break;
    case '/': simple = '/'; break;
    case '\\': simple = '\\'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return 0;
  }
  // No short escape decodes to 0, so simple is still 0 only for the u escape.
  if (simple != 0) {
    d->position += 2;
    d->remaining -= 2;
    return static_cast<unsigned char>(simple);
  }
  int32_t v = readUnicodeEscape(p, d->remaining);
  if (v < 0) return 0;
  size_t used = 6;
  uint32_t codePoint = static_cast<uint32_t>(v);
  if (v >= 0xD800 && v <= 0xDFFF) {
    int32_t w = readUnicodeEscape(p + 6, d->remaining - 6);
    if (w < 0) return 0;
    used = 12;
    codePoint = 0x10000u + (static_cast<uint32_t>(v) - 0xD800u) * 1024u +
                ((static_cast<uint32_t>(w) - 0xDC00u) & 0xFFFFu);
  }
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x1FFFFF) return 0;
  d->position += used;
  d->remaining -= used;
  if (codePoint < 0x80) return static_cast<unsigned char>(codePoint);
  unsigned char bytes[4];
  size_t n;
  // Example: U+00E9 gives 0xC3 here and 0xA9 as its continuation byte.
  if (codePoint < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    n = 2;
  } else if (codePoint < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    n = 3;
  } else {
    bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    n = 4;
  }
  for (size_t i = 1; i < n; ++i) {
    bytes[i] = static_cast<unsigned char>(0x80 | ((codePoint >> (6 * (n - 1 - i))) & 0x3F));
  }
  // Continuation bytes are 0x80 or above, so a queued byte is never mistaken for the end.
  for (size_t i = 1; i < n; ++i) d->pending[i - 1] = bytes[i];
  d->pendingCount = static_cast<uint8_t>(n - 1);
  return bytes[0];
}

char* tersa_decodeString(const char* raw, size_t length, char* out) noexcept {
  if (out == nullptr) return nullptr;
  tersa_Decoder d;
  tersa_initDecoder(&d, raw, length);
  for (;;) {
    unsigned char b = tersa_decodeNext(&d);
    if (b == 0) break;
    *out++ = static_cast<char>(b);
  }
  *out = '\0';
  // Example: raw a\q of length 3 writes the single byte a and returns NULL, since two raw
  // characters remain.
  return d.remaining == 0 && d.pendingCount == 0 ? out : nullptr;
}

bool tersa_keyEquals(const char* name, const char* raw, size_t length) noexcept {
  if (name == nullptr) return false;
  tersa_Decoder d;
  tersa_initDecoder(&d, raw, length);
  const unsigned char* n = reinterpret_cast<const unsigned char*>(name);
  for (;;) {
    unsigned char b = tersa_decodeNext(&d);
    if (b != *n) return false;
    if (b == 0) return d.remaining == 0;
    ++n;
  }
}

const char* tersa_parseValueAt(const char* position, tersa_Value* value) noexcept {
  if (position == nullptr) return failWith(value, nullptr, tersa_errorNoText);
  return tersa_parseValue(skipWhite(position), value);
}

const char* tersa_parseAfterMember(const char* valuePosition, tersa_Value* value) noexcept {
  if (valuePosition == nullptr) return failWith(value, nullptr, tersa_errorNoText);
  // Zeroed so that a parser failing without a report gives code 0 and a NULL position; the
  // caller's record stays untouched when another member follows.
  tersa_Value scratch{};
  const char* p = tersa_parseValue(valuePosition, &scratch);
  if (p == nullptr) return failWith(value, scratch.position, scratch.errorCode);
  p = skipWhite(p);
  if (*p == ',') {
    p = skipWhite(p + 1);
    if (*p == '}') return failWith(value, p, tersa_errorTrailingComma);
    return p;
  }
  // The object's end also returns NULL; callers tell it apart from an error by kind
  // tersa_kindObject.
  if (*p == '}') {
    if (value != nullptr) {
      value->kind = tersa_kindObject;
      value->position = p;
    }
    return nullptr;
  }
  if (*p == '\0') return failWith(value, p, tersa_errorObjectExpected);
  return failWith(value, p, tersa_errorCommaExpected);
}

const char* tersa_findMember(const char* text, const char* name) noexcept {
  if (text == nullptr || name == nullptr) return nullptr;
  const char* p = skipWhite(text);
  if (*p != '{') return nullptr;
  // The first match wins, so a later duplicate key is never returned; tersa_parseAfterMember skips
  // nested values whole, so only top-level keys are compared. An empty object fails at its first
  // key.
  p = skipWhite(p + 1);
  for (;;) {
    tersa_Value key{};
    const char* valuePosition = tersa_parseKey(p, &key);
    if (valuePosition == nullptr) return nullptr;
    if (tersa_keyEquals(name, key.position, key.length)) return valuePosition;
    p = tersa_parseAfterMember(valuePosition, nullptr);
    if (p == nullptr) return nullptr;
  }
}

char* tersa_writeObjectMember(char* insertionPoint, const char* key) noexcept {
  // Two bytes for the braces; tersa_makeRoom adds the comma when the container already has
  // members.
  char* out = tersa_makeRoom(insertionPoint, tersa_keyLength(key) + 2);
  if (out == nullptr) return nullptr;
  out = tersa_writeKey(out, key);
  *out++ = '{';
  *out++ = '}';
  return out;
}
