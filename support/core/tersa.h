// tersa: one JSON object (or array) kept as text in a caller-owned buffer and
// edited in place, plus a small, lenient reader for such texts.
//
// Buffer format (S bytes): the JSON text starting at byte 0, its NUL, zero bytes,
// and the sentinel byte 'J' at index S - 1. A text of length L fits when L + 2 <= S.
// The sentinel lets the writers, which are given only a position inside the text,
// find the end of the buffer. Nothing here allocates or throws; a writer that lacks
// room returns NULL and leaves the buffer unchanged, so the caller can grow the
// buffer and write again.
//
// An insertion point is the position of the closing bracket of the object (or
// array) that receives a new member. Every writer returns the position just past
// what it wrote, which is the moved closing bracket, so members can be chained.
#pragma once

#include <cstddef>
#include <cstdint>

// The byte in the last position of every tersa buffer.
inline constexpr char tersa_sentinel = 'J';

// Kinds of a parsed value (tersa_Value::kind).
enum tersa_Kind : int32_t {
  tersa_kindError = 0,
  tersa_kindNull = 1,
  tersa_kindBool = 2,
  tersa_kindNumber = 3,
  tersa_kindString = 4,
  tersa_kindArray = 5,
  tersa_kindObject = 6,
};

// Reader error codes (tersa_Value::errorCode when kind is tersa_kindError).
enum tersa_Error : int32_t {
  tersa_errorNoText = 1,          // NULL passed where a text was expected
  tersa_errorValueExpected = 2,   // a string was expected, or no value was recognised
  tersa_errorObjectExpected = 3,  // '{' missing, or the text ended inside an object
  tersa_errorArrayExpected = 4,   // '[' missing, or the text ended inside an array
  tersa_errorColonExpected = 5,   // no ':' after a member's key
  tersa_errorCommaExpected = 6,   // no ',' (or closing bracket) after a member or element
  tersa_errorInvalidEscape = 7,   // a backslash sequence that JSON does not allow
  tersa_errorTrailingComma = 8,   // ',' followed (after white space) by the closing bracket
};

// Result record of the reader.
struct tersa_Value {
  int32_t kind;  // a tersa_Kind
  union {
    // String: first character after the opening quote. Number, array, object:
    // first character. Error: where the error was found.
    const char* position;
    // Bool: 1 for true, 0 for false.
    unsigned char boolValue;
  };
  union {
    // String: raw characters between the quotes (escapes counted as written).
    // Number: length in characters.
    size_t length;
    // Error: a tersa_Error.
    int32_t errorCode;
  };
  // Number: 1 when it has a fraction or an exponent, else 0.
  unsigned char flag;
};

// ---------------------------------------------------------------------------
// Writer

// Lays `text` into `buffer` of `size` bytes: fails (NULL) when strlen(text) + 1 >=
// size, else copies the text with its NUL. With `text` NULL the text already in the
// buffer is kept (its length is measured within the buffer's size; no NUL in the
// first size - 1 bytes fails). Then zero-fills up to size - 2, writes the sentinel at
// size - 1 and returns the position of the text's last character (the closing
// bracket of an object text). An empty text also fails (NULL): it has no last
// character and is not a JSON object or array.
char* tersa_initBuffer(char* buffer, size_t size, const char* text) noexcept;

// Bytes `text` takes once escaped: 2 for \b \t \n \f \r " and \, 6 for every other
// byte below 32 and for DEL, 1 for any other byte.
size_t tersa_escapedLength(const char* text) noexcept;

// 0 for a NULL key (an array element), else the escaped key's length + 3 (two
// quotation marks and the colon).
size_t tersa_keyLength(const char* key) noexcept;

// Opens `n` bytes for a member at `insertionPoint` (a closing bracket, an opening
// bracket for "insert first", or the text's NUL), adding one more byte for a comma
// when the container is not empty. Returns where the member is to be written, or
// NULL (buffer unchanged) when the free room before the sentinel is too small.
char* tersa_makeRoom(char* insertionPoint, size_t n) noexcept;

// Writes `text` JSON-escaped (control characters other than the short escapes, and
// DEL, as \u00xx in lower case) at `out`; returns the end of what was written. No
// NUL is written.
char* tersa_writeEscaped(char* out, const char* text) noexcept;

// Writes "key": (escaped) at `out`; a NULL key writes nothing. Returns the end.
char* tersa_writeKey(char* out, const char* key) noexcept;

// Inserts "key":"text" (or "text" for a NULL key) at the insertion point. Returns
// the end of the written member (the moved closing bracket) or NULL when there is no
// room. A NULL text is written as the empty text.
char* tersa_writeStringMember(char* insertionPoint, const char* key, const char* text) noexcept;

// Inserts "key":value with the value formatted as "%i" or "%u". Same results as
// tersa_writeStringMember.
char* tersa_writeIntMember(char* insertionPoint, const char* key, int32_t value) noexcept;
char* tersa_writeUnsignedMember(char* insertionPoint, const char* key, uint32_t value) noexcept;

// ---------------------------------------------------------------------------
// Reader
//
// Every parser parses one value at `text` (no white space skipped first), fills
// `value` when it is not NULL, and returns the position just after the value, or
// NULL on failure (with kind tersa_kindError, the error position and code in
// `value` where the parser reports one). White space is space, tab, CR and LF.
// The reader is lenient on purpose: a lone '-', "007", "1." and "1e+" are numbers,
// and true/false/null compare their letters only. A raw control character inside a
// string is an error; whether DEL counts as one is a setting of the library that
// carries this code.

const char* tersa_parseValue(const char* text, tersa_Value* value) noexcept;
const char* tersa_parseString(const char* text, tersa_Value* value) noexcept;
const char* tersa_parseNumber(const char* text, tersa_Value* value) noexcept;
const char* tersa_parseObject(const char* text, tersa_Value* value) noexcept;
const char* tersa_parseArray(const char* text, tersa_Value* value) noexcept;
const char* tersa_parseBool(const char* text, tersa_Value* value) noexcept;
const char* tersa_parseNull(const char* text, tersa_Value* value) noexcept;

// Parses a key string and the ':' after it (white space allowed before the colon);
// returns the position of the member's value (white space after the colon skipped).
// `value` describes the key string, or the error.
const char* tersa_parseKey(const char* text, tersa_Value* value) noexcept;

// The text must begin with '{' or '[' at its first byte. Returns the position of the
// closing bracket of that object or array, or NULL when it is not a valid one.
// Characters after it are not looked at.
const char* tersa_findRootEnd(const char* text) noexcept;
// The same for a writable buffer (returns a writable insertion point).
char* tersa_findRootEnd(char* text) noexcept;
