// tersa writer and reader. See tersa.h for the buffer format and contracts.
#include "support/core/tersa.h"

#include <cstdio>
#include <cstring>

#ifndef QV_TERSA_DEL_IS_CONTROL
// With the default 0 only bytes below 32 are control characters to the reader, so a raw DEL (127)
// is accepted inside strings; the writer escapes DEL either way.
#define QV_TERSA_DEL_IS_CONTROL 0
#endif

namespace {

// Deeper nesting than this is refused (as if the container were cut off there), so
// that a hostile text cannot exhaust the stack of the recursive reader.
constexpr int kMaxDepth = 512;

// Only the four JSON white-space characters; NUL is not white, so skipping stops at the end of the
// text.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skipWhite(const char* p) {
  while (isWhite(*p)) ++p;
  return p;
}

bool isControl(unsigned char c) { return c < 32 || (QV_TERSA_DEL_IS_CONTROL && c == 127); }

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The short escape letter of `c`, or 0 when `c` has none.
char shortEscape(unsigned char c) {
  // The writer's two-letter escapes; the reader also accepts an escaped '/', which is never
  // written here.
  switch (c) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
  }
}

// Sets an error result when the caller asked for one; returns NULL.
const char* fail(tersa_Value* value, const char* where, int32_t code) {
  // Returns NULL so callers can return its result directly; nothing is stored when no result was
  // asked for.
  if (value != nullptr) {
    value->kind = tersa_kindError;
    value->position = where;
    value->errorCode = code;
  }
  return nullptr;
}

// A failure that reports no position (number, bool, null).
const char* failQuietly(tersa_Value* value) { return fail(value, nullptr, 0); }

// Reports whether `value` holds an error with a position (for the furthest rule).
bool reported(const tersa_Value& value) {
  // Number, bool and null fail without a position, so they never count as the furthest error.
  return value.kind == tersa_kindError && value.position != nullptr;
}

const char* parseValueAt(const char* text, tersa_Value* value, int depth);

// Object and array share one parser: `open`/`close` brackets, `endCode` the error
// for a missing opening bracket or a text cut off inside, and `keyed` for members.
const char* parseContainer(const char* text, tersa_Value* value, int depth, char open, char close,
                           int32_t endCode, int32_t kind) {
  if (value != nullptr) value->kind = kind;
  if (*text != open) return fail(value, text, endCode);
  // depth is 0 for a top-level container and one more per nested value, so 512 nested levels parse
  // and the 513th opening bracket fails with endCode.
  if (depth >= kMaxDepth) return fail(value, text, endCode);
  const bool keyed = open == '{';
  // One scratch result serves every key and value; on failure its position and code are passed up,
  // so the innermost error surfaces.
  tersa_Value scratch{};
  const char* p = skipWhite(text + 1);
  // A text ending right after the opening bracket is reported as cut off, at its NUL.
  if (*p == '\0') return fail(value, p, endCode);
  if (*p != close) {
    for (;;) {
      if (keyed) {
        // Keys must be strings; white space is allowed on both sides of the colon.
        const char* after = tersa_parseString(p, &scratch);
        if (after == nullptr) return fail(value, scratch.position, scratch.errorCode);
        p = skipWhite(after);
        if (*p != ':') return fail(value, p, tersa_errorColonExpected);
        p = skipWhite(p + 1);
      }
      const char* after = parseValueAt(p, &scratch, depth + 1);
      if (after == nullptr) return fail(value, scratch.position, scratch.errorCode);
      p = skipWhite(after);
      if (*p == ',') {
        p = skipWhite(p + 1);
        // A closing bracket right after a comma is reported at that bracket.
        if (*p == close) return fail(value, p, tersa_errorTrailingComma);
        continue;
      }
      if (*p == close) break;
      if (*p == '\0') return fail(value, p, endCode);
      return fail(value, p, tersa_errorCommaExpected);
    }
  }
  if (value != nullptr) {
    value->kind = kind;
    value->position = text;
    // The span runs from the opening bracket to the closing one inclusive: "{ }" has length 3. The
    // returned pointer is just past the closing bracket.
    value->length = static_cast<size_t>(p + 1 - text);
  }
  return p + 1;
}

