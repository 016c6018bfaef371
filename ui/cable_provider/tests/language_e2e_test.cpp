// The provider's language through real loading, one process per case (the language
// is chosen once per process): which strings and help file a user locale gives, with
// and without the language library installed at the computed path.
#include <gtest/gtest.h>

#include "ui/cable_provider/tests/explorer_fixture.h"

namespace {

using namespace kovauitest;

struct LanguageCase {
  const char* lcid;
  const char* library;  // installed language library suffix, or "" for none
  const wchar_t* deleteCaption;
  const wchar_t* help;
};

class LanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageTest, StringsAndHelpFile) {
  const LanguageCase c = GetParam();
  EXPECT_EXIT(
      {
        setenv("QVKOVAUIU_TEST_LCID", c.lcid, 1);
        if (c.library[0] != 0) setenv("QVKOVAUIU_TEST_LANGUAGE_LIBRARY", c.library, 1);
        runInChild([&](ExplorerTest& test) {
          struct Access : ExplorerTest {
            using ExplorerTest::contextMenu;
            using ExplorerTest::createCable;
            using ExplorerTest::showCable;
          };
          auto& t = static_cast<Access&>(test);
          IUnknown* item = t.showCable(t.createCable(L""));
          ASSERT_NE(item, nullptr);
          std::vector<Entry> menu = t.contextMenu(item);
          ASSERT_EQ(menu.size(), 1u);
          EXPECT_EQ(menu[0].caption, c.deleteCaption);
          IyxItemUI* ui = ask<IyxItemUI>(item, IID_IyxItemUI);
          BSTR help = nullptr;
          uint32_t id = 0;
          ASSERT_EQ(ui->GetHelp(0, &help, &id), S_OK);
          EXPECT_EQ(take(help), std::wstring(L"C:\\Orbisca\\") + c.help + L"::/Sampra_KOVA.html");
          ui->Release();
          item->Release();
        });
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageTest,
    ::testing::Values(LanguageCase{"0409", "", L"Delete", L"Help\\kovaprov.chm"},
                      LanguageCase{"0407", "deuu.dll", L"L\u00F6schen", L"Help\\kovaprovDeu.chm"},
                      LanguageCase{"0407", "", L"Delete", L"Help\\kovaprovDeu.chm"},
                      LanguageCase{"0411", "jpnu.dll", L"L\u00F6schen", L"Help\\kovaprovJpn.chm"},
                      LanguageCase{"0411", "", L"Delete", L"Help\\kovaprovJpn.chm"},
                      LanguageCase{"040C", "frau.dll", L"L\u00F6schen", L"Help\\kovaprovFra.chm"},
                      LanguageCase{"0412", "koru.dll", L"L\u00F6schen", L"Help\\kovaprovKor.chm"},
                      LanguageCase{"0804", "chsu.dll", L"L\u00F6schen", L"Help\\kovaprovChs.chm"},
                      LanguageCase{"0404", "chsu.dll", L"Delete", L"Help\\kovaprov.chm"}));

}  // namespace

namespace {

using namespace kovauitest;

// A language library that is not installed is looked for again at every provider
// initialisation; the texts stay English and the help file is the language's.
TEST(LanguageRetry, AMissingLibraryIsTriedAgainAtEveryInitialisation) {
  EXPECT_EXIT(
      {
        setenv("QVKOVAUIU_TEST_LCID", "0411", 1);
        runInChild([](ExplorerTest& test) {
          struct Access : ExplorerTest {
            using ExplorerTest::host_;
            using ExplorerTest::provider_;
          };
          auto& t = static_cast<Access&>(test);
          const std::wstring path = L"C:\\Orbisca\\UI Providers\\qvkovauijpnu.dll";
          auto attempts = [&] {
            int n = 0;
            for (const win32sim::LoadRecord& load : win32sim::loadRecords()) n += load.name == path ? 1 : 0;
            return n;
          };
          const int before = attempts();
          EXPECT_GE(before, 1);
          ASSERT_EQ(t.provider_->Terminate(), S_OK);
          ASSERT_EQ(t.provider_->Initialize(t.host_->services(), 0, 0, t.host_->hostObject()), S_OK);
          EXPECT_EQ(attempts(), before + 1);
        });
      },
      ::testing::ExitedWithCode(0), "");
}

// Without the explorer's installation path a language other than English cannot be
// loaded: the provider's initialisation answers E_FAIL.
TEST(LanguageRetry, NoInstallationPathFailsTheInitialisationOfALocalizedProvider) {
  EXPECT_EXIT(
      {
        setenv("QVKOVAUIU_TEST_LCID", "0407", 1);
        setenv("QVKOVAUIU_TEST_NO_INSTALL_PATH", "1", 1);
        PFN_yxGetProvider entry = providerExport();
        ExplorerHost host;
        IyxProvider* provider = nullptr;
        bool ok = entry != nullptr && entry(FALSE, &provider) == S_OK &&
                  provider->Initialize(host.services(), 0, 0, host.hostObject()) == E_FAIL;
        if (provider != nullptr) provider->Release();
        std::fflush(nullptr);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
