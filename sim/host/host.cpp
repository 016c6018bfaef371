// The system-configuration host stand-in.
#include "sim/host/host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <ctime>

namespace simhost {

namespace {

// Result codes as 32-bit values; those with the high bit set are failures, which is why ask and
// ExpertHost::load test results with < 0. kWrongType and kAbsent are what HostBag answers for a
// tag holding another type and for a missing tag.
constexpr HRESULT kOk = 0;
constexpr HRESULT kFalse = 1;
constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001);
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT kWrongType = static_cast<HRESULT>(0x80040370);
constexpr HRESULT kAbsent = static_cast<HRESULT>(0x80040371);

// {00000000-0000-0000-C000-000000000046}
constexpr GUID kIidUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Returns the interface with the reference QueryInterface added, or null on any failing result;
// the caller owns that reference and gives it back through releaseInto. `object` must not be null.
template <class I>
I* ask(IUnknown* object, const GUID& iid) {
  void* out = nullptr;
  if (object->QueryInterface(iid, &out) < 0) {
    return nullptr;
  }
  return static_cast<I*>(out);
}

// Drops one reference and nulls the pointer, so a second call on the same member does nothing.
template <class I>
void releaseInto(I*& itf) {
  if (itf != nullptr) {
    itf->Release();
    itf = nullptr;
  }
}

// The host's own enumerator over a copy of a tag list.
class HostTagEnum final : public IyxSysEnumPropertyTag {
 public:
  // Keeps its own copy of the tags and a read position; Clone passes the current position on, so a
  // clone continues from where this one stands.
  explicit HostTagEnum(std::vector<uint32_t> tags, std::size_t at = 0)
      : tags_(std::move(tags)), at_(at) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (!sameGuid(iid, kIidUnknown) && !sameGuid(iid, IID_IyxSysEnumPropertyTag)) {
      return kNoInterface;
    }
    AddRef();
    *out = static_cast<IyxSysEnumPropertyTag*>(this);
    return kOk;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Next(ULONG count, uint32_t* tags, ULONG* fetched) override {
    // With no `fetched` to report through, only a request for exactly one tag is accepted.
    if (tags == nullptr || (fetched == nullptr && count != 1)) return kPointer;
    ULONG n = 0;
    while (n < count && at_ < tags_.size()) tags[n++] = tags_[at_++];
    if (fetched != nullptr) *fetched = n;
    // Fewer tags than asked for answers kFalse: with 3 tags and at_ 2, Next(2) copies one tag,
    // sets fetched to 1 and answers kFalse.
    return n == count ? kOk : kFalse;
  }
  // Stops at the end: with 3 tags and at_ 1, Skip(5) leaves at_ at 3 and answers kFalse.
  HRESULT Skip(ULONG count) override {
    for (ULONG i = 0; i < count; ++i) {
      if (at_ >= tags_.size()) return kFalse;
      ++at_;
    }
    return kOk;
  }
  HRESULT Reset() override {
    at_ = 0;
    return kOk;
  }
  HRESULT Clone(IyxSysEnumPropertyTag** out) override {
    if (out == nullptr) return kPointer;
    *out = new HostTagEnum(tags_, at_);
    return kOk;
  }

 private:
  ~HostTagEnum() = default;
  // Starts at 1, the creator's reference, so a new enumerator is handed out without an AddRef.
  std::atomic<uint32_t> refs_{1};
  std::vector<uint32_t> tags_;
  std::size_t at_;
};

// Maps a variant alternative to the type number GetPropertyType reports; any other type, such as
// the timestamp, gets 7.
template <class T>
constexpr int32_t typeCodeOf() {
  if constexpr (std::is_same_v<T, bool>) return 1;
  if constexpr (std::is_same_v<T, int32_t>) return 2;
  if constexpr (std::is_same_v<T, uint32_t>) return 3;
  if constexpr (std::is_same_v<T, double>) return 4;
  if constexpr (std::is_same_v<T, GUID>) return 5;
  if constexpr (std::is_same_v<T, std::wstring>) return 6;
  return 7;
}

}  // namespace

