// The explorer's registry values and resource libraries, and the provider's own
// resources.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

// The key the simulated registry holds the explorer's values under; each test writes its values
// here.
const std::wstring kKey = L"Software\\Quorvane\\Orbisca";

class Registry : public UiTest {};

// No key has been added, so the install path is null rather than an empty string.
TEST_F(Registry, AMissingKeyGivesNoInstallPath) { EXPECT_EQ(yxGetHostInstallPath(), nullptr); }

// Each case fills the key with some values, then reads one name both narrow and wide. For example,
// with only CurrentPath set to C:\C, reading SelfRegisteredPath gives C:\C. CurrentVersion alone
// reads as "" because it is taken only once a path has been found.
TEST_F(Registry, FallbacksAtReadTimeAndAtTheEnd) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::wstring, std::wstring>> values;
    std::wstring value;
    std::string narrow;
  } cases[] = {
      {"self-registered path", {{L"SelfRegisteredPath", L"C:\\Q"}, {L"CurrentPath", L"C:\\C"}}, L"SelfRegisteredPath",
       "C:\\Q"},
      {"current path when not self-registered", {{L"CurrentPath", L"C:\\C"}}, L"SelfRegisteredPath", "C:\\C"},
      {"command copied with the path", {{L"CurrentPath", L"C:\\C"}, {L"Command", L"run"}},
       L"SelfRegisteredCommand", "run"},
      {"version read only after its path", {{L"CurrentVersion", L"9"}}, L"CurrentVersion", ""},
      {"yxs path falls back to the current path", {{L"CurrentPath", L"C:\\C"}}, L"CurrentYxsPath", "C:\\C"},
      {"self-registered yxs path from the yxs path", {{L"CurrentYxsPath", L"C:\\Y"}}, L"SelfRegisteredYxsPath",
       "C:\\Y"},
      {"self-registered yxs path at the end from the self-registered path",
       {{L"SelfRegisteredPath", L"C:\\Q"}}, L"SelfRegisteredYxsPath", "C:\\Q"},
  };
  for (const Case& c : cases) {
    // Both resets are needed because the framework reads the key once per process (see
    // ReadOncePerProcess). Without yxResetRegistryForTests, every case would see the first case's
    // values.
    win32sim::reset();
    yxResetRegistryForTests();
    win32sim::addRegistryKey(kKey);
    for (auto& [name, value] : c.values) win32sim::setRegistryValue(kKey, name, value);
    EXPECT_EQ(yxRegistryNarrow(c.value.c_str()), c.narrow) << c.what;
    // The expected wide text is the narrow text widened char by char, which is right only because
    // every expected value is ASCII.
    EXPECT_EQ(yxRegistryWide(c.value.c_str()), std::wstring(c.narrow.begin(), c.narrow.end())) << c.what;
  }
}

// After the first successful read, a changed value neither changes the result nor causes another
// registry read.
TEST_F(Registry, ReadOncePerProcess) {
  win32sim::setRegistryValue(kKey, L"SelfRegisteredPath", L"C:\\Q");
  ASSERT_NE(yxGetHostInstallPath(), nullptr);
  int reads = win32sim::registryReads();
  win32sim::setRegistryValue(kKey, L"SelfRegisteredPath", L"C:\\Other");
  EXPECT_STREQ(yxGetHostInstallPath(), "C:\\Q");
  EXPECT_EQ(win32sim::registryReads(), reads);
}

// A value stored without a terminator is still returned whole. A CurrentPath of MAX_PATH
// characters does not fit and reads as absent in both forms.
TEST_F(Registry, AValueWithoutTerminatorIsTerminatedAndOneThatDoesNotFitIsAbsent) {
  win32sim::setRegistryValue(kKey, L"SelfRegisteredPath", L"C:\\NoNul", false);
  win32sim::setRegistryValue(kKey, L"CurrentPath", std::wstring(MAX_PATH, L'x'));
  EXPECT_STREQ(yxGetHostInstallPath(), "C:\\NoNul");
  EXPECT_EQ(yxRegistryNarrow(L"CurrentPath"), "");
  EXPECT_EQ(yxRegistryWide(L"CurrentPath"), L"");
}