const char* parseValueAt(const char* text, tersa_Value* value, int depth) {
  tersa_Value best{};
  bool haveBest = false;
  tersa_Value attempt{};
  // In order: string, number, object, array, bool, null. The first success wins;
  // otherwise the error that reached furthest (the earliest parser on a tie).
  for (int which = 0; which < 6; ++which) {
    const char* end = nullptr;
    switch (which) {
      case 0: end = tersa_parseString(text, &attempt); break;
      case 1: end = tersa_parseNumber(text, &attempt); break;
      case 2: end = parseContainer(text, &attempt, depth, '{', '}', tersa_errorObjectExpected, tersa_kindObject); break;
      case 3: end = parseContainer(text, &attempt, depth, '[', ']', tersa_errorArrayExpected, tersa_kindArray); break;
      case 4: end = tersa_parseBool(text, &attempt); break;
      default: end = tersa_parseNull(text, &attempt); break;
    }
    if (end != nullptr) {
      // All parsers share `attempt`, so the successful result is copied out before returning.
      if (value != nullptr) *value = attempt;
      return end;
    }
    // A later parser replaces the kept error only when it failed strictly further on, so ties keep
    // the earlier one. For {"a":x} the string parser fails at '{' and the object parser at 'x', so
    // the caller sees the error at 'x'.
    if (reported(attempt) && (!haveBest || attempt.position > best.position)) {
      best = attempt;
      haveBest = true;
    }
  }
  if (value != nullptr) {
    if (haveBest) {
      *value = best;
    } else {
      // Used only when no parser reported a position.
      fail(value, text, tersa_errorValueExpected);
    }
  }
  return nullptr;
}

// Position of the text's NUL and the free bytes between it and the sentinel, or
// false when the bytes after the NUL do not end in the sentinel.
bool freeRoom(char* from, char** nul, size_t* room) {
  // `from` may lie inside the text; strlen still ends at the text's NUL.
  char* p = from + strlen(from);
  char* q = p + 1;
  while (*q == '\0') ++q;
  // The zero run must end at the sentinel. Example: an 8-byte buffer holding "{}" has its NUL at
  // offset 2 and the sentinel at 7, so room is 4.
  if (*q != tersa_sentinel) return false;
  *nul = p;
  *room = static_cast<size_t>(q - p - 1);
  return true;
}

// Inserts a member whose value is the already formatted `number`.
char* writeNumberMember(char* insertionPoint, const char* key, const char* number, int written) {
  // A negative count is snprintf's error report.
  if (written < 0) return nullptr;
  size_t len = static_cast<size_t>(written);
  // makeRoom adds any comma itself, so only key and number are written here.
  char* out = tersa_makeRoom(insertionPoint, tersa_keyLength(key) + len);
  if (out == nullptr) return nullptr;
  out = tersa_writeKey(out, key);
  memcpy(out, number, len);
  return out + len;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer

char* tersa_initBuffer(char* buffer, size_t size, const char* text) noexcept {
  if (buffer == nullptr || size == 0) return nullptr;
  // With a NULL text the buffer's own text is kept and only the tail is rebuilt.
  size_t len = text != nullptr ? strlen(text) : strnlen(buffer, size);
  // The buffer needs the text, its NUL and the sentinel, so size must be at least len + 2; an
  // empty text is refused too.
  if (len == 0 || len + 1 >= size) return nullptr;
  if (text != nullptr) memmove(buffer, text, len + 1);
  // Zeroes every byte between the NUL and the sentinel: for size 512 and "{}", offsets 3 to 510.
  memset(buffer + len + 1, 0, size - 2 - len);
  buffer[size - 1] = tersa_sentinel;
  // The last character of the text, the closing bracket for an object or array: buffer + 1 for
  // "{}".
  return buffer + len - 1;
}

size_t tersa_escapedLength(const char* text) noexcept {
  if (text == nullptr) return 0;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (shortEscape(*p) != 0) {
      n += 2;
    } else if (*p < 32 || *p == 127) {
      n += 6;
    } else {
      n += 1;
    }
  }
  return n;
}

size_t tersa_keyLength(const char* key) noexcept {
  // The two quotes and the colon add 3; a NULL key writes nothing, so the member becomes a bare
  // value.
  return key == nullptr ? 0 : tersa_escapedLength(key) + 3;
}

