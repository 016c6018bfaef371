// Version-string tables. Every library that has one keeps its nine texts as
// literals in its read-only data, so that a tool can read a library file's version
// by searching it for "nQVVersion_", and returns them through
// getVersionStringArray(). Each library compiles exactly one of the table sources
// in this folder (qvckovau_version.cpp, ...).
//
// A table is a NULL-terminated array of nine texts "nQVVersion_<Key>=<value>", keys
// in this order: CompanyName, LegalCopyright, ProductName, OriginalFilename,
// FileDescription, ProductVersion, FileVersion, InternalName, Comments. Comments is
// the build's date and time ("yyyy/mm/dd hh:mm:ss"), ", ", and the build
// configuration (component/target/architecture/compiler/release).
#pragma once

#include <cstddef>

#include "support/core/export.h"

// Number of texts in a table (the array holds one more entry, NULL).
inline constexpr std::size_t kVersionStringCount = 9;

// The library's table. Internal: only the cable record dictionary exports its
// table, through nQVVersion_QVKOVADD_getVersionStringArray.
const char* const* getVersionStringArray() noexcept;

// The dictionary's exported form (defined in qvkovadd_version.cpp only).
extern "C" QV_EXPORT const char* const* nQVVersion_QVKOVADD_getVersionStringArray(void);

namespace qv::version {

// A text built at compile time and stored whole in read-only data.
template <std::size_t N>
struct FixedText {
  char text[N];
};

constexpr int monthNumber(const char* date) noexcept {
  constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; ++m) {
    if (date[0] == kMonths[3 * m] && date[1] == kMonths[3 * m + 1] &&
        date[2] == kMonths[3 * m + 2]) {
      return m + 1;
    }
  }
  return 0;
}

// "<prefix>yyyy/mm/dd hh:mm:ss, <configuration>" from the compiler's __DATE__
// ("Mmm dd yyyy") and __TIME__ ("hh:mm:ss").
template <std::size_t P, std::size_t C>
constexpr FixedText<P - 1 + 19 + 2 + C> makeComments(const char (&prefix)[P],
                                                     const char (&date)[12], const char (&time)[9],
                                                     const char (&configuration)[C]) noexcept {
  FixedText<P - 1 + 19 + 2 + C> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < P; ++i) {
    out.text[n++] = prefix[i];
  }
  for (std::size_t i = 7; i < 11; ++i) {
    out.text[n++] = date[i];
  }
  int month = monthNumber(date);
  out.text[n++] = '/';
  out.text[n++] = static_cast<char>('0' + month / 10);
  out.text[n++] = static_cast<char>('0' + month % 10);
  out.text[n++] = '/';
  out.text[n++] = date[4] == ' ' ? '0' : date[4];
  out.text[n++] = date[5];
  out.text[n++] = ' ';
  for (std::size_t i = 0; i < 8; ++i) {
    out.text[n++] = time[i];
  }
  out.text[n++] = ',';
  out.text[n++] = ' ';
  for (std::size_t i = 0; i < C; ++i) {
    out.text[n++] = configuration[i];
  }
  return out;
}

}  // namespace qv::version

// The build configuration after the component: target, architecture, compiler.
#define QV_VERSION_STRINGIFY2(x) #x
#define QV_VERSION_STRINGIFY(x) QV_VERSION_STRINGIFY2(x)
#if defined(__x86_64__)
#define QV_VERSION_ARCH "x86_64"
#elif defined(__i386__)
#define QV_VERSION_ARCH "i386"
#else
#define QV_VERSION_ARCH "unknown"
#endif
// The Comments text of `component` (a string literal), built at compile time.
#define QV_VERSION_COMMENTS(component)                                  \
  qv::version::makeComments("nQVVersion_Comments=", __DATE__, __TIME__, \
                            QV_VERSION_CONFIGURATION(component))
#define QV_VERSION_CONFIGURATION(component) \
  component "/linux/" QV_VERSION_ARCH "/gcc" QV_VERSION_STRINGIFY(__GNUC__) "/release"