// MAX_PATH is 260, so lengths 258 and 259 fit and 260 does not, whether or not the stored value
// carries its terminator.
TEST_F(Registry, AValueFitsWithUpTo259CharactersWhetherItIsTerminatedOrNot) {
  struct Case {
    std::size_t length;
    bool terminated;
    bool fits;
  } cases[] = {
      {MAX_PATH - 2, true, true},  {MAX_PATH - 2, false, true},  {MAX_PATH - 1, true, true},
      {MAX_PATH - 1, false, true}, {MAX_PATH, true, false},      {MAX_PATH, false, false},
  };
  for (const Case& c : cases) {
    win32sim::reset();
    yxResetRegistryForTests();
    // The path is "C:\" plus length-3 'p's, so its length is exactly c.length. For example, 259
    // gives "C:\" followed by 256 'p's.
    const std::wstring path = L"C:\\" + std::wstring(c.length - 3, L'p');
    win32sim::setRegistryValue(kKey, L"SelfRegisteredPath", path, c.terminated);
    const std::string narrow(path.begin(), path.end());
    const char* read = yxGetHostInstallPath();
    const std::string what = std::to_string(c.length) + (c.terminated ? " terminated" : " not terminated");
    EXPECT_EQ(read != nullptr, c.fits) << what;
    // A value that does not fit must give null from yxGetHostInstallPath and "" from
    // yxRegistryWide, never a truncated path.
    EXPECT_EQ(read == nullptr ? std::string() : std::string(read), c.fits ? narrow : "") << what;
    EXPECT_EQ(yxRegistryWide(L"SelfRegisteredPath"), c.fits ? path : L"") << what;
  }
}

class Locale : public UiTest {};

// Some traced cases: 0x0807 gets the DEU suffix and normalises to 0x0407. 0x0C04 and 0x0C0A get no
// suffix and normalise to 0x0409. 0x50407 keeps its high bits through normalisation.
TEST_F(Locale, SuffixesAndNormalisedLocales) {
  struct Case {
    LCID lcid;
    const wchar_t* suffix;
    LCID normalised;
  } cases[] = {
      {0x0804, L"CHS", 0x0804}, {0x0404, L"CHT", 0x0404}, {0x0C04, L"", 0x0409},  // Chinese sub-language 3
      {0x0407, L"DEU", 0x0407}, {0x0807, L"DEU", 0x0407}, {0x040C, L"FRA", 0x040C}, {0x0410, L"ITA", 0x0410},
      {0x0411, L"JPN", 0x0411}, {0x0412, L"KOR", 0x0412}, {0x0409, L"", 0x0409},    {0x0C0A, L"", 0x0409},
      {0x50407, L"DEU", 0x50407},  // the sort id is kept
  };
  for (const Case& c : cases) {
    // The LCID is printed in hex so that a failing case can be found in the table.
    EXPECT_STREQ(yxLanguageSuffix(c.lcid), c.suffix) << std::hex << c.lcid;
    EXPECT_EQ(yxNormalizeLocale(c.lcid), c.normalised) << std::hex << c.lcid;
  }
}

TEST_F(Locale, LocalizedFileNames) {
  qv::kfl::WideString out;
  // Passing -1 makes the call use the user locale. It writes the normalised LCID back: 0x0807 in,
  // 0x0407 out.
  LCID lcid = static_cast<LCID>(-1);
  win32sim::setUserLocale(0x0807);  // Swiss German
  EXPECT_EQ(yxLocalizedFileName(L"QvYaxRes.dll", nullptr, out, &lcid), S_OK);
  EXPECT_EQ(std::wstring(out.data()), L"QvYaxResDEU.dll");
  EXPECT_EQ(lcid, 0x0407u);
  lcid = 0x0411;
  // When a second name is given, it is used instead of the first, and the suffix goes before its
  // last extension: help.v2.chm becomes help.v2JPN.chm.
  EXPECT_EQ(yxLocalizedFileName(L"a.b.chm", L"help.v2.chm", out, &lcid), S_OK);
  EXPECT_EQ(std::wstring(out.data()), L"help.v2JPN.chm");
  lcid = 0x0807;  // not normalised
  // An LCID passed in that is not already normalised fails with E_FAIL, and out is left as the
  // unsuffixed base name.
  EXPECT_EQ(yxLocalizedFileName(L"QvYaxRes.dll", nullptr, out, &lcid), E_FAIL);
  EXPECT_EQ(std::wstring(out.data()), L"QvYaxRes.dll");
  lcid = 0x0C0A;  // Spanish: no suffix... but not normalised either
  EXPECT_EQ(yxLocalizedFileName(L"QvYaxRes.dll", nullptr, out, &lcid), E_FAIL);
  win32sim::setUserLocale(0x0C0A);
  std::int16_t language = 0;
  // With the user locale at 0x0C0A, the library is the unsuffixed base name, and the test expects
  // the language output to be 9.
  yxLocalizedResourceLibrary(out, &language);
  EXPECT_EQ(std::wstring(out.data()), L"QvYaxRes.dll");
  EXPECT_EQ(language, 9);
}