// ---------------------------------------------------------------- BSTR helpers

BSTR allocBStr(const wchar_t* text) {
  // Null text gives a null string. The block is a 4-byte count of characters, then the characters
  // and their terminator, and the returned pointer points past the count. For "ab" it is 4 + 3 *
  // sizeof(wchar_t) bytes with a count of 2.
  if (text == nullptr) return nullptr;
  const std::size_t n = std::wcslen(text);
  auto* block = static_cast<char*>(std::malloc(4 + (n + 1) * sizeof(wchar_t)));
  if (block == nullptr) return nullptr;
  const uint32_t count = static_cast<uint32_t>(n);
  std::memcpy(block, &count, 4);
  auto* chars = reinterpret_cast<wchar_t*>(block + 4);
  std::wmemcpy(chars, text, n + 1);
  return chars;
}

void freeBStr(BSTR text) noexcept {
  // Steps back over the 4-byte count, so only strings from allocBStr may be passed.
  if (text != nullptr) std::free(reinterpret_cast<char*>(text) - 4);
}

uint32_t bstrLength(BSTR text) noexcept {
  if (text == nullptr) return 0;
  uint32_t count = 0;
  std::memcpy(&count, reinterpret_cast<char*>(text) - 4, 4);
  return count;
}

// Copies by the stored count rather than up to the first terminator, then frees the string and
// nulls the caller's pointer, so it cannot be freed twice.
std::wstring takeBStr(BSTR& text) {
  std::wstring result;
  if (text != nullptr) result.assign(text, bstrLength(text));
  freeBStr(text);
  text = nullptr;
  return result;
}