char* tersa_makeRoom(char* insertionPoint, size_t n) noexcept {
  if (insertionPoint == nullptr) return nullptr;
  char* p = insertionPoint;
  bool front = false;
  char frontClose = '\0';
  // At an opening bracket the new member goes first, right after the bracket.
  if (*p == '{' || *p == '[') {
    front = true;
    frontClose = *p == '{' ? '}' : ']';
    ++p;
  }
  bool comma = true;
  if (front) {
    // Empty only when the container's own closing bracket follows.
    if (*skipWhite(p) == frontClose) comma = false;
  } else if (*p == '}' || *p == ']') {
    // At a closing bracket, scan back over white space: reaching the opening bracket means the
    // container is empty and needs no comma.
    const char open = *p == '}' ? '{' : '[';
    const char* q = p - 1;
    while (isWhite(*q)) --q;
    if (*q == open) comma = false;
  } else if (*p == '\0') {
    // At the text's NUL nothing comes before or after, so no comma.
    comma = false;
  }
  if (comma) ++n;
  char* nul = nullptr;
  size_t room = 0;
  // Nothing is moved when room is short, so the caller can grow the buffer and retry.
  if (!freeRoom(p, &nul, &room) || room < n) return nullptr;
  // Shifts the rest of the text, NUL included, n bytes right to open the gap.
  memmove(p + n, p, static_cast<size_t>(nul - p) + 1);
  if (!comma) return p;
  if (front) {
    // The comma goes at the gap's end, between the new member and the old first member.
    p[n - 1] = ',';
    return p;
  }
  *p = ',';
  // Example: at the '}' of {"a":1}, the member "b":2 needs 5 bytes plus the comma, giving
  // {"a":1,"b":2}; the writer then returns the moved '}', ready for the next append.
  return p + 1;
}

char* tersa_writeEscaped(char* out, const char* text) noexcept {
  if (text == nullptr) return out;
  static const char kHex[] = "0123456789abcdef";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    char e = shortEscape(*p);
    if (e != 0) {
      *out++ = '\\';
      *out++ = e;
    } else if (*p < 32 || *p == 127) {
      *out++ = '\\';
      *out++ = 'u';
      *out++ = '0';
      *out++ = '0';
      *out++ = kHex[*p >> 4];
      *out++ = kHex[*p & 15];
    } else {
      *out++ = static_cast<char>(*p);
    }
  }
  return out;
}

char* tersa_writeKey(char* out, const char* key) noexcept {
  // Writes "key": without a NUL; a NULL key writes nothing, matching tersa_keyLength's 0.
  if (key == nullptr) return out;
  *out++ = '"';
  out = tersa_writeEscaped(out, key);
  *out++ = '"';
  *out++ = ':';
  return out;
}

char* tersa_writeStringMember(char* insertionPoint, const char* key, const char* text) noexcept {
  // The 2 bytes are the value's quotes; a NULL text writes "" as the value.
  char* out = tersa_makeRoom(insertionPoint, tersa_keyLength(key) + tersa_escapedLength(text) + 2);
  if (out == nullptr) return nullptr;
  out = tersa_writeKey(out, key);
  *out++ = '"';
  out = tersa_writeEscaped(out, text);
  *out++ = '"';
  return out;
}

char* tersa_writeIntMember(char* insertionPoint, const char* key, int32_t value) noexcept {
  char number[64];
  int written = snprintf(number, sizeof number, "%i", static_cast<int>(value));
  return writeNumberMember(insertionPoint, key, number, written);
}

char* tersa_writeUnsignedMember(char* insertionPoint, const char* key, uint32_t value) noexcept {
  char number[64];
  int written = snprintf(number, sizeof number, "%u", static_cast<unsigned>(value));
  return writeNumberMember(insertionPoint, key, number, written);
}

// ---------------------------------------------------------------------------
// Reader

const char* tersa_parseString(const char* text, tersa_Value* value) noexcept {
  if (value != nullptr) value->kind = tersa_kindString;
  if (text == nullptr) return fail(value, text, tersa_errorNoText);
  if (*text != '"') return fail(value, text, tersa_errorValueExpected);
  const char* p = text + 1;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    // A raw control character, or the NUL of a text cut off, ends the string with
    // tersa_errorValueExpected at that byte.
    if (c == 0 || isControl(c)) return fail(value, p, tersa_errorValueExpected);
    if (c == '\\') {
      char e = p[1];
      if (e == 'u') {
        // The && stops at the first non-hex byte, so no byte past a NUL is read.
        if (!isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) || !isHex(p[5])) {
          return fail(value, p, tersa_errorInvalidEscape);
        }
        p += 6;
        continue;
      }
      // Escapes are checked, not decoded; a backslash right before the NUL fails here.
      if (e != '"' && e != '/' && e != '\\' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
          e != 't') {
        return fail(value, p, tersa_errorInvalidEscape);
      }
      p += 2;
      continue;
    }
    ++p;
  }
  if (value != nullptr) {
    value->kind = tersa_kindString;
    // The span covers the content between the quotes, escapes still encoded.
    value->position = text + 1;
    value->length = static_cast<size_t>(p - text - 1);
  }
  return p + 1;
}

