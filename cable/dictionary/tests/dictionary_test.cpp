// The cable record dictionary, loaded the way the configuration database loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "cable/dictionary/yxs_dd_framework.h"
#include "sim/yxs/dd/yxsdd_control.h"

namespace {

using CountFn = int32_t (*)(int*);
using InfoFn = int32_t (*)(int, GUID*, uint32_t*, wchar_t*);
using AsComponentFn = int32_t (*)(void*);
using DictionaryFn = int32_t (*)(const tYxsDictionary**);
using VersionFn = const char* const* (*)();

// These values are written out separately from the library's own constants, so the test compares
// against the expected results rather than reading them back.
constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
constexpr GUID kCableClass = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
constexpr GUID kComponent = {0x72776181, 0xD3A3, 0x9008, {0xC2, 0x84, 0x15, 0x6F, 0x21, 0x95, 0xDD, 0x48}};

// The library is opened once for the whole suite with RTLD_NOW, so a symbol that fails to resolve
// makes dlopen fail up front and no test runs against a broken library.
class DictionaryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    handle_ = dlopen(DICTIONARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  template <class F>
  static F entry(const char* name) {
    // Gives NULL for a missing export, which is why each test asserts on the pointer before
    // calling it.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  static void* handle_;
};
void* DictionaryTest::handle_ = nullptr;

TEST_F(DictionaryTest, ComponentInfoCount) {
  auto count = entry<CountFn>("yxsGetComponentInfoCount");
  ASSERT_NE(count, nullptr);
  // Starts at 7 so the assertion proves the call actually wrote 1.
  int n = 7;
  EXPECT_EQ(count(&n), kOk);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(count(nullptr), kFail);
}

TEST_F(DictionaryTest, ComponentInfo) {
  auto info = entry<InfoFn>("yxsGetComponentInfo");
  ASSERT_NE(info, nullptr);
  const std::wstring expected = L"-i{534F42D1-D94C-394B-2203-BE3A94D12CC9}:1363300178,";
  ASSERT_EQ(expected.size(), 52u);
  struct Case {
    size_t spaces;
    bool overwritten;
  };
  // The text buffer's size is known to the export only from the text it already holds: 60 and 52
  // spaces are long enough to take the 52-character text, while 51 and 0 are not and must stay as
  // they were.
  for (Case c : {Case{60, true}, Case{52, true}, Case{51, false}, Case{0, false}}) {
    // One extra slot holds the terminator that wcslen stops at.
    std::vector<wchar_t> text(c.spaces + 1, L' ');
    text[c.spaces] = L'\0';
    GUID component{};
    uint32_t version = 0;
    EXPECT_EQ(info(0, &component, &version, text.data()), kOk);
    EXPECT_EQ(std::memcmp(&component, &kComponent, sizeof(GUID)), 0);
    EXPECT_EQ(version, 0x1260C000u);
    std::wstring got(text.data());
    if (c.overwritten) {
      EXPECT_EQ(got, expected) << c.spaces;
    } else {
      // A text too short to take the component text must come back unchanged, not cut off.
      EXPECT_EQ(got, std::wstring(c.spaces, L' ')) << c.spaces;
    }
  }
  GUID component{};
  uint32_t version = 0;
  // A NULL text pointer is allowed and still gives the GUID and version.
  EXPECT_EQ(info(0, &component, &version, nullptr), kOk);
  // Index 1 (and NULL pointers) fail and write nothing.
  GUID untouched = {1, 2, 3, {4}};
  component = untouched;
  version = 77;
  EXPECT_EQ(info(1, &component, &version, nullptr), kFail);
  EXPECT_EQ(std::memcmp(&component, &untouched, sizeof(GUID)), 0);
  EXPECT_EQ(version, 77u);
  EXPECT_EQ(info(0, nullptr, &version, nullptr), kFail);
  EXPECT_EQ(info(0, &component, nullptr, nullptr), kFail);
}

TEST_F(DictionaryTest, ComponentRecordFillsOnlyItsFields) {
  auto asComponent = entry<AsComponentFn>("yxsGetAsComponent");
  ASSERT_NE(asComponent, nullptr);
  // Four bytes beyond the 100-byte record and all filled with 0xAA, so the comparison also catches
  // writes into the gaps (bytes 4–7, 48–55, 60–63 and 84–87) and past the end.
  unsigned char record[104];
  std::memset(record, 0xAA, sizeof record);
  EXPECT_EQ(asComponent(record), kOk);
  unsigned char expected[104];
  std::memset(expected, 0xAA, sizeof expected);
  auto put = [&](size_t at, const void* v, size_t n) { std::memcpy(expected + at, v, n); };
  uint32_t two = 2, version = 0x1260C000, zero32 = 0, all = 0xFFFFFFFF;
  uint64_t zero64 = 0;
  put(0, &two, 4);
  put(8, &zero64, 8);
  put(16, &kComponent, 16);
  put(32, &zero64, 8);
  put(40, &zero64, 8);
  put(56, &version, 4);
  put(64, &zero64, 8);
  put(72, &zero64, 8);
  put(80, &zero32, 4);
  put(88, &zero64, 8);
  put(96, &all, 4);
  EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
  EXPECT_EQ(asComponent(nullptr), kPointer);
}

TEST_F(DictionaryTest, DictionaryRecordAndClassRecord) {
  auto dictionary = entry<DictionaryFn>("yxsGetDictionary");
  ASSERT_NE(dictionary, nullptr);
  const tYxsDictionary* dict = nullptr;
  ASSERT_EQ(dictionary(&dict), kOk);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(std::memcmp(dict->component, &kComponent, sizeof(GUID)), 0);
  ASSERT_NE(dict->classes[0], nullptr);
  EXPECT_EQ(dict->classes[1], nullptr);
  const tYxsClassData* cls = dict->classes[0];
  EXPECT_EQ(std::memcmp(cls->classGuid, &kCableClass, sizeof(GUID)), 0);
  EXPECT_EQ(cls->classId, 0x51424F52u);
  // Compared by address: the library's class record must point at the same
  // CYxConfigured::ClassData that the framework exports.
  EXPECT_EQ(cls->parent, &CYxConfigured::ClassData);
  ASSERT_NE(cls->initializeClass, nullptr);
  ASSERT_NE(cls->initializeInstance, nullptr);
  EXPECT_EQ(dictionary(nullptr), kPointer);
}

TEST_F(DictionaryTest, MetaClassAndMemberChain) {
  const tYxsDictionary* dict = nullptr;
  entry<DictionaryFn>("yxsGetDictionary")(&dict);
  // Calling initializeClass here registers the meta class and sets FMembers the way the database
  // would, before the lookup by class id.
  dict->classes[0]->initializeClass();
  CNeoMetaClassBase* meta = CNeoMetaClassBase::Find(0x51424F52);
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta->getClassName(), "CQVKOVAKOVACable");
  EXPECT_STREQ(meta->getDisplayName(), "KOVA Cable");
  EXPECT_EQ(meta->getKind(), 20);
  // An empty per-object callback, no database, the flag false.
  ASSERT_NE(meta->getPerObjectCallback(), nullptr);
  // The callback is empty, so calling it with NULL must simply return.
  meta->getPerObjectCallback()(nullptr);
  EXPECT_EQ(meta->getDatabase(), nullptr);
  EXPECT_FALSE(meta->getFlag());
  struct Expected {
    uint32_t id;
    uint16_t type;
    long offset;
    const char* name;
  };
  // The class's two members come first, then the three the configured-item base adds; the two
  // reference arrays have offset -1.
  const Expected chain[] = {{0xB8C0001E, 0xB8C0, 128, "cableName"},
                            {0x58C0001F, 0x58C0, 160, "lineReservation"},
                            {CYxConfigured::kItemNameMember, 0xB8C0, 96, "name"},
                            {CYxConfigured::kChildrenMember, 0xEEC0, -1, "children"},
                            {CYxConfigured::kParentsMember, 0xEEC0, -1, "parents"}};
  CNeoMember* m = meta->getMembers();
  for (const Expected& e : chain) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getID(), e.id);
    EXPECT_EQ(m->getDataType(), e.type);
    EXPECT_EQ(m->getOffset(), e.offset);
    EXPECT_STREQ(m->getName(), e.name);
    m = m->getNext();
  }
  // Five descriptors and then the end: no member is repeated or left over.
  EXPECT_EQ(m, nullptr);
  // The class's own two descriptors carry the flags 1, 0, 0.
  CNeoMember* own = meta->getMembers();
  // Only the first two descriptors belong to the cable class; the base's members are not checked
  // here.
  for (int i = 0; i < 2; ++i, own = own->getNext()) {
    EXPECT_TRUE(own->getFlag(0)) << own->getName();
    EXPECT_FALSE(own->getFlag(1)) << own->getName();
    EXPECT_FALSE(own->getFlag(2)) << own->getName();
  }
}