// Compares all 16 bytes, field order included.
bool sameGuid(const GUID& a, const GUID& b) noexcept { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

std::wstring guidText(const GUID& g) {
  wchar_t text[40];
  // Braced upper-case form, 38 characters plus the terminator, which fits the 40.
  std::swprintf(text, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Reads one name at a time until Next answers anything but kOk, still keeping a name delivered
// together with kFalse. A null enumerator gives an empty list; the caller keeps and releases the
// enumerator.
std::vector<std::wstring> drainNames(IyxSysEnumStringList* names) {
  std::vector<std::wstring> result;
  if (names == nullptr) return result;
  for (;;) {
    BSTR name = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = names->Next(1, &name, &fetched);
    if (fetched == 1) result.push_back(takeBStr(name));
    if (hr != kOk) break;
  }
  return result;
}

std::vector<uint32_t> drainTags(IyxSysEnumPropertyTag* tags) {
  std::vector<uint32_t> result;
  if (tags == nullptr) return result;
  for (;;) {
    uint32_t tag = 0;
    ULONG fetched = 0;
    const HRESULT hr = tags->Next(1, &tag, &fetched);
    if (fetched == 1) result.push_back(tag);
    if (hr != kOk) break;
  }
  return result;
}

// The count after Release as the object itself reports it; the object must not be null.
uint32_t refCountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// ---------------------------------------------------------------- ExpertHost

std::unique_ptr<ExpertHost> ExpertHost::load(const std::string& libraryPath, const char* exportName,
                                             std::string* error) {
  // RTLD_NOW binds every symbol at load, so an unresolved dependency fails here with dlerror's
  // text instead of at a later call.
  void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    if (error != nullptr) *error = dlerror();
    return nullptr;
  }
  auto create = reinterpret_cast<PFN_createKOVASysApiExpert>(dlsym(library, exportName));
  // Each failure path closes the library again before answering null, so a failed load leaves
  // nothing open.
  if (create == nullptr) {
    if (error != nullptr) *error = std::string("no export ") + exportName;
    dlclose(library);
    return nullptr;
  }
  IUnknown* object = nullptr;
  const HRESULT hr = create(&object);
  // A success result that still gives no object counts as a failure; the error text then carries
  // the result in hex.
  if (hr < 0 || object == nullptr) {
    if (error != nullptr) {
      char text[64];
      std::snprintf(text, sizeof text, "creation failed: 0x%08X", static_cast<unsigned>(hr));
      *error = text;
    }
    dlclose(library);
    return nullptr;
  }
  // The host adopts create's reference; library_ is set only now, so the destructor closes only a
  // library whose object was made.
  auto host = std::make_unique<ExpertHost>(object);
  host->library_ = library;
  return host;
}

// Each interface is asked for once, each held pointer carries its own reference, and an interface
// the object lacks stays null.
ExpertHost::ExpertHost(IUnknown* object) {
  info_ = ask<IyxSysExpertInfo>(object, IID_IyxSysExpertInfo);
  expert1_ = ask<IyxSysExpert>(object, IID_IyxSysExpert);
  expert2_ = ask<IyxSysExpert2>(object, IID_IyxSysExpert2);
  expert3_ = ask<IyxSysExpert3>(object, IID_IyxSysExpert3);
  plugPlay_ = ask<IyxSysExpertPlugPlay>(object, IID_IyxSysExpertPlugPlay);
  createDelete_ = ask<IyxSysExpertCreateDelete>(object, IID_IyxSysExpertCreateDelete);
  importExport_ = ask<IyxSysExpertImportExport>(object, IID_IyxSysExpertImportExport);
  unknown_ = object;  // the adopted reference
}

ExpertHost::~ExpertHost() {
  // The interfaces are released before dlclose because their code lives in that library.
  releaseAll();
  if (library_ != nullptr) dlclose(library_);
}

void ExpertHost::releaseAll() {
  releaseInto(info_);
  releaseInto(expert1_);
  releaseInto(expert2_);
  releaseInto(expert3_);
  releaseInto(plugPlay_);
  releaseInto(createDelete_);
  releaseInto(importExport_);
  releaseInto(unknown_);
}

std::vector<std::wstring> ExpertHost::listNames(HRESULT* hr) {
  IyxSysEnumStringList* names = nullptr;
  // expert3_ is not checked here.
  const HRESULT result = expert3_->ListResourceNames(&names);
  // The result is passed out while the names are still drained, so a failing call that still
  // handed back an enumerator yields what that enumerator holds.
  if (hr != nullptr) *hr = result;
  std::vector<std::wstring> list = drainNames(names);
  if (names != nullptr) names->Release();
  return list;
}

// ---------------------------------------------------------------- RecordingSink

RecordingSink* RecordingSink::create() { return new RecordingSink(); }

HRESULT RecordingSink::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  if (!sameGuid(iid, kIidUnknown) && !sameGuid(iid, IID_IyxSysExpertNotificationSink)) {
    return kNoInterface;
  }
  AddRef();
  *out = static_cast<IyxSysExpertNotificationSink*>(this);
  return kOk;
}

ULONG RecordingSink::AddRef() { return ++refs_; }

ULONG RecordingSink::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT RecordingSink::OnResourcesChanged(IUnknown* expert, int32_t kind, IyxSysEnumStringList* names) {
  // exchange sets overlapped_ when another delivery is still inside this method, i.e. two threads
  // delivering at once.
  if (inDelivery_.exchange(true)) overlapped_ = true;
  Delivery delivery{kind, {}, ThreadProbe::currentName(), expert};
  // The clone is taken before the original is drained, so both start at the same position and must
  // give the same list; a failed Clone also counts as a mismatch.
  if (checkClones_ && names != nullptr) {
    IyxSysEnumStringList* clone = nullptr;
    if (names->Clone(&clone) == kOk && clone != nullptr) {
      delivery.names = drainNames(names);
      if (drainNames(clone) != delivery.names) ++cloneMismatches_;
      clone->Release();
    } else {
      ++cloneMismatches_;
      delivery.names = drainNames(names);
    }
  } else {
    delivery.names = drainNames(names);
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // While the gate is closed each delivery waits here with its names already read. held_ counts
    // the waiting ones, the notify lets waitUntilHeld see them, and the delivery is recorded only
    // after openGate.
    if (gateClosed_) {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !gateClosed_; });
      --held_;
    }
    deliveries_.push_back(std::move(delivery));
  }
  changed_.notify_all();
  inDelivery_ = false;
  return result_;
}

