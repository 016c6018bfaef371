// JSON text of the KZM json, the TR description files and the plug-in documents:
// the reader and writer whose formats the manager's configuration file keeps.
//
// Reading: strict JSON plus the literals NaN, Infinity and -Infinity; a member
// name given twice keeps its first position and takes the last value; a fault is
// described with its line and column. Writing: indent of 3, ", " / ": " layout,
// ASCII-only strings, shortest round-trip floats, no final line break.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scaffin {

using Json = nlohmann::ordered_json;

// A syntax fault of a JSON text. what() reads like
// "Expecting ',' delimiter: line 3 column 3 (char 13)" (column and char count code
// points, line and column from 1, char from 0).
class JsonSyntaxError : public std::runtime_error {
 public:
  JsonSyntaxError(const std::string& msg, std::size_t line, std::size_t column, std::size_t pos);
};

// The text is not valid UTF-8 (it cannot be decoded at all, which is a read
// failure rather than a syntax fault).
class JsonEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text nests deeper than the reader follows (kMaxDepth levels).
class JsonDepthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Length of the UTF-8 sequence at text[i] (its code point in *codePoint), or 0
// when the bytes there are no well-formed UTF-8 (encoded surrogates included).
std::size_t decodeUtf8At(std::string_view text, std::size_t i, char32_t* codePoint);

// Whether `text` is well-formed UTF-8 (no overlong forms, no encoded surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

// Integers beyond 64 bits have no slot of their own in Json: they are held as
// their decimal digits (optional "-", no leading zero) in a binary value of this
// subtype, which the writer writes back as those digits. Equal integers are equal
// values; such a value never equals an int64 or uint64 one.
inline constexpr std::uint8_t kBigIntegerSubtype = 0x42;
Json makeBigInteger(std::string_view digits);
bool isBigInteger(const Json& value);
// The digits of a big integer (isBigInteger must hold).
std::string bigIntegerText(const Json& value);
// Whether `value` is an integer of any size.
bool isAnyInteger(const Json& value);

// Parses a UTF-8 text. Throws JsonEncodingError when the text is not UTF-8,
// JsonSyntaxError on a syntax fault and JsonDepthError beyond kMaxDepth levels.
// Integers are int64, uint64 or, beyond those, big integers (all digits kept);
// any number with a fraction or exponent is double; a number too large for a
// double becomes +/-Infinity.
Json parseJsonText(std::string_view text);
inline constexpr int kMaxDepth = 1000;

// The text of `value` in the file layout: indent 3 (or a single line with ", "
// and ": " when indent is negative), ASCII only, no final line break.
std::string dumpJsonText(const Json& value, int indent = 3);

// Takes a text piece by piece, in order.
using TextSink = std::function<void(std::string_view piece)>;
inline constexpr std::size_t kTextPieceSize = std::size_t{1} << 20;

// The text of an object with these members (name and value, in this order) as
// dumpJsonText writes it, without building the object. The text goes to `sink`
// as it is made, in pieces of about kTextPieceSize bytes (one member may make a
// piece longer), so that a large text is never held whole. An exception from
// `sink` ends the writing and passes on.
void dumpJsonObject(const std::vector<std::pair<std::string, const Json*>>& members, int indent,
                    const TextSink& sink);

// The shortest text that reads back as `d`: positional from 1e-4 up to below
// 1e16 (with at least one digit after the point), exponent form otherwise
// ("1e-05", "1e+16"), "NaN", "Infinity", "-Infinity".
std::string formatFloat(double d);

}  // namespace scaffin
