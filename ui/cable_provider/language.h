// Languages of the cable UI provider: which localized resource library and help file
// a user locale chooses, and their paths under the explorer's installation.
#pragma once

#include <cstdint>
#include <string>

namespace nQVKOVAUIU100 {

// Language numbers: 0 English (the library's own strings), 1 Japanese, 2 German,
// 3 French, 4 Korean, 5 simplified Chinese.
constexpr int kLanguageCount = 6;

struct tLanguage {
  int number;
  uint32_t primaryLanguage;  // of the locale; 0 for the fallback row
  int subLanguage;           // -1: any
  const char* librarySuffix; // NULL: no library (English)
  const char* helpFile;      // relative to the installation path
};

// The six rows, by language number.
extern const tLanguage kLanguages[kLanguageCount];

// The language of a locale id: its primary language is the low 10 bits, its
// sub-language bits 10 to 15. Chinese counts only with sub-language 2 (simplified);
// every other locale is English (0).
int languageOfLocale(uint32_t lcid) noexcept;

// The localized resource library of `language` under `installPath` (to which the
// name is appended without a separator): installPath + "UI Providers\qvkovaui" +
// suffix. Empty for English.
std::string localizedLibraryPath(const std::string& installPath, int language);

// installPath + the language's help file ("Help\kovaprov.chm" for English).
std::string helpFilePathFor(const std::string& installPath, int language);

// The help topic that follows the help file path in a cable's help text.
inline constexpr const char* kHelpTopic = "::/Sampra_KOVA.html";

}  // namespace nQVKOVAUIU100
