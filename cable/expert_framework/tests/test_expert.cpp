// The test expert.
#include "cable/expert_framework/tests/test_expert.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "support/core/status.h"

namespace halvex::testing {

namespace {

// Guards the four vectors below, which all TestExpert instances and the reading test threads share
// through TestExpertControl.
std::mutex controlMutex;
std::vector<std::wstring> configuredNames;
std::vector<int> seenLocales;
std::vector<std::chrono::steady_clock::time_point> attemptTimes;
std::vector<std::wstring> callLog;

// Names with reserved prefixes make the expert throw a chosen exception type; "throw:int:"
// followed by hex digits throws that value as an int, so "throw:int:1f" throws 31, and any other
// name returns normally.
void throwIfAsked(const std::wstring& name) {
  if (name.rfind(L"throw:int:", 0) == 0) {
    throw static_cast<int>(std::stoul(name.substr(10), nullptr, 16));
  }
  if (name == L"throw:runtime") throw std::runtime_error("runtime");
  if (name == L"throw:badalloc") throw std::bad_alloc();
  if (name == L"throw:double") throw 1.5;
  if (name == L"throw:validation") throw ValidationValueException(HALVEX_HERE);
  if (name == L"throw:qverr") {
    // The status is cleared after the exception is built from it; describeCurrentException later
    // maps this code to kHrItemNotExist.
    qverr::Status status = qverr::Status::empty();
    qverr::setError(&status, -229958, __FILE__, __LINE__, QV_COMPONENT_NAME);
    qverr::Exception e(&status);
    qverr::Status::clear(&status);
    throw e;
  }
}

}  // namespace

// Atomics, read and changed without controlMutex, including from the retry thread.
std::atomic<int> TestExpertControl::failuresLeft{0};
std::atomic<int> TestExpertControl::live{0};
std::atomic<bool> TestExpertControl::throwOnSetLocale{false};

// live is left as it is, so experts still alive from an earlier test stay visible in the count.
void TestExpertControl::reset() {
  std::lock_guard<std::mutex> lock(controlMutex);
  configuredNames.clear();
  seenLocales.clear();
  attemptTimes.clear();
  callLog.clear();
  failuresLeft = 0;
  throwOnSetLocale = false;
}

void TestExpertControl::setNames(const std::vector<std::wstring>& names) {
  std::lock_guard<std::mutex> lock(controlMutex);
  configuredNames = names;
}

// The accessors return copies taken under the lock, so callers can iterate them without holding
// it.
std::vector<std::wstring> TestExpertControl::names() {
  std::lock_guard<std::mutex> lock(controlMutex);
  return configuredNames;
}

std::vector<int> TestExpertControl::locales() {
  std::lock_guard<std::mutex> lock(controlMutex);
  return seenLocales;
}

std::vector<std::chrono::steady_clock::time_point> TestExpertControl::attempts() {
  std::lock_guard<std::mutex> lock(controlMutex);
  return attemptTimes;
}

std::vector<std::wstring> TestExpertControl::calls() {
  std::lock_guard<std::mutex> lock(controlMutex);
  return callLog;
}

// Every attempt is timed, failing ones too; while failuresLeft is positive it uses up one failure
// and throws, so live counts only experts that were fully built, and only those run the destructor
// that takes the count back down.
TestExpert::TestExpert(NotificationHandler* handler) : Expert(handler) {
  {
    std::lock_guard<std::mutex> lock(controlMutex);
    attemptTimes.push_back(std::chrono::steady_clock::now());
  }
  if (TestExpertControl::failuresLeft.load() > 0) {
    --TestExpertControl::failuresLeft;
    throw std::runtime_error("storage not ready");
  }
  ++TestExpertControl::live;
}

TestExpert::~TestExpert() { --TestExpertControl::live; }

// The handle is built before raw is released, so the bag stays alive through the handle;
// ClearModified lets modifiedTags in validateResource see only the tags changed after makeBag
// returns.
PropertyBagHandle TestExpert::makeBag(const std::wstring& name) {
  IyxSysPropertyBag4* raw = nullptr;
  throwOnHResultFailure(CyxDynamicPropertyBag::create(&raw), HALVEX_HERE);
  PropertyBagHandle bag(raw);
  raw->Release();
  bag.setExpertResourceName(name, 0);
  bag.setVendorName(L"Vendor", 0);
  bag.get()->ClearModified();
  return bag;
}

// The throw: names fire before the lookup, so they need no configuring; any other name missing
// from the configured list gives ItemNotExistException.
void TestExpert::requireKnown(const std::wstring& name) {
  throwIfAsked(name);
  const std::vector<std::wstring> known = TestExpertControl::names();
  if (std::find(known.begin(), known.end(), name) == known.end()) {
    throw ItemNotExistException(HALVEX_HERE);
  }
}

// The call is logged so tests can check its order against setLocale.
void TestExpert::listResourceNames(NameList& names) {
  {
    std::lock_guard<std::mutex> lock(controlMutex);
    callLog.push_back(L"listResourceNames");
  }
  for (const std::wstring& name : TestExpertControl::names()) names.push_back(name);
}

void TestExpert::getAllPropertyBags(BagList& bags) {
  for (const std::wstring& name : TestExpertControl::names()) bags.push_back(makeBag(name));
}

PropertyBagHandle TestExpert::getPropertyBag(const std::wstring& name) {
  requireKnown(name);
  return makeBag(name);
}

PropertyBagHandle TestExpert::refreshPropertyBag(const std::wstring& name, const std::vector<unsigned int>&,
                                                 bool) {
  requireKnown(name);
  return makeBag(name);
}

// The throw comes before the lock and the log, so a failed call records no locale.
void TestExpert::setLocale(int lcid) {
  if (TestExpertControl::throwOnSetLocale.load()) throw std::runtime_error("locale");
  std::lock_guard<std::mutex> lock(controlMutex);
  seenLocales.push_back(lcid);
  callLog.push_back(L"setLocale " + std::to_wstring(lcid));
}

void TestExpert::renameResource(const std::wstring& name, const std::wstring& newName, int,
                                std::wstring& otherName) {
  requireKnown(name);
  // Only "taken" reports a clash: otherName gets the first configured name other than name, and
  // stays as it was when there is none.
  if (newName == L"taken") {
    for (const std::wstring& other : TestExpertControl::names()) {
      if (other != name) {
        otherName = other;
        break;
      }
    }
  }
}

void TestExpert::validateResource(const std::wstring& name, const PropertyBagHandle& bag, TagSet& tags,
                                  std::wstring& text) {
  requireKnown(name);
  if (bag.has(kAbsentTag)) throw ValidationValueException(HALVEX_HERE);
  for (TagIterator it = TagIterator::modifiedTags(bag), end; it != end; ++it) tags.insert(*it);
  text = L"valid";
}

void TestExpert::saveResource(const std::wstring& name, const PropertyBagHandle&, bool& flag,
                              std::wstring& text) {
  requireKnown(name);
  flag = true;
  text = L"saved";
}

void TestExpert::listResourceTags(const std::wstring& name, TagSet& tags) {
  // An "empty:" name skips requireKnown and leaves tags untouched.
  if (name.rfind(L"empty:", 0) == 0) return;
  requireKnown(name);
  tags = {1, 2, 3};
}

void TestExpert::validateNewResource(const PropertyBagHandle& bag, TagSet& tags, std::wstring& text) {
  if (bag.has(kAbsentTag)) throw ValidationValueException(HALVEX_HERE);
  const std::vector<unsigned int> all = tagVector(TagIterator::allTags(bag), TagIterator());
  tags.insert(all.begin(), all.end());
  text = L"checked";
}

// No name check here; the new bag takes the resource name of the given bag.
PropertyBagHandle TestExpert::createResource(const PropertyBagHandle& bag, std::wstring& text) {
  text = L"created";
  return makeBag(bag.getExpertResourceName(0));
}

void TestExpert::deleteResource(const std::wstring& name, int, bool& flag, std::wstring& text) {
  requireKnown(name);
  flag = true;
  text = L"deleted";
}

void TestExpert::getSettableTags(const std::wstring& name, TagSet& tags) {
  if (name.rfind(L"empty:", 0) == 0) return;
  requireKnown(name);
  tags = {kQVTarvoIndexedPropertyExpertUserAlias};
}

void TestExpert::importResources(PropertyBagHandle, std::wstring& text, NameList& names, int& count) {
  names = {L"imported-1", L"imported-2"};
  count = 2;
  text = L"imported";
}

// Rethrows the active exception, so it must be called inside a handler; only qverr::ExceptionBase
// is caught, with code -229958 giving kHrItemNotExist and any other code E_FAIL, while other types
// pass through.
HRESULT TestExpert::describeCurrentException(std::wstring* text) {
  try {
    throw;
  } catch (const qverr::ExceptionBase& e) {
    if (text != nullptr) *text = L"described";
    return e.code() == -229958 ? kHrItemNotExist : E_FAIL;
  }
}

}  // namespace halvex::testing