// Which library each explorer string and icon comes from, for a locale and the
// libraries installed; and which libraries are never asked.
TEST_F(Locale, ExplorerResourceTable) {
  struct Case {
    const char* what;
    LCID locale;
    std::vector<std::wstring> installed;   // each holds string 5 and icon 5 unless listed below
    std::vector<std::wstring> without5;    // installed without string and icon 5
    std::wstring from;                     // library the string came from ("" none)
    std::vector<std::wstring> neverAsked;  // libraries not looked into
  } cases[] = {
      {"German, only the shared library", 0x0407, {L"QvYaxRes.dll", L"YxYax.dll"}, {}, L"QvYaxRes.dll",
       {L"YxYax.dll"}},
      {"German library lacks the string", 0x0407, {L"QvYaxResDEU.dll", L"QvYaxRes.dll", L"YxYax.dll"},
       {L"QvYaxResDEU.dll"}, L"YxYax.dll", {L"QvYaxRes.dll"}},
      {"German library has it", 0x0407, {L"QvYaxResDEU.dll", L"QvYaxRes.dll", L"YxYax.dll"}, {},
       L"QvYaxResDEU.dll", {L"QvYaxRes.dll", L"YxYax.dll"}},
      {"English", 0x0409, {L"QvYaxRes.dll", L"YxYax.dll"}, {}, L"QvYaxRes.dll", {L"YxYax.dll"}},
      {"Spanish is English", 0x0C0A, {L"YxYax.dll"}, {}, L"YxYax.dll", {}},
      {"Japanese, nothing but the last library", 0x0411, {L"YxYax.dll"}, {}, L"YxYax.dll", {}},
      {"nothing installed", 0x0407, {}, {}, L"", {}},
  };
  for (const Case& c : cases) {
    // Each case runs twice, once for the string and once for the icon, from a fresh simulator and
    // framework state.
    for (bool icon : {false, true}) {
      win32sim::reset();
      yxResetRegistryForTests();
      win32sim::setUserLocale(c.locale);
      win32sim::installModule(L"", "/opt/explorer/explorer.exe");
      win32sim::addString(L"", 5, "the executable's string");
      win32sim::addIcon(L"", 5);
      for (const std::wstring& library : c.installed) {
        win32sim::installModule(library, "/opt/explorer/lib");
        bool lacks = std::find(c.without5.begin(), c.without5.end(), library) != c.without5.end();
        if (!lacks) {
          // Each library's string 5 is its own name, so the loaded text identifies the library it
          // came from.
          win32sim::addString(library, 5, std::string(library.begin(), library.end()));
          win32sim::addIcon(library, 5);
        }
      }
      std::wstring from;
      if (icon) {
        HICON handle = nullptr;
        // The negative id -5 reaches resource 5 of the installed libraries. E_NOTIMPL is expected
        // when no library has it.
        HRESULT hr = yxLoadResourceIcon(nullptr, -5, &handle);
        EXPECT_EQ(hr, c.from.empty() ? E_NOTIMPL : S_OK) << c.what;
        from = win32sim::iconModule(handle);
        if (handle != nullptr) {
          // The icon's library must still be loaded after the call, or the handle would refer to
          // unloaded data.
          EXPECT_TRUE(win32sim::iconModuleLoaded(handle)) << c.what;
        }
      } else {
        BSTR text = nullptr;
        EXPECT_EQ(yxLoadResourceString(-5, &text, nullptr), !c.from.empty()) << c.what;
        std::wstring got = textOf(text);
        SysFreeString(text);
        from = got;
      }
      EXPECT_EQ(from, c.from) << c.what << (icon ? " (icon)" : " (string)");
      // No lookup may touch the executable or any library the case lists as never asked. For
      // example, when the German library has the string, neither QvYaxRes.dll nor YxYax.dll is
      // looked into.
      for (const win32sim::LookupRecord& lookup : win32sim::lookupRecords()) {
        EXPECT_NE(lookup.module, L"") << c.what << ": the executable's table was read";
        for (const std::wstring& never : c.neverAsked) EXPECT_NE(lookup.module, never) << c.what;
      }
      for (const win32sim::LoadRecord& load : win32sim::loadRecords()) {
        // Every library load in every case must use exactly these two data-file flags.
        EXPECT_EQ(load.flags, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE) << c.what;
      }
      if (!icon) {
        // Strings leave no library loaded, unlike icons.
        EXPECT_EQ(win32sim::loadedModules(), 0) << c.what;
      }
    }
  }
  // The reset runs after the loop so that later tests do not inherit this test's modules or cached
  // state.
  win32sim::reset();
  yxResetRegistryForTests();
}