TEST_F(DictionaryTest, ANewCable) {
  const tYxsDictionary* dict = nullptr;
  entry<DictionaryFn>("yxsGetDictionary")(&dict);
  const tYxsClassData* cls = dict->classes[0];
  cls->initializeClass();
  CNeoMetaClassBase* meta = CNeoMetaClassBase::Find(0x51424F52);
  ASSERT_NE(meta, nullptr);
  long before = yxsddSim_liveObjects();
  {
    CNeoSwizzler swizzler;
    meta->getNewFunction()(swizzler);
    CNeoPersist* object = swizzler.getObject();
    ASSERT_NE(object, nullptr);
    // Fill the name with something so that initialisation visibly empties it.
    auto* blob = reinterpret_cast<ENeoBlob*>(reinterpret_cast<char*>(object) + 128);
    // Puts data into the name and the reservation first, so the test can see that
    // initializeInstance clears them.
    blob->setBlob(L"xx", 2 * sizeof(wchar_t));
    uint64_t junk = 0xFFFF;
    std::memcpy(reinterpret_cast<char*>(object) + 160, &junk, 8);
    EXPECT_EQ(cls->initializeInstance(object, 0, 0, nullptr), 0);
    EXPECT_EQ(blob->getLength(), 0u);
    uint64_t reservation = 1;
    std::memcpy(&reservation, reinterpret_cast<char*>(object) + 160, 8);
    EXPECT_EQ(reservation, 0u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(object) + 64, &kCableClass, sizeof(GUID)), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(object) + 80, &CYxConfigured::ID, sizeof(GUID)), 0);
    // getClassID is the third slot, after the destructor pair.
    using GetClassId = long (*)(const void*);
    // Reads the vtable directly: slots 0 and 1 hold the destructor pair, 2 is getClassID, 3 to 6
    // are the framework's four defaults, and 7 is getMembers.
    void** table = *reinterpret_cast<void***>(object);
    EXPECT_EQ(reinterpret_cast<GetClassId>(table[2])(object), 0x51424F52);
    // getMembers is the last slot, after the framework's four operations.
    using GetMembers = CNeoMember* (*)(const void*);
    EXPECT_EQ(reinterpret_cast<GetMembers>(table[7])(object), meta->getMembers());
    // The slots between keep the framework's defaults.
    EXPECT_EQ(reinterpret_cast<GetClassId>(table[3])(object), 1);  // getVersion
    EXPECT_EQ(object->getClassID(), 0x51424F52);
    EXPECT_EQ(object->getMembers(), meta->getMembers());
    EXPECT_EQ(yxsddSim_liveObjects(), before + 1);
  }
  // Once the swizzler goes out of scope it deletes the cable, so the count is back to what it was
  // before.
  EXPECT_EQ(yxsddSim_liveObjects(), before);
}

TEST_F(DictionaryTest, VersionStrings) {
  auto version = entry<VersionFn>("nQVVersion_QVKOVADD_getVersionStringArray");
  ASSERT_NE(version, nullptr);
  const char* const* table = version();
  const char* keys[] = {"CompanyName", "LegalCopyright", "ProductName", "OriginalFilename", "FileDescription",
                        "ProductVersion", "FileVersion", "InternalName", "Comments"};
  // Nine entries, each starting with its key in a fixed order, followed by a NULL terminator.
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(table[i], nullptr);
    std::string expectedPrefix = std::string("nQVVersion_") + keys[i] + "=";
    EXPECT_EQ(std::string(table[i]).compare(0, expectedPrefix.size(), expectedPrefix), 0) << table[i];
  }
  EXPECT_EQ(table[9], nullptr);
  EXPECT_STREQ(table[2], "nQVVersion_ProductName=QVKOVADD");
  EXPECT_STREQ(table[3], "nQVVersion_OriginalFilename=libqvkovadd.so");
  EXPECT_STREQ(table[4], "nQVVersion_FileDescription=QV KOVA Data Dictionary");
  EXPECT_STREQ(table[5], "nQVVersion_ProductVersion=18.6.0f0");
}

}  // namespace
