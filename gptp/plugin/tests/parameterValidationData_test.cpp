// The parameter-validation document and the plug-in's identity.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gptp/plugin/trGptp.h"

namespace {

// Shared by the tests of this file; tests that check allocCalls reset it first, and lastAllocSize
// holds only the latest request.
int allocCalls = 0;
size_t lastAllocSize = 0;
// Handed to the plug-in as its allocator: realloc with a null old pointer allocates afresh, and
// every call is counted.
void* countingRealloc(void* old, size_t size) {
  ++allocCalls;
  lastAllocSize = size;
  return std::realloc(old, size);
}
// Never succeeds, but still counts the attempt, so the allocator-failure path can be driven.
void* failingAlloc(void*, size_t) {
  ++allocCalls;
  return nullptr;
}

// Range and default hold the compact JSON text that dump() produces, since the parse test compares
// dump() output with them.
struct tOption {
  const char* name;
  const char* dataType;
  const char* range;
  const char* defaultValue;
  bool hidden;
};

// Order matters: both the layout builder and the ordered parse test walk this table by index
// against the stored document.
const std::vector<tOption> kOptions = {
    {"neighborPropDelayThreshold", "int64", R"(["0","9223372036854775807"])", R"("800")", false},
    {"logAnnounceInterval", "int", "[-128,127]", "0", false},
    {"logSyncInterval", "int", "[-128,127]", "-3", false},
    {"priority1", "int", "[0,254]", "246", false},
    {"priority2", "int", "[0,255]", "247", false},
    {"automotiveForceAsCapable", "bool", "[true,false]", "false", true},
    {"automotiveNegotiateSyncRate", "bool", "[true,false]", "false", true},
    {"automotiveProfileEnabled", "bool", "[true,false]", "false", true},
    {"automotiveStationStatesEnabled", "bool", "[true,false]", "false", true},
    {"automotiveTransmitAnnounce", "bool", "[true,false]", "true", true},
    {"testModeEnabled", "bool", "[true,false]", "false", true},
    {"staticPortState", "string", R"(["off","master","slave"])", R"("off")", true},
};

std::string fetchDocument() {
  char* text = nullptr;
  qverr::Status status = qverr::Status::empty();
  // Starting from a null buffer, the plug-in's single allocation is realloc(nullptr, n).
  qvkzmtr_getParameterValidationData(&countingRealloc, &text, &status);
  EXPECT_EQ(status._code, 0);
  // A null result becomes an empty string, so later checks fail instead of dereferencing null.
  std::string copy = text != nullptr ? text : "";
  std::free(text);
  qverr::Status::clear(&status);
  return copy;
}

TEST(ParameterValidationData, IsTheStoredDocumentByteForByte) {
  allocCalls = 0;
  std::string doc = fetchDocument();
  // One allocation for the whole document: 1640 text bytes plus the terminator.
  EXPECT_EQ(allocCalls, 1);
  EXPECT_EQ(lastAllocSize, 1641u) << "the text and its NUL";
  EXPECT_EQ(doc.size(), 1640u);
  // 74 line feeds: 1 after "{", 6 for each of the 12 options (72), and 1 after "}".
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 74);
  EXPECT_EQ(doc.substr(0, 2), "{\n");
  EXPECT_EQ(doc.substr(doc.size() - 2), "}\n");
  // Pins one option's exact indentation and the space after the range comma, which parsing cannot
  // see.
  EXPECT_NE(doc.find("   \"priority1\": {\n      \"dataType\": \"int\",\n      \"range\": [0, 254],\n"
                     "      \"default\": 246,\n      \"hidden\": false\n   },\n"),
            std::string::npos);
  EXPECT_NE(doc.find("      \"range\": [-128, 127],\n"), std::string::npos);
}