// Two loads of the same icon keep its library loaded once, not once per call.
TEST_F(Locale, AnIconStaysValidAfterTheCallBecauseItsLibraryStaysLoaded) {
  win32sim::installModule(L"QvYaxRes.dll", "/opt/explorer/QvYaxRes.dll");
  win32sim::addIcon(L"QvYaxRes.dll", 7);
  HICON first = nullptr;
  HICON second = nullptr;
  ASSERT_EQ(yxLoadResourceIcon(nullptr, -7, &first), S_OK);
  ASSERT_EQ(yxLoadResourceIcon(nullptr, -7, &second), S_OK);
  EXPECT_TRUE(win32sim::iconModuleLoaded(first));
  EXPECT_EQ(win32sim::loadedModules(), 1);  // kept once, not once per call
  // Clears the framework's cached state so the next test starts without this library.
  yxResetRegistryForTests();
}

// A string of 1023 characters comes back whole, and a 1500-character string is cut to 1023.
TEST_F(Locale, StringsOfOneThousandTwentyThreeCharactersAndCutAtThatLength) {
  win32sim::installModule(L"QvYaxRes.dll", "/x");
  win32sim::addString(L"QvYaxRes.dll", 1, std::string(1023, 'a'));
  win32sim::addString(L"QvYaxRes.dll", 2, std::string(1500, 'b'));
  BSTR text = nullptr;
  ASSERT_TRUE(yxLoadResourceString(-1, &text, nullptr));
  EXPECT_EQ(SysStringLen(text), 1023u);
  SysFreeString(text);
  ASSERT_TRUE(yxLoadResourceString(-2, &text, nullptr));
  EXPECT_EQ(SysStringLen(text), 1023u);
  SysFreeString(text);
}

TEST_F(Locale, OwnStringsComeFromTheResourceHandleOrTheCurrentProvider) {
  win32sim::installModule(L"qvkovauiu.yxx", "/opt/provider/qvkovauiu.yxx");
  win32sim::addString(L"qvkovauiu.yxx", 100, "Cable");
  // The byte \xE4 must come back as U+00E4, so the string is converted from CP1252 and not copied
  // byte by byte.
  win32sim::addString(L"qvkovauiu.yxx", 101, "Kabel \xE4");  // CP1252 a-umlaut
  HMODULE module = win32sim::moduleHandle(L"qvkovauiu.yxx");
  yxSetModuleHandles(module, module);
  BSTR text = nullptr;
  ASSERT_TRUE(yxLoadResourceString(100, &text, nullptr));
  EXPECT_EQ(textOf(text), L"Cable");
  SysFreeString(text);
  ASSERT_TRUE(yxLoadResourceString(101, &text, nullptr));
  EXPECT_EQ(textOf(text), L"Kabel \u00E4");
  SysFreeString(text);
  // A missing id gives false and leaves text null.
  EXPECT_FALSE(yxLoadResourceString(102, &text, nullptr));
  EXPECT_EQ(text, nullptr);

  auto* provider = newProvider();
  provider->overrides[100] = L"Overridden";
  // With no provider passed, the current provider's override for 100 wins over the module's
  // string.
  ASSERT_TRUE(yxLoadResourceString(100, &text, nullptr));  // through the current provider
  EXPECT_EQ(textOf(text), L"Overridden");
  SysFreeString(text);
  // Id 101 has no override, so it falls through to the module's string even with the provider
  // passed explicitly.
  ASSERT_TRUE(yxLoadResourceString(101, &text, provider));
  EXPECT_EQ(textOf(text), L"Kabel \u00E4");
  SysFreeString(text);
  // The two lookups through the provider count one fill call between them.
  EXPECT_EQ(provider->fillCalls, 1);
  providerInterface(provider)->Release();
}

}  // namespace
}  // namespace uitest