// A copy taken under the lock, so a test may read while other threads still deliver.
std::vector<Delivery> RecordingSink::deliveries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deliveries_;
}

std::size_t RecordingSink::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deliveries_.size();
}

bool RecordingSink::waitFor(const std::function<bool(const std::vector<Delivery>&)>& predicate,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate runs under the mutex against the live list on each notification; the answer is
  // false when it is still false at the timeout.
  return changed_.wait_for(lock, timeout, [&] { return predicate(deliveries_); });
}

bool RecordingSink::waitForCount(std::size_t n, std::chrono::milliseconds timeout) const {
  return waitFor([n](const std::vector<Delivery>& d) { return d.size() >= n; }, timeout);
}

void RecordingSink::closeGate() {
  std::lock_guard<std::mutex> lock(mutex_);
  gateClosed_ = true;
}

void RecordingSink::openGate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gateClosed_ = false;
  }
  changed_.notify_all();
}

bool RecordingSink::waitUntilHeld(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return held_ > 0; });
}

// ---------------------------------------------------------------- RecordingCollector

RecordingCollector* RecordingCollector::create() { return new RecordingCollector(); }

RecordingCollector::~RecordingCollector() {
  // Gives back the references AddBag took.
  for (IyxSysPropertyBag4* bag : bags_) bag->Release();
}

HRESULT RecordingCollector::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  if (!sameGuid(iid, kIidUnknown) && !sameGuid(iid, IID_IyxSysPropertyBagCollector)) {
    return kNoInterface;
  }
  AddRef();
  *out = static_cast<IyxSysPropertyBagCollector*>(this);
  return kOk;
}

ULONG RecordingCollector::AddRef() { return ++refs_; }

ULONG RecordingCollector::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT RecordingCollector::Reserved3() { return kNotImpl; }
HRESULT RecordingCollector::Reserved4() { return kNotImpl; }

HRESULT RecordingCollector::AddBag(IyxSysPropertyBag4* bag) {
  if (bag == nullptr) return kPointer;
  // The bag gets its own reference and is kept whatever result_ is configured to answer.
  bag->AddRef();
  std::lock_guard<std::mutex> lock(mutex_);
  bags_.push_back(bag);
  return result_;
}

std::vector<IyxSysPropertyBag4*> RecordingCollector::bags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bags_;
}

// ---------------------------------------------------------------- HostBag

HostBag* HostBag::create(int levels) { return new HostBag(levels); }

HRESULT HostBag::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  int level = 0;
  if (sameGuid(iid, kIidUnknown) || sameGuid(iid, IID_IyxSysPropertyBag)) level = 1;
  else if (sameGuid(iid, IID_IyxSysPropertyBag2)) level = 2;
  else if (sameGuid(iid, IID_IyxSysPropertyBag3)) level = 3;
  else if (sameGuid(iid, IID_IyxSysPropertyBag4)) level = 4;
  // levels_ caps the versions offered: with levels 2, IUnknown, Bag and Bag2 are answered and Bag3
  // and Bag4 get E_NOINTERFACE. Every version hands out the same pointer.
  if (level == 0 || level > levels_) return kNoInterface;
  AddRef();
  *out = static_cast<IyxSysPropertyBag4*>(this);
  return kOk;
}

ULONG HostBag::AddRef() { return ++refs_; }

ULONG HostBag::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

