/*
 * Reads and writes JSON text for the Json type. parseJsonText first checks that the whole input is
 * well-formed UTF-8, then runs a recursive-descent Reader. The Reader also accepts NaN, Infinity
 * and -Infinity, builds objects through ObjectBuilder, keeps integers beyond 64 bits as tagged
 * binary values, and reports errors with line, column and code-point position. dumpJsonText and
 * dumpJsonObject write through TextOut using dumpValue and appendEscaped, escaping every non-ASCII
 * character; dumpJsonObject streams its text to a sink in pieces. formatFloat gives the shortest
 * round-trip digits in plain or exponent form.
 */
#include "scaffin/src/jsonText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scaffin {

JsonSyntaxError::JsonSyntaxError(const std::string& msg, std::size_t line, std::size_t column,
                                 std::size_t pos)
    : std::runtime_error(msg + ": line " + std::to_string(line) + " column " +
                         std::to_string(column) + " (char " + std::to_string(pos) + ")") {}

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when it is not well-formed.
// `allowSurrogates` also accepts the 3-byte forms of U+D800..U+DFFF, which the
// reader itself produces for lone \uD8xx escapes.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i, bool allowSurrogates,
                               char32_t* codePoint) {
  // Callers pass i < text.size(); `cont` checks bounds before it reads a continuation byte.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const std::size_t left = text.size() - i;
  const unsigned char c0 = b(0);
  if (c0 < 0x80) {
    *codePoint = c0;
    return 1;
  }
  const auto cont = [&](std::size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  // Lead bytes 0xC0 and 0xC1 could only encode overlong forms, so two-byte sequences start at
  // 0xC2; stray continuation bytes and leads above 0xF4 fall through to 0.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return 0;
    *codePoint = ((c0 & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return 2;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const char32_t cp = ((c0 & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    // Overlong three-byte forms of code points below U+0800 are rejected.
    if (cp < 0x800) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF && !allowSurrogates) return 0;
    *codePoint = cp;
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const char32_t cp = ((c0 & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
                        (b(3) & 0x3Fu);
    // Four-byte forms must decode to U+10000..U+10FFFF.
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    *codePoint = cp;
    return 4;
  }
  return 0;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Builds an object member by member in linear time: a repeated name keeps the
// position it was first given and takes the last value. The members are staged
// with movable names (the object's own pairs hold const names, which a growing
// vector copies) and moved into the object once, at its size. Small objects are
// searched in place; from kIndexFrom members on, an index of the names' hashes
// finds a repeat (the object type itself searches linearly).
class ObjectBuilder {
 public:
  // Example: setting "a", "b", "a" stages a and then b, with a holding the third value.
  void set(std::string key, Json value) {
    if (const std::size_t at = find(key); at != kNone) {
      staged_[at].second = std::move(value);
      return;
    }
    // The index starts when the 16th distinct name arrives: the 15 staged names are indexed at
    // once, and each later name is added as it comes. Hashes can collide, so find still compares
    // the names themselves.
    if (!index_.empty() || staged_.size() + 1 == kIndexFrom) {
      if (index_.empty())
        for (std::size_t i = 0; i < staged_.size(); ++i) index_.emplace(hashOf(staged_[i].first), i);
      index_.emplace(hashOf(key), staged_.size());
    }
    staged_.emplace_back(std::move(key), std::move(value));
  }

  Json finish() {
    Json obj = Json::object();
    // Appends straight to the object's underlying container and skips any per-insert lookup; set
    // has already made the names unique.
    auto& members = static_cast<Json::object_t::Container&>(obj.get_ref<Json::object_t&>());
    members.reserve(staged_.size());
    for (auto& [key, value] : staged_) members.emplace_back(std::move(key), std::move(value));
    return obj;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kIndexFrom = 16;

  static std::size_t hashOf(const std::string& key) { return std::hash<std::string_view>{}(key); }

  std::size_t find(const std::string& key) const {
    if (!index_.empty()) {
      const auto [first, last] = index_.equal_range(hashOf(key));
      for (auto it = first; it != last; ++it)
        if (staged_[it->second].first == key) return it->second;
      return kNone;
    }
    for (std::size_t i = 0; i < staged_.size(); ++i)
      if (staged_[i].first == key) return i;
    return kNone;
  }

  std::vector<std::pair<std::string, Json>> staged_;
  std::unordered_multimap<std::size_t, std::size_t> index_;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Json parseDocument() {
    // A leading byte order mark is an error rather than being skipped.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") fail("Unexpected UTF-8 BOM (decode using utf-8-sig)", 0);
    std::size_t idx = skipWhite(0);
    // scanOnce leaves idx after the value; anything after it other than whitespace is "Extra
    // data".
    Json value = scanOnce(idx, &idx, 0);
    idx = skipWhite(idx);
    if (idx != s_.size()) fail("Extra data", idx);
    return value;
  }

 private:
  [[noreturn]] void fail(const char* msg, std::size_t bytePos) const {
    // Positions count code points, as a reader of decoded text would.
    std::size_t pos = 0, line = 1, lastNewline = 0;
    bool sawNewline = false;
    for (std::size_t i = 0; i < bytePos && i < s_.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s_[i]);
      if ((c & 0xC0) == 0x80) continue;
      if (c == '\n') {
        ++line;
        lastNewline = pos;
        sawNewline = true;
      }
      ++pos;
    }
    // On the first line the column is pos + 1; after a newline it is the distance from that
    // newline.
    const std::size_t column = sawNewline ? pos - lastNewline : pos + 1;
    throw JsonSyntaxError(msg, line, column, pos);
  }

  std::size_t skipWhite(std::size_t idx) const {
    while (idx < s_.size() && isWhite(s_[idx])) ++idx;
    return idx;
  }

  bool startsWith(std::size_t idx, std::string_view word) const {
    return s_.substr(idx, word.size()) == word;
  }

  Json scanOnce(std::size_t idx, std::size_t* next, int depth) {
    if (idx >= s_.size()) fail("Expecting value", idx);
    const char c = s_[idx];
    switch (c) {
      case '"':
        return Json(scanString(idx + 1, next));
      case '{':
        return parseObject(idx + 1, next, depth + 1);
      case '[':
        return parseArray(idx + 1, next, depth + 1);
      default:
        break;
    }
    struct Literal {
      std::string_view word;
      Json value;
    };
    // The words are tried before numbers, so "-Infinity" is read as a word rather than failing as
    // a number. Matching is by prefix with no word boundary, so "nullx" reads null and leaves "x"
    // to the caller.
    static const Literal literals[] = {
        {"null", Json(nullptr)},
        {"true", Json(true)},
        {"false", Json(false)},
        {"NaN", Json(std::numeric_limits<double>::quiet_NaN())},
        {"Infinity", Json(std::numeric_limits<double>::infinity())},
        {"-Infinity", Json(-std::numeric_limits<double>::infinity())},
    };
    for (const Literal& lit : literals) {
      if (startsWith(idx, lit.word)) {
        *next = idx + lit.word.size();
        return lit.value;
      }
    }
    return scanNumber(idx, next);
  }

  Json scanNumber(std::size_t start, std::size_t* next) {
    std::size_t idx = start;
    const std::size_t n = s_.size();
    if (s_[idx] == '-') {
      ++idx;
      if (idx >= n) fail("Expecting value", start);
    }
    // A leading zero takes no further digits, so "012" reads 0 and leaves "12" to the caller.
    if (s_[idx] >= '1' && s_[idx] <= '9') {
      ++idx;
      while (idx < n && isDigit(s_[idx])) ++idx;
    } else if (s_[idx] == '0') {
      ++idx;
    } else {
      fail("Expecting value", start);
    }
    bool isFloat = false;
    // A fraction needs a digit after the dot; "1." stops before the dot.
    if (idx + 1 < n && s_[idx] == '.' && isDigit(s_[idx + 1])) {
      isFloat = true;
      idx += 2;
      while (idx < n && isDigit(s_[idx])) ++idx;
    }
    // An exponent without digits, as in "1e" or "1e+", is undone: idx returns to the 'e', the
    // number stays an integer, and the caller sees the 'e'.
    if (idx + 1 < n && (s_[idx] == 'e' || s_[idx] == 'E')) {
      const std::size_t eStart = idx++;
      if (idx + 1 < n && (s_[idx] == '-' || s_[idx] == '+')) ++idx;
      while (idx < n && isDigit(s_[idx])) ++idx;
      if (isDigit(s_[idx - 1])) {
        isFloat = true;
      } else {
        idx = eStart;
      }
    }
    *next = idx;
    const std::string_view text = s_.substr(start, idx - start);
    // Integers try int64 and then uint64, so 18446744073709551615 fits only the second. Anything
    // beyond that, or below the int64 range, becomes a big integer that holds the digits as text.
    if (!isFloat) {
      std::int64_t i64 = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), i64);
      if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return Json(i64);
      std::uint64_t u64 = 0;
      r = std::from_chars(text.data(), text.data() + text.size(), u64);
      if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return Json(u64);
      // Beyond 64 bits: the file keeps every digit, so the value does too.
      return makeBigInteger(text);
    }
    // strtod reads in the "C" locale here (the program never sets another) and
    // gives +/-HUGE_VAL for numbers beyond the double range.
    const std::string copy(text);
    return Json(std::strtod(copy.c_str(), nullptr));
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits at idx, or -1.
  long readHex4(std::size_t idx) const {
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int h = hexValue(s_[idx + k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // Reads a string whose opening quote is at begin - 1; *next is after its end.
  std::string scanString(std::size_t begin, std::size_t* next) {
    std::string out;
    std::size_t idx = begin;
    const std::size_t n = s_.size();
    while (true) {
      std::size_t chunk = idx;
      while (chunk < n && s_[chunk] != '"' && s_[chunk] != '\\' &&
             static_cast<unsigned char>(s_[chunk]) >= 0x20)
        ++chunk;
      if (chunk >= n) fail("Unterminated string starting at", begin - 1);
      out.append(s_.substr(idx, chunk - idx));
      const char c = s_[chunk];
      if (c == '"') {
        *next = chunk + 1;
        return out;
      }
      if (c != '\\') fail("Invalid control character at", chunk);
      std::size_t esc = chunk + 1;
      if (esc >= n) fail("Unterminated string starting at", begin - 1);
      const char e = s_[esc];
      if (e != 'u') {
        static const char from[] = "\"\\/bfnrt";
        static const char to[] = "\"\\/\b\f\n\r\t";
        // strchr would match the terminating NUL of `from`, so a NUL byte after the backslash is
        // excluded first.
        const char* p = e != '\0' ? std::strchr(from, e) : nullptr;
        if (p == nullptr) fail("Invalid \\escape", chunk);
        out += to[p - from];
        idx = esc + 1;
        continue;
      }
      std::size_t hex = esc + 1;
      if (hex + 4 >= n) fail("Invalid \\uXXXX escape", esc);
      long cp = readHex4(hex);
      if (cp < 0) fail("Invalid \\uXXXX escape", esc);
      idx = hex + 4;
      if (cp >= 0xD800 && cp <= 0xDBFF && idx + 6 < n && s_[idx] == '\\' && s_[idx + 1] == 'u') {
        const long low = readHex4(idx + 2);
        if (low < 0) fail("Invalid \\uXXXX escape", idx + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + (((cp - 0xD800) << 10) | (low - 0xDC00));
          idx += 6;
        }
      }
      appendUtf8(out, static_cast<char32_t>(cp));
    }
  }

  Json parseObject(std::size_t idx, std::size_t* next, int depth) {
    // Depth counts nested objects and arrays, starting at 1 for the top-level one.
    if (depth > kMaxDepth) throw JsonDepthError("maximum JSON nesting depth exceeded");
    ObjectBuilder members;
    const std::size_t n = s_.size();
    idx = skipWhite(idx);
    // A trailing comma before "}" fails as a missing property name, because the loop then expects
    // a quote.
    if (idx >= n || s_[idx] != '}') {
      while (true) {
        if (idx >= n || s_[idx] != '"') fail("Expecting property name enclosed in double quotes", idx);
        std::string key = scanString(idx + 1, &idx);
        idx = skipWhite(idx);
        if (idx >= n || s_[idx] != ':') fail("Expecting ':' delimiter", idx);
        idx = skipWhite(idx + 1);
        members.set(std::move(key), scanOnce(idx, &idx, depth));
        idx = skipWhite(idx);
        if (idx < n && s_[idx] == '}') break;
        if (idx >= n || s_[idx] != ',') fail("Expecting ',' delimiter", idx);
        idx = skipWhite(idx + 1);
      }
    }
    *next = idx + 1;
    return members.finish();
  }

  Json parseArray(std::size_t idx, std::size_t* next, int depth) {
    if (depth > kMaxDepth) throw JsonDepthError("maximum JSON nesting depth exceeded");
    Json arr = Json::array();
    const std::size_t n = s_.size();
    idx = skipWhite(idx);
    // A trailing comma before "]" makes scanOnce read "]" as a number, which fails with "Expecting
    // value".
    if (idx >= n || s_[idx] != ']') {
      while (true) {
        arr.push_back(scanOnce(idx, &idx, depth));
        idx = skipWhite(idx);
        if (idx < n && s_[idx] == ']') break;
        if (idx >= n || s_[idx] != ',') fail("Expecting ',' delimiter", idx);
        idx = skipWhite(idx + 1);
      }
    }
    *next = idx + 1;
    return arr;
  }

  std::string_view s_;
};

// Where the writer puts the text: one string, or a sink that takes it in pieces
// of about kTextPieceSize bytes, cut between the members of objects and arrays
// (one buffer serves every piece).
class TextOut {
 public:
  explicit TextOut(const TextSink* sink = nullptr) : sink_(sink) {
    // Only a streaming writer reserves space; a string writer grows as needed.
    if (sink_ != nullptr) current_.reserve(kReserve);
  }

  TextOut& operator+=(char c) {
    current_ += c;
    return *this;
  }
  TextOut& operator+=(std::string_view s) {
    current_.append(s);
    return *this;
  }

  // A member is complete: a full piece goes to the sink.
  void memberDone() {
    // The size is checked only between members, so a piece can exceed kTextPieceSize by its last
    // member. The sink receives the text in order, and the buffer is reused.
    if (sink_ != nullptr && current_.size() >= kTextPieceSize) pass();
  }

  // The end of the text: the rest goes to the sink.
  void finish() {
    if (sink_ != nullptr && !current_.empty()) pass();
  }

  // Only meaningful for the string form; with a sink the text has already been passed on.
  std::string takeString() && { return std::move(current_); }

 private:
  // Room for the member that passes the piece size (a longer one grows the buffer).
  static constexpr std::size_t kReserve = kTextPieceSize + kTextPieceSize / 16;

  void pass() {
    (*sink_)(current_);
    current_.clear();
  }

  const TextSink* sink_;
  std::string current_;
};

void appendEscaped(TextOut& out, const std::string& s) {
  static const char hex[] = "0123456789abcdef";
  const auto u4 = [&](unsigned v) {
    out += "\\u";
    out += hex[(v >> 12) & 0xF];
    out += hex[(v >> 8) & 0xF];
    out += hex[(v >> 4) & 0xF];
    out += hex[v & 0xF];
  };
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Printable ASCII stays as is, with quote and backslash escaped. Every other byte goes through
    // the escapes below, so the output is pure ASCII.
    if (c >= 0x20 && c < 0x7F) {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      default: break;
    }
    char32_t cp = 0;
    const std::size_t len = utf8SequenceLength(s, i, true, &cp);
    if (len == 0) {
      // A byte that is no UTF-8 (from a command-line word): kept as the escaped
      // lone surrogate U+DC80..U+DCFF, the usual lossless stand-in for it.
      u4(0xDC00u + c);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      u4(0xD800u + static_cast<unsigned>(v >> 10));
      u4(0xDC00u + static_cast<unsigned>(v & 0x3FF));
    } else {
      u4(static_cast<unsigned>(cp));
    }
    i += len;
  }
  out += '"';
}

// With indent below zero, everything stays on one line with ", " and ": " separators. Otherwise
// each member goes on its own line indented by (level + 1) * indent spaces, and the closer by
// level * indent. At indent 2, {"a": [1]} becomes {, newline, two spaces, "a": [, newline, four
// spaces, 1, newline, two spaces, ], newline, }.
void dumpValue(TextOut& out, const Json& v, int indent, int level) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    // formatFloat writes NaN and the infinities as the words the reader accepts.
    case Json::value_t::number_float: out += formatFloat(v.get<double>()); return;
    case Json::value_t::string: appendEscaped(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::object:
    case Json::value_t::array: {
      const bool isObject = v.is_object();
      if (v.empty()) {
        out += isObject ? "{}" : "[]";
        return;
      }
      out += isObject ? '{' : '[';
      const std::string inner = indent >= 0 ? "\n" + std::string((level + 1) * indent, ' ') : "";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += indent >= 0 ? "," : ", ";
        first = false;
        out += inner;
        if (isObject) {
          appendEscaped(out, it.key());
          out += ": ";
        }
        dumpValue(out, *it, indent, level + 1);
        out.memberDone();
      }
      if (indent >= 0) out += "\n" + std::string(level * indent, ' ');
      out += isObject ? '}' : ']';
      return;
    }
    case Json::value_t::binary:
      // Big integers read from text are written back digit for digit; any other binary value
      // becomes null.
      if (isBigInteger(v)) {
        out += bigIntegerText(v);
        return;
      }
      out += "null";
      return;
    default:
      // Discarded values never come from the reader.
      out += "null";
      return;
  }
}

}  // namespace

// The digits, sign included, are kept as the bytes of a binary value tagged kBigIntegerSubtype,
// which is how isBigInteger recognises them.
Json makeBigInteger(std::string_view digits) {
  return Json::binary(Json::binary_t::container_type(digits.begin(), digits.end()), kBigIntegerSubtype);
}

bool isBigInteger(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kBigIntegerSubtype;
}

std::string bigIntegerText(const Json& value) {
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

bool isAnyInteger(const Json& value) { return value.is_number_integer() || isBigInteger(value); }

std::size_t decodeUtf8At(std::string_view text, std::size_t i, char32_t* codePoint) {
  return utf8SequenceLength(text, i, false, codePoint);
}

// Surrogate code points count as invalid here, unlike in appendEscaped.
bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8SequenceLength(text, i, false, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Json parseJsonText(std::string_view text) {
  // The whole text is checked before parsing, so the Reader can count code points by skipping
  // continuation bytes.
  if (!isValidUtf8(text)) throw JsonEncodingError("text is not valid UTF-8");
  return Reader(text).parseDocument();
}

std::string dumpJsonText(const Json& value, int indent) {
  TextOut out;
  dumpValue(out, value, indent, 0);
  return std::move(out).takeString();
}

// Writes an object whose members are given as name and pointer pairs, with values at level 1, and
// passes the text to `sink` in pieces; an empty list gives "{}". Each pointer must stay valid for
// the whole call.
void dumpJsonObject(const std::vector<std::pair<std::string, const Json*>>& members, int indent,
                    const TextSink& sink) {
  TextOut out(&sink);
  if (members.empty()) {
    out += "{}";
    out.finish();
    return;
  }
  out += '{';
  const std::string inner = indent >= 0 ? "\n" + std::string(indent, ' ') : "";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) out += indent >= 0 ? "," : ", ";
    out += inner;
    appendEscaped(out, members[i].first);
    out += ": ";
    dumpValue(out, *members[i].second, indent, 1);
    out.memberDone();
  }
  if (indent >= 0) out += '\n';
  out += '}';
  out.finish();
}

std::string formatFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double.
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  const std::size_t ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos))
    if (c != '.') digits += c;
  const int exp = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
  std::string out = sign;
  // Exponents from -4 through 15 print positionally; others use exponent form. Examples: 1234.5
  // arrives as "1.2345e+03" with digits "12345" and exp 3, giving "1234.5"; 100.0 pads "1" to
  // "100" and adds ".0"; 0.001 (exp -3) gives "0.001"; 1e16 stays "1e+16".
  if (exp >= -4 && exp < 16) {
    if (exp >= 0) {
      const std::size_t intLen = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= intLen) {
        out += digits + std::string(intLen - digits.size(), '0') + ".0";
      } else {
        out += digits.substr(0, intLen) + "." + digits.substr(intLen);
      }
    } else {
      out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  char expText[16];
  // The exponent has at least two digits, so 1.5e-5 gives "1.5e-05".
  std::snprintf(expText, sizeof expText, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return out + expText;
}

}  // namespace scaffin