// The stored layout, built from the option table: "{", six lines per option
// (3-space name line, four 6-space member lines, "   }" with a comma except
// after the last), "}"; a colon and a comma inside a line are followed by a
// space; every line ends with a line feed.
std::string expectedDocument() {
  // Every comma gets a space after it, including those between quoted strings: ["off","master"]
  // becomes ["off", "master"]; no string in the table contains a comma of its own.
  auto spaced = [](std::string compact) {
    std::string out;
    for (char c : compact) {
      out += c;
      if (c == ',') out += ' ';
    }
    return out;
  };
  std::string doc = "{\n";
  for (size_t i = 0; i < kOptions.size(); ++i) {
    const tOption& o = kOptions[i];
    doc += std::string("   \"") + o.name + "\": {\n";
    doc += std::string("      \"dataType\": \"") + o.dataType + "\",\n";
    doc += "      \"range\": " + spaced(o.range) + ",\n";
    doc += std::string("      \"default\": ") + o.defaultValue + ",\n";
    doc += std::string("      \"hidden\": ") + (o.hidden ? "true" : "false") + "\n";
    // A comma after each closing brace except the last, as JSON requires.
    doc += i + 1 < kOptions.size() ? "   },\n" : "   }\n";
  }
  doc += "}\n";
  return doc;
}

TEST(ParameterValidationData, EqualsTheLayoutBuiltFromTheOptionTable) {
  const std::string want = expectedDocument();
  // The builder is checked against the known size first, so an error in the table shows as a size
  // failure here.
  ASSERT_EQ(want.size(), 1640u);
  EXPECT_EQ(fetchDocument(), want);
}

TEST(ParameterValidationData, ParsesAsTheTwelveOptionsInOrder) {
  // ordered_json keeps members in document order, which the index walk and the key-order check
  // rely on.
  auto doc = nlohmann::ordered_json::parse(fetchDocument());
  ASSERT_TRUE(doc.is_object());
  ASSERT_EQ(doc.size(), kOptions.size());
  size_t i = 0;
  for (const auto& [name, option] : doc.items()) {
    SCOPED_TRACE(name);
    const tOption& want = kOptions[i++];
    EXPECT_EQ(name, want.name);
    std::vector<std::string> keys;
    for (const auto& [key, value] : option.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"dataType", "range", "default", "hidden"}));
    EXPECT_EQ(option["dataType"], want.dataType);
    // dump() prints compact JSON, so it matches the table's text without spaces, e.g. [-128,127].
    EXPECT_EQ(option["range"].dump(), want.range);
    EXPECT_EQ(option["default"].dump(), want.defaultValue);
    EXPECT_EQ(option["hidden"].get<bool>(), want.hidden);
  }
}

TEST(ParameterValidationData, GrowsTheCallersBuffer) {
  // The 4-byte buffer is passed as realloc's old pointer and grown to the document's size; freeing
  // the result releases the single block.
  char* text = static_cast<char*>(std::malloc(4));
  std::strcpy(text, "old");
  qverr::Status status = qverr::Status::empty();
  qvkzmtr_getParameterValidationData(&countingRealloc, &text, &status);
  EXPECT_EQ(status._code, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), 1640u);
  std::free(text);
}

TEST(ParameterValidationData, AllocatorFailureIsOutOfMemory) {
  char* text = nullptr;
  qverr::Status status = qverr::Status::empty();
  qvkzmtr_getParameterValidationData(&failingAlloc, &text, &status);
  // An allocator that returns null must produce this code and leave the caller's pointer null.
  EXPECT_EQ(status._code, -52000);
  EXPECT_EQ(text, nullptr);
  qverr::Status::clear(&status);
}

TEST(ParameterValidationData, ErrorOnEntryLeavesEverythingUntouched) {
  char marker = 'x';
  char* text = &marker;
  qverr::Status status = qverr::Status::empty();
  // A negative code already set on entry: the call must not allocate, touch the buffer or
  // overwrite the status.
  status._code = -7;
  allocCalls = 0;
  qvkzmtr_getParameterValidationData(&countingRealloc, &text, &status);
  EXPECT_EQ(allocCalls, 0);
  EXPECT_EQ(text, &marker);
  EXPECT_EQ(status._code, -7);
  // No JSON was attached, so the status needs no clearing.
  EXPECT_EQ(status._json, nullptr);
}

TEST(PluginIdentity, ApiVersionIsTwo) { EXPECT_EQ(qvkzmtr_getAPIVersion(), 2); }

TEST(PluginIdentity, NameFillsExactlyEighteenBytes) {
  char buffer[24];
  // The '#' fill shows how far the plug-in wrote: the name has 17 characters, so byte 17 is its
  // terminator and byte 18 must stay untouched.
  std::memset(buffer, '#', sizeof buffer);
  qvkzmtr_getName(buffer);
  EXPECT_STREQ(buffer, "IEEE 802.1AS-2011");
  EXPECT_EQ(buffer[17], '\0');
  EXPECT_EQ(buffer[18], '#');
}

}  // namespace