const char* tersa_parseNumber(const char* text, tersa_Value* value) noexcept {
  if (value != nullptr) value->kind = tersa_kindNumber;
  if (text == nullptr) return fail(value, text, tersa_errorNoText);
  const char* p = text;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // A text that cannot start a number fails without a position.
  if (*p != '-' && !isDigit(*p)) return failQuietly(value);
  ++p;
  while (isDigit(*p)) ++p;
  bool fraction = false;
  if (*p == '.') {
    fraction = true;
    ++p;
    while (isDigit(*p)) ++p;
  }
  if (*p == 'e' || *p == 'E') {
    fraction = true;
    ++p;
    if (*p != '+' && *p != '-' && !isDigit(*p)) return failQuietly(value);
    ++p;
    while (isDigit(*p)) ++p;
  }
  if (value != nullptr) {
    value->kind = tersa_kindNumber;
    value->position = text;
    value->length = static_cast<size_t>(p - text);
    // flag is 1 when a fraction or exponent was seen: "-12.5e3," gives length 7, flag 1, and
    // returns at the comma.
    value->flag = fraction ? 1 : 0;
  }
  return p;
}

const char* tersa_parseObject(const char* text, tersa_Value* value) noexcept {
  if (text == nullptr) return fail(value, text, tersa_errorNoText);
  return parseContainer(text, value, 0, '{', '}', tersa_errorObjectExpected, tersa_kindObject);
}

const char* tersa_parseArray(const char* text, tersa_Value* value) noexcept {
  if (text == nullptr) return fail(value, text, tersa_errorNoText);
  return parseContainer(text, value, 0, '[', ']', tersa_errorArrayExpected, tersa_kindArray);
}

const char* tersa_parseBool(const char* text, tersa_Value* value) noexcept {
  if (value != nullptr) value->kind = tersa_kindBool;
  if (text == nullptr) return fail(value, text, tersa_errorNoText);
  bool b;
  const char* end;
  // Only the literal is compared; the byte after it is left to the caller.
  if (strncmp(text, "true", 4) == 0) {
    b = true;
    end = text + 4;
  } else if (strncmp(text, "false", 5) == 0) {
    b = false;
    end = text + 5;
  } else {
    return failQuietly(value);
  }
  if (value != nullptr) {
    value->kind = tersa_kindBool;
    value->boolValue = b ? 1 : 0;
  }
  return end;
}

const char* tersa_parseNull(const char* text, tersa_Value* value) noexcept {
  if (value != nullptr) value->kind = tersa_kindNull;
  if (text == nullptr) return fail(value, text, tersa_errorNoText);
  if (strncmp(text, "null", 4) != 0) return failQuietly(value);
  return text + 4;
}

const char* tersa_parseValue(const char* text, tersa_Value* value) noexcept {
  if (text == nullptr) return fail(value, text, tersa_errorNoText);
  // No white space is skipped before the value.
  return parseValueAt(text, value, 0);
}

const char* tersa_parseKey(const char* text, tersa_Value* value) noexcept {
  const char* p = tersa_parseString(text, value);
  if (p == nullptr) return nullptr;
  p = skipWhite(p);
  if (*p != ':') return fail(value, p, tersa_errorColonExpected);
  // Returns the first non-white byte after the colon, where the value starts; `value` still
  // describes the key.
  return skipWhite(p + 1);
}

const char* tersa_findRootEnd(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  const char* end = nullptr;
  // Only '{' or '[' at the very first byte counts; leading white space gives NULL.
  if (*text == '{') {
    end = tersa_parseObject(text, nullptr);
  } else if (*text == '[') {
    end = tersa_parseArray(text, nullptr);
  }
  // The parsers return the byte past the closing bracket, so one is subtracted.
  return end == nullptr ? nullptr : end - 1;
}

char* tersa_findRootEnd(char* text) noexcept {
  // Lets holders of a writable buffer get a writable position.
  return const_cast<char*>(tersa_findRootEnd(static_cast<const char*>(text)));
}
