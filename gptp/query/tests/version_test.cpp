// The version texts of both libraries are found in their files by searching for
// the prefix, without loading them.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Reads the whole file as raw bytes, even when it is not a valid shared object. A missing or
// unreadable file gives no texts, so the count check below fails for it.
std::vector<std::string> versionTexts(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> texts;
  const std::string prefix = "nQVVersion_";
  // Each search restarts one byte past the last hit, so every occurrence of the prefix is found,
  // including ones that overlap.
  for (size_t at = bytes.find(prefix); at != std::string::npos; at = bytes.find(prefix, at + 1)) {
    // Building from a char pointer stops at the first NUL, so each entry runs from the prefix to
    // its terminator. A prefix near the end of the file stops at the NUL that c_str adds.
    texts.emplace_back(bytes.c_str() + at);
  }
  return texts;
}

// One shared library to check: where it is, its six fixed texts, and what its Comments text must
// contain.
struct LibraryCase {
  const char* path;
  std::vector<std::string> expected;  // the texts fixed for the library
  const char* component;              // first item of the Comments configuration
};

TEST(VersionStrings, FoundInTheLibraryFiles) {
  const LibraryCase cases[] = {
      {QVTRGPTP_API_PATH,
       {"nQVVersion_ProductName=QVTRGPTP_API",
        "nQVVersion_OriginalFilename=libqvtrgptp_api.so.18.1.0",
        "nQVVersion_FileDescription=IEEE 802.1AS-2011 QV-Chronel Time Reference API Library",
        "nQVVersion_ProductVersion=18.1.0f0", "nQVVersion_FileVersion=18.1.0f0",
        "nQVVersion_InternalName=QVTRGPTP_API 18.1.0f0"},
       "qvtrgptp_api/"},
      {QVTRGPTP_WRAPPER_PATH,
       {"nQVVersion_ProductName=QVTRGPTP_APIVTWRAPPER",
        "nQVVersion_OriginalFilename=libqvtrgptp_apiVtWrapper.so.18.1.0",
        "nQVVersion_FileDescription=IEEE 802.1AS-2011 QV-Chronel Time Reference API Vantrel "
        "Wrapper Library",
        "nQVVersion_ProductVersion=18.1.0f0", "nQVVersion_FileVersion=18.1.0f0",
        "nQVVersion_InternalName=QVTRGPTP_APIVTWRAPPER 18.1.0f0"},
       "qvtrgptp_apiVtWrapper/"},
  };
  // Nine texts are expected per library: the six fixed ones plus CompanyName, LegalCopyright and
  // Comments, whose values are checked only in part.
  for (const auto& c : cases) {
    const auto texts = versionTexts(c.path);
    // The linker decides where each text lies: look them up in any order.
    ASSERT_EQ(texts.size(), 9u) << c.path;
    const auto has = [&texts](const std::string& wanted) {
      return std::find(texts.begin(), texts.end(), wanted) != texts.end();
    };
    const auto withPrefix = [&texts](const std::string& prefix) {
      for (const auto& t : texts) {
        // rfind with position 0 can only match at the start, so this is a starts-with test. The
        // first such text is returned, or an empty string when none matches.
        if (t.rfind(prefix, 0) == 0) return t;
      }
      return std::string();
    };
    for (const auto& wanted : c.expected) EXPECT_TRUE(has(wanted)) << wanted;
    EXPECT_NE(withPrefix("nQVVersion_CompanyName="), "");
    EXPECT_NE(withPrefix("nQVVersion_LegalCopyright="), "");
    // With no Comments text, withPrefix gives an empty string. find then returns npos and the
    // check fails.
    EXPECT_NE(withPrefix("nQVVersion_Comments=").find(c.component), std::string::npos);
  }
}

}  // namespace
