// The five version-string tables: order and form of the texts, the values of each
// library, internal versus exported functions, and texts readable from the file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>

namespace {

// One library under test, with the values its table must hold; exportsTable is true only for the
// row whose library also exports its table by C name.
struct Library {
  const char* path;
  const char* component;
  const char* productName;
  const char* originalFilename;
  const char* fileDescription;
  const char* version;
  bool exportsTable;
};

// The path is what SetUp hands to dlopen, and the other fields must match that library's table
// source text for text.
const Library kLibraries[] = {
    {QV_VERSION_LIB_qvckovau, "qvckovau", "QVCKOVA", "libqvckovau.so.18.6.0", "QV KOVA Cable SDK",
     "18.6.0f1", false},
    {QV_VERSION_LIB_qvpkovau, "qvpkovau", "QVPKOVA", "libqvpkovau.so.18.6.0",
     "QV KOVA Pal Device SDK", "18.6.0f1", false},
    {QV_VERSION_LIB_qvtrgptp_api, "qvtrgptp_api", "QVTRGPTP_API", "libqvtrgptp_api.so.18.1.0",
     "IEEE 802.1AS-2011 QV-Chronel Time Reference API Library", "18.1.0f0", false},
    {QV_VERSION_LIB_qvtrgptp_apivtwrapper, "qvtrgptp_apiVtWrapper", "QVTRGPTP_APIVTWRAPPER",
     "libqvtrgptp_apiVtWrapper.so.18.1.0",
     "IEEE 802.1AS-2011 QV-Chronel Time Reference API Vantrel Wrapper Library", "18.1.0f0", false},
    {QV_VERSION_LIB_qvkovadd, "qvkovadd", "QVKOVADD", "libqvkovadd.so", "QV KOVA Data Dictionary",
     "18.6.0f0", true},
};

// Key names in table order: kKeys[i] is the key that table_[i] must start with after
// "nQVVersion_".
const char* const kKeys[] = {"CompanyName",      "LegalCopyright",  "ProductName",
                             "OriginalFilename", "FileDescription", "ProductVersion",
                             "FileVersion",      "InternalName",    "Comments"};

using Table = const char* const* (*)();

// Each instance opens its library with RTLD_LOCAL, so the internal getVersionStringArray of one
// library is not offered to libraries loaded later, and reads its table through
// qvVersionTestTable.
class VersionTableTest : public ::testing::TestWithParam<Library> {
 protected:
  void SetUp() override {
    handle_ = dlopen(GetParam().path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    auto access = reinterpret_cast<Table>(dlsym(handle_, "qvVersionTestTable"));
    ASSERT_NE(access, nullptr);
    table_ = access();
    ASSERT_NE(table_, nullptr);
  }
  // A failed ASSERT in SetUp can leave handle_ null, so it is closed only when set.
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  void* handle_ = nullptr;
  const char* const* table_ = nullptr;
};

// rfind(prefix, 0) matches only at the start of the text, and a single '=' means the value itself
// holds no '='.
TEST_P(VersionTableTest, NineTextsInKeyOrderThenNull) {
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(table_[i], nullptr) << i;
    std::string text = table_[i];
    std::string prefix = std::string("nQVVersion_") + kKeys[i] + "=";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 1) << text;
  }
  EXPECT_EQ(table_[9], nullptr);
}

TEST_P(VersionTableTest, ValuesOfTheLibrary) {
  const Library& lib = GetParam();
  // The value is everything after the first '='; the previous test checks that each text has
  // exactly one.
  auto value = [&](int i) { return std::string(std::strchr(table_[i], '=') + 1); };
  EXPECT_FALSE(value(0).empty());
  EXPECT_FALSE(value(1).empty());
  EXPECT_EQ(value(2), lib.productName);
  EXPECT_EQ(value(3), lib.originalFilename);
  EXPECT_EQ(value(4), lib.fileDescription);
  EXPECT_EQ(value(5), lib.version);
  EXPECT_EQ(value(6), lib.version);
  // InternalName is the product name, a space and the version, e.g. "QVCKOVA 18.6.0f1" for the
  // cable SDK row.
  EXPECT_EQ(value(7), std::string(lib.productName) + " " + lib.version);
  // Comments must be the build date and time, ", ", then this component followed by the linux,
  // x86_64, gcc-with-digits and release parts.
  std::regex comments(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}, )" + std::string(lib.component) +
                      R"(/linux/x86_64/gcc\d+/release)");
  EXPECT_TRUE(std::regex_match(value(8), comments)) << value(8);
}

TEST_P(VersionTableTest, OnlyTheDictionaryExportsItsFunction) {
  const Library& lib = GetParam();
  // The internal function must be found under neither its mangled nor its plain name.
  EXPECT_EQ(dlsym(handle_, "_Z21getVersionStringArrayv"), nullptr);
  EXPECT_EQ(dlsym(handle_, "getVersionStringArray"), nullptr);
  auto exported =
      reinterpret_cast<Table>(dlsym(handle_, "nQVVersion_QVKOVADD_getVersionStringArray"));
  if (lib.exportsTable) {
    ASSERT_NE(exported, nullptr);
    // The export must hand back the very array the internal function returns, not a copy.
    EXPECT_EQ(exported(), table_);
  } else {
    EXPECT_EQ(exported, nullptr);
  }
}

TEST_P(VersionTableTest, TextsAreFoundInTheFileWithoutLoadingIt) {
  std::ifstream file(GetParam().path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  for (int i = 0; i < 9; ++i) {
    std::string text(table_[i]);
    // Without the NUL, a longer text that merely starts with this one would also match.
    text.push_back('\0');  // a whole NUL-terminated text, as a search for the prefix finds it
    EXPECT_NE(bytes.find(text), std::string::npos) << table_[i];
  }
}

// Each instance is named after its library's component.
INSTANTIATE_TEST_SUITE_P(Libraries, VersionTableTest, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library>& info) {
                           return std::string(info.param.component);
                         });

}  // namespace