template <class T>
HRESULT HostBag::set(uint32_t tag, const T& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = values_.find(tag);
  // A tag keeps its first type: setting an int on a tag that holds a string answers kWrongType and
  // leaves the value as it was.
  if (it != values_.end() && !std::holds_alternative<T>(it->second)) return kWrongType;
  values_[tag] = value;
  // Marked modified on every successful set, even when the value is unchanged.
  modified_.insert(tag);
  return kOk;
}

template <class T>
HRESULT HostBag::get(uint32_t tag, T* out) {
  if (out == nullptr) return kPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = values_.find(tag);
  if (it == values_.end()) return kAbsent;
  // Missing and mistyped tags answer differently, and out is left untouched on either.
  if (!std::holds_alternative<T>(it->second)) return kWrongType;
  *out = std::get<T>(it->second);
  return kOk;
}

HRESULT HostBag::GetTags(IyxSysEnumPropertyTag** out) {
  if (out == nullptr) return kPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *out = nullptr;
  // An empty bag answers kFalse with a null enumerator; otherwise the enumerator holds a snapshot
  // of the tags in map order.
  if (values_.empty()) return kFalse;
  std::vector<uint32_t> tags;
  for (const auto& entry : values_) tags.push_back(entry.first);
  *out = new HostTagEnum(std::move(tags));
  return kOk;
}

HRESULT HostBag::HasProperty(uint32_t tag) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return values_.count(tag) != 0 ? kOk : kFalse;
}

HRESULT HostBag::GetPropertyType(uint32_t tag, int32_t* type) {
  if (type == nullptr) return kPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = values_.find(tag);
  if (it == values_.end()) return kAbsent;
  *type = std::visit([](const auto& v) { return typeCodeOf<std::decay_t<decltype(v)>>(); }, it->second);
  return kOk;
}

HRESULT HostBag::RemoveProperty(uint32_t tag) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (values_.erase(tag) == 0) return kAbsent;
  // A removed tag also loses its modified mark.
  modified_.erase(tag);
  return kOk;
}

HRESULT HostBag::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  values_.clear();
  modified_.clear();
  return kOk;
}

HRESULT HostBag::SetBool(uint32_t tag, int32_t value) { return set<bool>(tag, value != 0); }
HRESULT HostBag::SetInt(uint32_t tag, int32_t value) { return set<int32_t>(tag, value); }
HRESULT HostBag::SetUnsigned(uint32_t tag, uint32_t value) { return set<uint32_t>(tag, value); }
HRESULT HostBag::SetDouble(uint32_t tag, double value) { return set<double>(tag, value); }
HRESULT HostBag::SetGuid(uint32_t tag, GUID value) { return set<GUID>(tag, value); }
HRESULT HostBag::SetString(uint32_t tag, BSTR text) {
  // A null string is stored as an empty string.
  return set<std::wstring>(tag, text != nullptr ? std::wstring(text) : std::wstring());
}
HRESULT HostBag::Reserved14() { return kNotImpl; }

HRESULT HostBag::GetBool(uint32_t tag, int32_t* out) {
  bool value = false;
  const HRESULT hr = get<bool>(tag, &value);
  // On failure the output is still written as 0: an absent tag gives *out 0 and kAbsent.
  if (out != nullptr) *out = value ? 1 : 0;
  return out == nullptr ? kPointer : hr;
}
HRESULT HostBag::GetInt(uint32_t tag, int32_t* out) { return get<int32_t>(tag, out); }
HRESULT HostBag::GetUnsigned(uint32_t tag, uint32_t* out) { return get<uint32_t>(tag, out); }
HRESULT HostBag::GetDouble(uint32_t tag, double* out) { return get<double>(tag, out); }
HRESULT HostBag::GetGuid(uint32_t tag, GUID* out) { return get<GUID>(tag, out); }

HRESULT HostBag::GetString(uint32_t tag, BSTR* out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  std::wstring text;
  const HRESULT hr = get<std::wstring>(tag, &text);
  if (hr != kOk) return hr;
  *out = allocBStr(text.c_str());
  return *out == nullptr ? kOutOfMemory : kOk;
}

