// tersa member lookup and string decoding: finds a top-level member of a JSON
// object text by its (decoded) key and decodes a string value's escapes into UTF-8.
// Compiled only into the libraries that read members this way (support module
// "tersa_members"); builds on the tersa reader (tersa.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/core/tersa.h"

// State of the decoding iterator over the raw characters of a JSON string (the
// characters between its quotation marks, escapes as written).
struct tersa_Decoder {
  unsigned char pending[3];  // bytes of a multi-byte UTF-8 character still to come
  uint8_t pendingCount;
  size_t remaining;          // raw characters not yet consumed
  const char* position;      // next raw character
};

// Starts decoding `length` raw characters at `raw`.
void tersa_initDecoder(tersa_Decoder* decoder, const char* raw, size_t length) noexcept;

// Returns the next decoded byte; 0 at the end of the raw text, on a decoding
// failure (the failing raw characters stay unconsumed: `remaining` is not 0) or for
// an escaped NUL (\u0000). Escapes: \" \/ \\ \b \f \n \r \t and \uXXXX (either case),
// a high or low surrogate escape followed directly by a second \uXXXX forming one
// code point; code points are written as UTF-8 (1 to 4 bytes). A lone surrogate
// code point or one above 0x1FFFFF fails. Other bytes (also 0x80 and above) pass
// unchanged.
unsigned char tersa_decodeNext(tersa_Decoder* decoder) noexcept;

// Decodes `length` raw characters at `raw` into `out` and writes a NUL after them.
// `out` needs at most length + 1 bytes (decoding never lengthens the text). Returns
// the position of the NUL, or NULL when decoding stopped before the end of the raw
// text (what was decoded up to there is still NUL-terminated).
char* tersa_decodeString(const char* raw, size_t length, char* out) noexcept;

// True when the raw key of `length` characters at `raw` decodes completely to
// exactly the NUL-terminated `name`.
bool tersa_keyEquals(const char* name, const char* raw, size_t length) noexcept;

// Skips white space at `position` and parses one value (tersa_parseValue). A NULL
// position gives error 1 (tersa_errorNoText).
const char* tersa_parseValueAt(const char* position, tersa_Value* value) noexcept;

// The step after a member's key: parses the member's value at `valuePosition`, then
// white space, then either ',' with white space (returns the position of the next
// key) or the object's end. Returns NULL at the end of the object (with `value`, when
// given, of kind tersa_kindObject at the closing brace) and on an error (kind
// tersa_kindError: the value's own error; 3 when the text ends; 6 for another
// character; 8 for ',' followed by the closing brace).
const char* tersa_parseAfterMember(const char* valuePosition, tersa_Value* value) noexcept;

// The position of the value of the first top-level member of the object text whose
// decoded key equals `name` (white space before the object is allowed), or NULL
// when there is none or the text is not an object up to that member.
const char* tersa_findMember(const char* text, const char* name) noexcept;

// Inserts "key":{} at the insertion point (room for tersa_keyLength(key) + 2) and
// returns the position after the inner closing brace; the position before it is
// the insertion point for the inner object's members. NULL when there is no room.
char* tersa_writeObjectMember(char* insertionPoint, const char* key) noexcept;
