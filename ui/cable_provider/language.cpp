/*
 * Maps a locale id to a row of kLanguages and builds the library and help paths from that row.
 */
#include "ui/cable_provider/language.h"

namespace nQVKOVAUIU100 {

const tLanguage kLanguages[kLanguageCount] = {
    {0, 0x00, -1, nullptr, "Help\\kovaprov.chm"},
    {1, 0x11, -1, "jpnu.dll", "Help\\kovaprovJpn.chm"},
    {2, 0x07, -1, "deuu.dll", "Help\\kovaprovDeu.chm"},
    {3, 0x0C, -1, "frau.dll", "Help\\kovaprovFra.chm"},
    {4, 0x12, -1, "koru.dll", "Help\\kovaprovKor.chm"},
    {5, 0x04, 2, "chsu.dll", "Help\\kovaprovChs.chm"},
};

int languageOfLocale(uint32_t lcid) noexcept {
  const uint32_t primary = lcid & 0x3FF;
  const int sub = static_cast<int>((lcid >> 10) & 0x3F);
  for (const tLanguage& language : kLanguages) {
    // Row 0 is the fallback and never matches a locale; a row with subLanguage -1 accepts any
    // sub-language. For 0x0804 the primary is 4 and the sub-language 2, so row 5 is chosen; 0x0404
    // has sub-language 1 and falls back to 0.
    if (language.number == 0 || language.primaryLanguage != primary) continue;
    if (language.subLanguage >= 0 && language.subLanguage != sub) continue;
    return language.number;
  }
  return 0;
}

std::string localizedLibraryPath(const std::string& installPath, int language) {
  if (language <= 0 || language >= kLanguageCount) return std::string();
  return installPath + "UI Providers\\qvkovaui" + kLanguages[language].librarySuffix;
}

std::string helpFilePathFor(const std::string& installPath, int language) {
  if (language < 0 || language >= kLanguageCount) language = 0;
  return installPath + kLanguages[language].helpFile;
}

}  // namespace nQVKOVAUIU100
