// The framework's host registry and resource-library chain under Wine, on the real
// system functions: the installation path from the registry, and the explorer's
// strings and icons (negative ids) from QvYaxRes.dll, its German copy
// QvYaxResDEU.dll and the last fallback YxYax.dll, found by name beside the
// program. Run in an English and in a German user locale.
#include <gtest/gtest.h>

#include <string>

#include "sim/explorer/resources/explorer_ids.h"
#include "sim/explorer/win/provider_host.h"
#include "ui/framework/resources.h"

namespace {

bool germanLocale() { return PRIMARYLANGID(LANGIDFROMLCID(GetUserDefaultLCID())) == LANG_GERMAN; }

std::wstring explorerString(int id) {
  BSTR text = nullptr;
  const bool found = yxLoadResourceString(-id, &text, nullptr);
  std::wstring value = text != nullptr ? text : L"";
  SysFreeString(text);
  EXPECT_EQ(found, !value.empty());
  return value;
}

class FrameworkResourcesWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(providerhost::registerInstallation(providerhost::programFolder())); }
};

TEST_F(FrameworkResourcesWine, InstallPathComesFromTheRegistry) {
  const char* path = yxGetHostInstallPath();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), providerhost::programFolder());
}

TEST_F(FrameworkResourcesWine, LocalizedLibraryNameFollowsTheUserLocale) {
  qv::kfl::WideString name;
  std::int16_t language = 0;
  yxLocalizedResourceLibrary(name, &language);
  EXPECT_EQ(std::wstring(name.data()), germanLocale() ? L"QvYaxResDEU.dll" : L"QvYaxRes.dll");
  EXPECT_EQ(language, germanLocale() ? LANG_GERMAN : LANG_ENGLISH);
}

TEST_F(FrameworkResourcesWine, ExplorerStringsComeFromTheLibraryOfTheLanguageOrTheFallback) {
  if (germanLocale()) {
    // The German library lacks string 5: YxYax.dll answers, not QvYaxRes.dll.
    EXPECT_EQ(explorerString(YAX_STRING_FIVE), L"Fallback text five");
    // Widened with the thread's ANSI code page.
    EXPECT_EQ(explorerString(YAX_STRING_SIX), L"Gemeinsamer Text sechs \u00fc");
  } else {
    EXPECT_EQ(explorerString(YAX_STRING_FIVE), L"Shared text five");
    EXPECT_EQ(explorerString(YAX_STRING_SIX), L"Shared text six");
  }
  EXPECT_EQ(explorerString(YAX_STRING_SEVEN), L"Fallback text seven");
  EXPECT_EQ(explorerString(4711), L"");
}

TEST_F(FrameworkResourcesWine, ExplorerIconsComeFromTheLibraryOfTheLanguageOrTheFallback) {
  HICON icon = nullptr;
  ASSERT_EQ(yxLoadResourceIcon(nullptr, -YAX_ICON_DELETE, &icon), S_OK);
  EXPECT_EQ(providerhost::iconColour(icon), germanLocale() ? 0xFF0000u : 0x0000FFu);
  EXPECT_EQ(yxLoadResourceIcon(nullptr, -4711, &icon), E_NOTIMPL);
  EXPECT_EQ(icon, nullptr);
  EXPECT_EQ(yxLoadResourceIcon(nullptr, -YAX_ICON_DELETE, nullptr), E_POINTER);
}

}  // namespace
