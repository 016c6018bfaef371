// Language choice by user locale, and the paths of the localized resource library and
// of the help file under the explorer's installation.
#include <gtest/gtest.h>

#include "ui/cable_provider/language.h"

namespace {

using namespace nQVKOVAUIU100;

struct LocaleCase {
  uint32_t lcid;
  int language;
  const char* library;  // "" for none
  const char* help;
};

TEST(Language, EachLocaleChoosesItsLibraryAndHelpFile) {
  const std::string install = "C:\\Program Files\\Orbisca\\";
  const LocaleCase cases[] = {
      {0x0409, 0, "", "Help\\kovaprov.chm"},                 // English (United States)
      {0x0411, 1, "UI Providers\\qvkovauijpnu.dll", "Help\\kovaprovJpn.chm"},
      {0x0407, 2, "UI Providers\\qvkovauideuu.dll", "Help\\kovaprovDeu.chm"},
      {0x0C07, 2, "UI Providers\\qvkovauideuu.dll", "Help\\kovaprovDeu.chm"},  // German (Austria)
      {0x040C, 3, "UI Providers\\qvkovauifrau.dll", "Help\\kovaprovFra.chm"},
      {0x0412, 4, "UI Providers\\qvkovauikoru.dll", "Help\\kovaprovKor.chm"},
      {0x0804, 5, "UI Providers\\qvkovauichsu.dll", "Help\\kovaprovChs.chm"},  // simplified Chinese
      {0x0404, 0, "", "Help\\kovaprov.chm"},                 // traditional Chinese
      {0x0410, 0, "", "Help\\kovaprov.chm"},                 // Italian
  };
  for (const LocaleCase& c : cases) {
    const int language = languageOfLocale(c.lcid);
    EXPECT_EQ(language, c.language) << std::hex << c.lcid;
    EXPECT_EQ(localizedLibraryPath(install, language), *c.library ? install + c.library : std::string())
        << std::hex << c.lcid;
    EXPECT_EQ(helpFilePathFor(install, language), install + c.help) << std::hex << c.lcid;
  }
}

TEST(Language, NamesAreAppendedWithoutASeparator) {
  EXPECT_EQ(helpFilePathFor("C:\\Orbisca", 2), "C:\\OrbiscaHelp\\kovaprovDeu.chm");
  EXPECT_EQ(localizedLibraryPath("", 1), "UI Providers\\qvkovauijpnu.dll");
}

}  // namespace
