// The two Unicode properties scaffin's messages need: which code points are
// printable (the list form escapes the others) and which are white space (syslog
// folds their runs). The ranges are generated into unicodeTables.cpp by
// scripts/gen-unicode-tables.py; kUnicodeVersion names the database.
#pragma once

namespace scaffin {

extern const char* const kUnicodeVersion;

// Printable: every code point but those of the categories Cc, Cf, Cs, Co, Cn, Zl,
// Zp and Zs (U+0020 SPACE excepted) and those beyond U+10FFFF.
bool isPrintableCodePoint(char32_t cp);

// White space: category Zs, or bidirectional class WS, B or S (tab, line feed,
// the information separators U+001C..U+001F, U+0085, U+2028, U+2029, ...).
bool isWhiteSpaceCodePoint(char32_t cp);

}  // namespace scaffin