HRESULT HostBag::GetLocalTime(uint32_t, yxSysLocalTime* out) {
  if (out == nullptr) return kPointer;
  *out = {-1, -1, -1, -1, -1, -1};
  return kNotImpl;  // the host's bag keeps timestamps but does not present them
}

HRESULT HostBag::Copy(IyxSysPropertyBag4** out) {
  if (out == nullptr) return kPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The copy has the same levels and values but no modified marks, and its first reference belongs
  // to the caller.
  HostBag* copy = new HostBag(levels_);
  copy->values_ = values_;
  *out = copy;
  return kOk;
}

HRESULT HostBag::ClearModified() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (modified_.empty()) return kFalse;
  modified_.clear();
  return kOk;
}

HRESULT HostBag::GetModifiedTags(IyxSysEnumPropertyTag** out) {
  if (out == nullptr) return kPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *out = nullptr;
  if (modified_.empty()) return kFalse;
  *out = new HostTagEnum(std::vector<uint32_t>(modified_.begin(), modified_.end()));
  return kOk;
}

HRESULT HostBag::GetTimestamp(uint32_t tag, yxSysAttrTimestampUTC* out) {
  return get<yxSysAttrTimestampUTC>(tag, out);
}

HRESULT HostBag::SetTimestamp(uint32_t tag, const yxSysAttrTimestampUTC* value) {
  if (value == nullptr) return kPointer;
  return set<yxSysAttrTimestampUTC>(tag, *value);
}

HRESULT HostBag::Lock() {
  // The hold outlasts this call. Being recursive, the mutex still lets the same thread use the
  // bag's other methods, while other threads block until the matching Unlock.
  mutex_.lock();
  ++clientLocks_;
  return kOk;
}

// Releases one Lock of a client. With none outstanding it answers E_FAIL rather
// than unlocking a mutex this thread may not hold.
HRESULT HostBag::Unlock() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (clientLocks_ == 0) return kFail;
  --clientLocks_;
  mutex_.unlock();  // the Lock being matched; this call's own hold ends on return
  return kOk;
}

HRESULT HostBag::ClearModifiedTag(uint32_t tag, int32_t* anyLeft) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  HRESULT hr = kAbsent;
  // kAbsent for a missing tag, kFalse for a present but unmarked one, kOk when the mark is
  // cleared. With marks {1, 2}, clearing 1 answers kOk and sets *anyLeft to 1.
  if (values_.count(tag) != 0) hr = modified_.erase(tag) != 0 ? kOk : kFalse;
  if (anyLeft != nullptr) *anyLeft = modified_.empty() ? 0 : 1;
  return hr;
}

HRESULT HostBag::MarkModified(uint32_t tag) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Only a tag that holds a value can be marked.
  if (values_.count(tag) == 0) return kAbsent;
  modified_.insert(tag);
  return kOk;
}

// ---------------------------------------------------------------- ThreadProbe

std::vector<std::string> ThreadProbe::names() {
  std::vector<std::string> result;
  // Each entry under /proc/self/task is one thread of this process, and its comm file holds that
  // thread's name; a thread that ends between readdir and the read just adds no name.
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return result;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and "..".
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) result.push_back(name);
  }
  closedir(dir);
  return result;
}

int ThreadProbe::count(const std::string& name) {
  int n = 0;
  // Counts exact name matches only.
  for (const std::string& each : names()) n += each == name ? 1 : 0;
  return n;
}

bool ThreadProbe::waitForCount(const std::string& name, int n, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Only the exact count is a success, so more threads than n also keep it waiting. The count is
    // taken once more before the deadline test, so a final check runs at the timeout.
    if (count(name) == n) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Thread exits are not signalled to another process part; poll gently.
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

std::string ThreadProbe::currentName() {
  // PR_GET_NAME writes at most 16 bytes including the terminator; the zeroed 17th byte keeps the
  // name terminated in any case.
  char name[17] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  return name;
}

}  // namespace simhost
