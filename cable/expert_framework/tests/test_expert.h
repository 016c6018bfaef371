// A small expert for the framework's tests, with controls: its construction can be
// made to fail a number of times, it serves a configurable list of resources as
// dynamic property bags, records the locales it is given, and throws chosen kinds
// of exceptions for chosen resource names.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "cable/expert_framework/expert.h"
#include "cable/expert_framework/property_bag.h"

namespace halvex::testing {

// {1E000E9F-6521-40A2-864D-43050FDE8C95}
inline constexpr GUID kTestExpertGuid = {0x1E000E9F, 0x6521, 0x40A2,
                                         {0x86, 0x4D, 0x43, 0x05, 0x0F, 0xDE, 0x8C, 0x95}};

// Tag of the test bags that refreshPropertyBag always sets (besides the name).
inline constexpr unsigned int kTestVendorTag = 0x1004000;
// A tag no test bag holds.
inline constexpr unsigned int kAbsentTag = 0x7777777;

// Resource names that make an operation throw (getPropertyBag, refreshPropertyBag,
// renameResource, deleteResource, listResourceTags):
//   "throw:int:<hex>"  the int of that value      "throw:runtime"  std::runtime_error
//   "throw:badalloc"   std::bad_alloc              "throw:double"   a double
//   "throw:qverr"      qverr::Exception -229958 (the expert describes it: 0x80040375,
//                      with the text "described")
//   "throw:validation" ValidationValueException (0x8004037F)

class TestExpertInfo : public ExpertInfo {
 public:
  void getExpertGuid(GUID& out) override { out = kTestExpertGuid; }
  std::wstring getDisplayName() override { return L"Test Expert"; }
  std::wstring getVersion() override { return L"1.0"; }
};

// Process-wide controls of the test expert (tests reset them in SetUp).
struct TestExpertControl {
  static void reset();
  static void setNames(const std::vector<std::wstring>& names);
  static std::vector<std::wstring> names();
  static std::vector<int> locales();
  static std::vector<std::chrono::steady_clock::time_point> attempts();
  // The calls of setLocale ("setLocale <lcid>") and listResourceNames
  // ("listResourceNames") that reached a test expert, in order.
  static std::vector<std::wstring> calls();

  static std::atomic<int> failuresLeft;      // construction throws while above 0
  static std::atomic<int> live;              // experts alive
  static std::atomic<bool> throwOnSetLocale; // setLocale throws std::runtime_error
};

class TestExpert : public Expert {
 public:
  explicit TestExpert(NotificationHandler* handler);
  ~TestExpert() override;

  void getExpertGuid(GUID& out) override { info_.getExpertGuid(out); }
  std::wstring getDisplayName() override { return info_.getDisplayName(); }
  std::wstring getVersion() override { return info_.getVersion(); }

  void listResourceNames(NameList& names) override;
  void getAllPropertyBags(BagList& bags) override;
  PropertyBagHandle getPropertyBag(const std::wstring& name) override;
  PropertyBagHandle refreshPropertyBag(const std::wstring& name, const std::vector<unsigned int>& tags,
                                       bool flag) override;
  void setLocale(int lcid) override;
  // "taken" as new name moves the first other resource out of the way.
  void renameResource(const std::wstring& name, const std::wstring& newName, int flags,
                      std::wstring& otherName) override;
  // Accepts the bag's modified tags; a bag holding kAbsentTag is rejected.
  void validateResource(const std::wstring& name, const PropertyBagHandle& bag, TagSet& tags,
                        std::wstring& text) override;
  // Sets the flag and the text "saved".
  void saveResource(const std::wstring& name, const PropertyBagHandle& bag, bool& flag,
                    std::wstring& text) override;
  // A known resource has the tags {1, 2, 3}; "empty:" names have none.
  void listResourceTags(const std::wstring& name, TagSet& tags) override;
  // Accepts every tag of the bag, with the text "checked".
  void validateNewResource(const PropertyBagHandle& bag, TagSet& tags, std::wstring& text) override;
  // A new bag named by the given bag's 0x101D000, with the text "created".
  PropertyBagHandle createResource(const PropertyBagHandle& bag, std::wstring& text) override;
  // Sets the flag and the text "deleted".
  void deleteResource(const std::wstring& name, int mode, bool& flag, std::wstring& text) override;
  void getSettableTags(const std::wstring& name, TagSet& tags) override;
  // Returns the names {"imported-1", "imported-2"}, the count 2 and the text "imported".
  void importResources(PropertyBagHandle bag, std::wstring& text, NameList& names, int& count) override;
  // Knows qverr::Exception: 0x80040375 with the text "described".
  HRESULT describeCurrentException(std::wstring* text) override;

  // A dynamic bag holding the name under 0x101D000 and "Vendor" under 0x1004000.
  static PropertyBagHandle makeBag(const std::wstring& name);

 private:
  void requireKnown(const std::wstring& name);
  TestExpertInfo info_;
};

}  // namespace halvex::testing
