// Stand-in of the system-configuration framework library (libqvsysapi.so): the
// framework object of `qvsysInstantiateFramework` over the real cable expert and the
// device records of the storage stand-in. What it serves is listed in
// qvsysapi_control.h; the slots are those of ui/cable_provider/qvsys_framework.h.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "sim/qvsysapi/qvsysapi_control.h"
#include "sim/yxs/devices/sim_devices.h"
#include "ui/cable_provider/qvsys_framework.h"

extern "C" {
// Storage entry points. openStorage passes the empty target for the local system, whatever alias
// the caller used.
HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);
HRESULT yxsGuidToString(const GUID* guid, wchar_t* buffer, size_t capacity);
HRESULT yxsGuidFromString(const wchar_t* text, GUID* guid);
}

namespace {

using namespace yxssim::devices;
using namespace qvsys;

// Returned by the bag's getters when the tag is not in values_. The test checks this exact value
// for a connector index past the last one.
constexpr HRESULT kAbsent = static_cast<HRESULT>(0x80040371u);
// Returned when a tag exists under another Kind, by get and by set alike, so a setter cannot
// change the type of a tag that is already there.
constexpr HRESULT kWrongType = static_cast<HRESULT>(0x80040370u);
// A resource text is this prefix, the system name (the local host name for the local system), a
// slash and the device GUID as text. parseResourceText reads the same shape back.
constexpr const wchar_t* kResourcePrefix = L"device://";

// ---- Process state ---------------------------------------------------------------------

std::mutex gMutex;
// Per-method call counts kept by enter(), read by qvsysSim_callCount and cleared by
// qvsysSim_reset, all under gMutex.
std::map<std::string, int64_t> gCalls;
// Maps a method name to (result, calls left). enter() hands out the result and counts down,
// erasing the entry at zero.
std::map<std::string, std::pair<HRESULT, int32_t>> gInjections;
// Raised by every SimComObject constructor and lowered by its destructor, so a test can compare it
// before and after to detect leaked objects.
std::atomic<int64_t> gLive{0};
// When set, FindResources puts each found item into its enumerator twice.
std::atomic<bool> gAnswerTwice{false};

// The local cable expert, loaded on first use.
IUnknown* gExpert = nullptr;
// Set together with gExpert under gMutex by localExpertLocked. Non-null means the expert is loaded
// and initialised.
IyxSysExpert* gExpertItf = nullptr;

// Device saves held at a point until a test releases them.
std::mutex gHoldMutex;
// Signalled when a save starts or stops being held and on a release. Both held saves and
// qvsysSim_waitForHeldDeviceSaves wait on it under gHoldMutex.
std::condition_variable gHoldChanged;
// The armed hold point. gHoldsLeft says how many more saves may stop there; at 0 no save is held.
int32_t gHoldPoint = 0;
int32_t gHoldsLeft = 0;
// Number of saves waiting at a hold point right now.
int32_t gHeld = 0;
// Release generation. A held save waits for this to change instead of for a flag, so each release
// wakes exactly the saves held before it and cannot be mistaken for a later one.
uint64_t gReleases = 0;
// A test that never releases a save must not stop the process for good.
constexpr auto kLongestHold = std::chrono::seconds(60);

// Waits here while a hold at `point` is asked for, until the saves are released.
void holdDeviceSave(int32_t point) {
  std::unique_lock<std::mutex> lock(gHoldMutex);
  // Nothing armed, or armed for the other point: the save goes straight on.
  if (gHoldsLeft <= 0 || gHoldPoint != point) return;
  // Uses up one armed hold. With a count of 1, only the first save to reach the point stops.
  --gHoldsLeft;
  ++gHeld;
  // Wakes a test waiting in qvsysSim_waitForHeldDeviceSaves for gHeld to reach its count.
  gHoldChanged.notify_all();
  const uint64_t releases = gReleases;
  // Waits until a release bumps the generation or kLongestHold runs out. In both cases the save
  // then continues normally.
  gHoldChanged.wait_for(lock, kLongestHold, [&] { return gReleases != releases; });
  --gHeld;
  // Lets waiters see the lower held count.
  gHoldChanged.notify_all();
}

// Counts a call and returns the failure injected for it, or S_OK.
HRESULT enter(const char* method) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Counting comes before the injection check, so a call that fails by injection is still counted;
  // the test sees 2 CreateFilter calls after one injected failure.
  ++gCalls[method];
  auto it = gInjections.find(method);
  // With no entry or a non-positive count the call proceeds, so a count of 0 given to
  // qvsysSim_failNext injects nothing.
  if (it == gInjections.end() || it->second.second <= 0) return S_OK;
  HRESULT hr = it->second.first;
  // With a count of 2, the first call leaves 1 and the second reaches 0 and erases the entry, so
  // the third call succeeds.
  if (--it->second.second == 0) gInjections.erase(it);
  return hr;
}

bool isLocal(const wchar_t* system) {
  // Null, empty and the local host name all mean the local system. Any other name is a storage
  // target.
  return system == nullptr || system[0] == L'\0' || std::wcscmp(system, kQvsysSimLocalHostName) == 0;
}

std::wstring guidText(const GUID& guid) {
  // The buffer starts zeroed, so the result is terminated even when nothing is written into it.
  wchar_t text[40] = {};
  yxsGuidToString(&guid, text, 40);
  return text;
}

// Owns one reference obtained through out() and releases it once at scope exit. Copying is deleted
// so the reference cannot be released twice.
template <class T>
struct Held {
  T* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p != nullptr) p->Release();
  }
  // Use only while p is still null: the out-parameter call would overwrite a held pointer without
  // releasing it.
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// The IUnknown part of the stand-in's objects: one count, counted as alive, and
// QueryInterface for IUnknown and (when given) the object's own interface id.
template <class I>
class SimComObject : public I {
 public:
  // A new object starts with one reference, owned by whoever receives it from new.
  explicit SimComObject(const GUID* iid = nullptr) : iid_(iid) { ++gLive; }
  SimComObject(const SimComObject&) = delete;
  SimComObject& operator=(const SimComObject&) = delete;
  // Virtual so that delete this in Release runs the derived destructor, for example DeviceResource
  // removing itself from gResources.
  virtual ~SimComObject() { --gLive; }

  HRESULT STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Answers only IUnknown and the one id given at construction (only IUnknown when none was
    // given). The result is the object's own I, with an added reference.
    if (!(iid == IID_IUnknown) && (iid_ == nullptr || !(iid == *iid_))) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<I*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is read before delete, so nothing of the object is touched after it is freed.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
  // Only the pointer is kept, so the GUID it points at must outlive the object.
  const GUID* iid_;
};

HRESULT openStorage(const wchar_t* system, IyxsStorage** storage) {
  // The local system is always asked for with the empty target.
  return yxsGetConfiguration(isLocal(system) ? L"" : system, storage);
}

// Loads the cable expert from libqvckovau.so (already loaded into an explorer that
// links it) and initialises it. Under gMutex.
HRESULT localExpertLocked() {
  // Loaded once. Later calls reuse it until qvsysSim_shutdown clears the pointers.
  if (gExpertItf != nullptr) return S_OK;
  // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here. If the library
  // is already loaded in the process, dlopen returns that same library.
  void* library = dlopen("libqvckovau.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return E_FAIL;
  // The library stays loaded for the process, like the experts of the real framework.
  auto create = reinterpret_cast<PFN_createKOVASysApiExpert>(dlsym(library, "createKOVASysApiExpert"));
  if (create == nullptr) return E_FAIL;
  IUnknown* expert = nullptr;
  HRESULT hr = create(&expert);
  // A success code with a null expert becomes E_FAIL, so callers never get success without an
  // object.
  if (hr < 0 || expert == nullptr) return hr < 0 ? hr : E_FAIL;
  IyxSysExpert* itf = nullptr;
  hr = expert->QueryInterface(IID_IyxSysExpert, reinterpret_cast<void**>(&itf));
  // Initialize runs only when the query succeeded. Its failure takes the same cleanup path.
  if (hr >= 0) hr = itf->Initialize();
  // Both references are dropped, so a failed load leaves the globals null and the next call tries
  // again from dlopen.
  if (hr < 0) {
    if (itf != nullptr) itf->Release();
    expert->Release();
    return hr;
  }
  // gExpert and gExpertItf each keep one reference, dropped by qvsysSim_shutdown.
  gExpert = expert;
  gExpertItf = itf;
  return S_OK;
}

// A reference to the local expert's interface, or NULL when it cannot be loaded.
IyxSysExpert* localExpert() {
  std::lock_guard<std::mutex> lock(gMutex);
  // The reference is added while gMutex is still held, so shutdown cannot drop the last one
  // between the load check and the AddRef.
  if (localExpertLocked() < 0) return nullptr;
  gExpertItf->AddRef();
  // The caller owns this reference and must Release it.
  return gExpertItf;
}

// ---- A device as a resource: a property bag of the device's values ----------------------

void forgetResource(const void* bag);

// A snapshot of one device record as typed, tagged values, filled once in the constructor. Setters
// change only this in-memory map; saveDevice later writes its connector texts back to storage.
class DeviceResource final : public SimComObject<IyxSysPropertyBag> {
 public:
  using Value = std::variant<int32_t, uint32_t, GUID, std::wstring>;
  // The Kind is stored next to the value because kBool and kInt both hold int32_t in Value. get
  // and set compare Kinds, not variant alternatives.
  enum Kind { kBool, kInt, kUnsigned, kGuid, kText };

  DeviceResource(std::wstring system, const DeviceRecord& device)
      : SimComObject(&IID_IyxSysPropertyBag), system_(std::move(system)), id_(device.id) {
    // For example, a device on target rt1 gets the prefix, rt1, a slash and its GUID text. On the
    // local system the host name is written instead of the empty system_.
    put(kTagResourceText, kText, std::wstring(kResourcePrefix) + (isLocal(system_.c_str()) ? kQvsysSimLocalHostName : system_) +
                                     L"/" + guidText(device.id));
    put(kTagProductName, kText, device.profile.product);
    put(kTagSimulated, kBool, int32_t{device.profile.simulated ? 1 : 0});
    put(kTagUserAlias, kText, device.profile.alias);
    put(kTagObjectId, kGuid, device.id);
    // The connector count comes from usable. Connector i gets tag offset i above both
    // kTagConnectorUsable and kTagConnectorCable, and cables is indexed with the same i as usable.
    put(kTagConnectorCount, kInt, static_cast<int32_t>(device.profile.usable.size()));
    for (size_t i = 0; i < device.profile.usable.size(); ++i) {
      put(kTagConnectorUsable + static_cast<uint32_t>(i), kUnsigned, device.profile.usable[i]);
      put(kTagConnectorCable + static_cast<uint32_t>(i), kText, device.profile.cables[i]);
    }
  }
  // Leaves gResources before the memory goes, so SaveResource cannot take a freed address for a
  // device. It uses the same IyxSysPropertyBag* cast as newResource, so the keys match.
  ~DeviceResource() override { forgetResource(static_cast<IyxSysPropertyBag*>(this)); }

  const std::wstring& system() const { return system_; }
  const GUID& id() const { return id_; }
  // The connector texts as they are in the bag now.
  std::vector<std::wstring> connectorTexts() const {
    std::vector<std::wstring> texts;
    // Walks the cable tags from offset 0 and stops at the first missing one, so there is one text
    // per contiguous cable tag.
    for (uint32_t i = 0;; ++i) {
      auto it = values_.find(kTagConnectorCable + i);
      if (it == values_.end()) break;
      texts.push_back(std::get<std::wstring>(it->second.second));
    }
    return texts;
  }


  HRESULT GetTags(IyxSysEnumPropertyTag**) override { return E_NOTIMPL; }
  // A missing tag gives S_FALSE, not an error.
  HRESULT HasProperty(uint32_t tag) override { return values_.count(tag) != 0 ? S_OK : S_FALSE; }
  HRESULT GetPropertyType(uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT RemoveProperty(uint32_t) override { return E_NOTIMPL; }
  HRESULT Clear() override { return E_NOTIMPL; }
  // Any non-zero value is stored as 1, so GetBool yields only 0 or 1.
  HRESULT SetBool(uint32_t tag, int32_t value) override { return set(tag, kBool, int32_t{value != 0 ? 1 : 0}); }
  HRESULT SetInt(uint32_t tag, int32_t value) override { return set(tag, kInt, value); }
  HRESULT SetUnsigned(uint32_t tag, uint32_t value) override { return set(tag, kUnsigned, value); }
  HRESULT SetDouble(uint32_t, double) override { return E_NOTIMPL; }
  HRESULT SetGuid(uint32_t tag, GUID value) override { return set(tag, kGuid, value); }
  HRESULT SetString(uint32_t tag, BSTR text) override {
    // A null BSTR is stored as an empty text.
    return set(tag, kText, std::wstring(text != nullptr ? text : L""));
  }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT GetBool(uint32_t tag, int32_t* out) override { return get<int32_t>(tag, kBool, out); }
  HRESULT GetInt(uint32_t tag, int32_t* out) override { return get<int32_t>(tag, kInt, out); }
  HRESULT GetUnsigned(uint32_t tag, uint32_t* out) override { return get<uint32_t>(tag, kUnsigned, out); }
  HRESULT GetDouble(uint32_t, double*) override { return E_NOTIMPL; }
  HRESULT GetGuid(uint32_t tag, GUID* out) override { return get<GUID>(tag, kGuid, out); }
  HRESULT GetString(uint32_t tag, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::wstring text;
    // A missing tag or a wrong kind returns its error with *out left null.
    if (HRESULT hr = get<std::wstring>(tag, kText, &text); hr < 0) return hr;
    *out = allocBStr(text.c_str());
    // An empty text may come back as a null BSTR and still succeeds. A null BSTR for a non-empty
    // text means the allocation failed.
    return *out != nullptr || text.empty() ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Unchecked write, used only by the constructor, which fixes each tag's Kind.
  void put(uint32_t tag, Kind kind, Value value) { values_[tag] = {kind, std::move(value)}; }
  HRESULT set(uint32_t tag, Kind kind, Value value) {
    auto it = values_.find(tag);
    // A new tag is accepted with any Kind; an existing tag only with its own Kind.
    if (it != values_.end() && it->second.first != kind) return kWrongType;
    values_[tag] = {kind, std::move(value)};
    return S_OK;
  }
  template <class T>
  HRESULT get(uint32_t tag, Kind kind, T* out) {
    if (out == nullptr) return E_POINTER;
    auto it = values_.find(tag);
    if (it == values_.end()) return kAbsent;
    // For example, GetUnsigned on the connector count, which was put as kInt, ends here, as the
    // test checks.
    if (it->second.first != kind) return kWrongType;
    *out = std::get<T>(it->second.second);
    return S_OK;
  }

  std::wstring system_;
  GUID id_;
  std::map<uint32_t, std::pair<Kind, Value>> values_;
};

// The device resources handed out and still alive: a bag given to SaveResource is
// one of them or a cable of the expert.
std::set<const void*> gResources;

DeviceResource* newResource(const wchar_t* system, const DeviceRecord& device) {
  // The local system is kept as the empty name, so system() later opens the local storage with the
  // empty target.
  auto* resource = new DeviceResource(isLocal(system) ? L"" : system, device);
  std::lock_guard<std::mutex> lock(gMutex);
  // Created outside gMutex, then registered under it by its IyxSysPropertyBag* address, which is
  // the pointer SaveResource is later given.
  gResources.insert(static_cast<IyxSysPropertyBag*>(resource));
  return resource;
}

void forgetResource(const void* bag) {
  std::lock_guard<std::mutex> lock(gMutex);
  gResources.erase(bag);
}

// ---- An installed-expert record as an expert item ---------------------------------------

class ExpertRecord final : public SimComObject<IyxSysExpertInfo> {
 public:
  ExpertRecord(std::wstring name, std::wstring version)
      : SimComObject(&IID_IyxSysExpertInfo), name_(std::move(name)), version_(std::move(version)) {}
  HRESULT GetExpertGuid(GUID*) override { return E_NOTIMPL; }
  // The name serves as both display name and expert name.
  HRESULT GetDisplayName(BSTR* out) override { return text(name_, out); }
  HRESULT GetVersion(BSTR* out) override { return text(version_, out); }
  HRESULT GetExpertName(BSTR* out) override { return text(name_, out); }

 private:
  static HRESULT text(const std::wstring& value, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = allocBStr(value.c_str());
    return S_OK;
  }
  std::wstring name_;
  std::wstring version_;
};

// ---- Enumerator, filter, framework ---------------------------------------------------

class ItemEnum final : public SimComObject<IqvsysEnumItems> {
 public:
  // Takes over one reference of each item.
  explicit ItemEnum(std::vector<IUnknown*> items) : items_(std::move(items)) {}
  ~ItemEnum() override {
    // Drops the enumerator's own reference to every item, whether handed out or not. Callers got
    // separate references from Next.
    for (IUnknown* item : items_) item->Release();
  }
  HRESULT Next(uint32_t count, IUnknown** items, ULONG* fetched) override {
    // A null fetched is allowed only when asking for a single item.
    if (items == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    ULONG n = 0;
    // at_ only moves forward. With 3 items and count 2, the first call returns 2 with S_OK, the
    // second 1 with S_FALSE, and the third 0 with S_FALSE.
    while (n < count && at_ < items_.size()) {
      items[n] = items_[at_++];
      items[n]->AddRef();
      ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

 private:
  std::vector<IUnknown*> items_;
  size_t at_ = 0;
};

class Filter final : public SimComObject<IqvsysResourceFilter> {
 public:
  HRESULT Slot3() override { return E_NOTIMPL; }
  HRESULT Slot4() override { return E_NOTIMPL; }
  HRESULT Slot5() override { return E_NOTIMPL; }
  HRESULT Slot6() override { return E_NOTIMPL; }
  HRESULT Slot7() override { return E_NOTIMPL; }
  HRESULT Slot8() override { return E_NOTIMPL; }
  HRESULT Slot9() override { return E_NOTIMPL; }
  HRESULT Slot10() override { return E_NOTIMPL; }
  HRESULT Slot11() override { return E_NOTIMPL; }
  HRESULT AddGuidCondition(uint32_t tag, GUID value) override {
    // Counted and injectable like the framework's methods. A failed call adds no condition.
    if (HRESULT hr = enter("AddGuidCondition"); hr < 0) return hr;
    conditions_.emplace_back(tag, value);
    return S_OK;
  }

  // True when the bag meets every condition (a bag without the property does not).
  bool matches(IyxSysPropertyBag* bag) const {
    for (const auto& [tag, value] : conditions_) {
      GUID got{};
      // Anything but S_OK from GetGuid (missing tag, other type) fails the match. With no
      // conditions, every bag matches.
      if (bag->GetGuid(tag, &got) != S_OK || !(got == value)) return false;
    }
    return true;
  }

 private:
  std::vector<std::pair<uint32_t, GUID>> conditions_;
};

// Parses a device's resource text into its system and id.
bool parseResourceText(const wchar_t* text, std::wstring& system, GUID& id) {
  if (text == nullptr) return false;
  std::wstring all(text);
  const std::wstring prefix(kResourcePrefix);
  // A text shorter than the prefix just compares unequal, so it fails here.
  if (all.compare(0, prefix.size(), prefix) != 0) return false;
  // The system is everything up to the first slash after the prefix; for example, rt1 comes out of
  // the prefix, rt1, a slash and a GUID.
  size_t slash = all.find(L'/', prefix.size());
  if (slash == std::wstring::npos) return false;
  // The local system comes back as the host name, which isLocal maps to the empty target again.
  system = all.substr(prefix.size(), slash - prefix.size());
  // Everything after the slash must parse as a GUID; that parse alone decides the result.
  return yxsGuidFromString(all.c_str() + slash + 1, &id) >= 0;
}

class Framework final : public SimComObject<IqvsysFramework> {
 public:
  HRESULT Slot3() override { return E_NOTIMPL; }
  HRESULT Slot5() override { return E_NOTIMPL; }
  HRESULT Slot8() override { return E_NOTIMPL; }
  HRESULT Slot9() override { return E_NOTIMPL; }
  HRESULT Slot11() override { return E_NOTIMPL; }
  HRESULT Slot12() override { return E_NOTIMPL; }
  HRESULT Slot13() override { return E_NOTIMPL; }

  HRESULT FindResources(const wchar_t* system, uint32_t, IqvsysResourceFilter* filter,
                        IqvsysEnumItems** out) override {
    if (out == nullptr || filter == nullptr) return E_POINTER;
    *out = nullptr;
    if (HRESULT hr = enter("FindResources"); hr < 0) return hr;
    // The filter is cast, not queried, so it must be a Filter made by CreateFilter.
    auto* conditions = static_cast<Filter*>(filter);
    std::vector<IUnknown*> found;
    Held<IyxsStorage> storage;
    // An unknown target fails here with the storage's error, which the test sees as a negative
    // result.
    HRESULT hr = openStorage(system, storage.out());
    if (hr < 0) return hr;
    std::vector<DeviceRecord> devices;
    if ((hr = listDevices(storage.p, devices)) < 0) return hr;
    for (const DeviceRecord& device : devices) {
      // Every device becomes a resource and is matched on its bag. A resource that does not match
      // is released at once, which also takes it out of gResources.
      DeviceResource* resource = newResource(system, device);
      if (conditions->matches(resource)) {
        found.push_back(resource);
      } else {
        release(resource);
      }
    }
    // Cables of the expert are searched only on the local system, after the devices.
    if (isLocal(system)) addCables(conditions, found);
    // No match means S_FALSE with *out null, not an error.
    if (found.empty()) return S_FALSE;
    if (gAnswerTwice) {
      // n is taken before appending, so only the original items are doubled: [a, b] becomes [a, b,
      // a, b], each copy with its own reference.
      const size_t n = found.size();
      for (size_t i = 0; i < n; ++i) {
        found[i]->AddRef();
        found.push_back(found[i]);
      }
    }
    *out = new ItemEnum(std::move(found));
    return S_OK;
  }

  HRESULT ResolveResourceText(BSTR text, IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (HRESULT hr = enter("ResolveResourceText"); hr < 0) return hr;
    std::wstring system;
    GUID id{};
    // Each failure here (bad text, unknown target, missing device) is reported as
    // kQvsysSimUnknownResource rather than the underlying error.
    if (!parseResourceText(text, system, id)) return kQvsysSimUnknownResource;
    Held<IyxsStorage> storage;
    if (openStorage(system.c_str(), storage.out()) < 0) return kQvsysSimUnknownResource;
    DeviceRecord device;
    // The device is read again, so a text taken before the device was removed no longer resolves.
    if (readDevice(storage.p, id, device) < 0) return kQvsysSimUnknownResource;
    *out = newResource(system.c_str(), device);
    return S_OK;
  }

  HRESULT ListExperts(BSTR system, IqvsysEnumItems** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (HRESULT hr = enter("ListExperts"); hr < 0) return hr;
    std::vector<IUnknown*> experts;
    if (isLocal(system)) {
      // The local expert comes first, and its reference from localExpert passes to the enumerator.
      // If it cannot be loaded, the list simply lacks it.
      if (IyxSysExpert* expert = localExpert()) experts.push_back(static_cast<IyxSysExpertInfo*>(expert));
    }
    Held<IyxsStorage> storage;
    HRESULT hr = openStorage(system, storage.out());
    std::vector<std::pair<std::wstring, std::wstring>> records;
    if (hr >= 0) hr = listExpertRecords(storage.p, records);
    // A storage error drops the expert reference already taken, so an unknown target returns its
    // error with *out still null.
    if (hr < 0) {
      for (IUnknown* expert : experts) expert->Release();
      return hr;
    }
    // Records follow in the order listExpertRecords gives them.
    for (auto& [name, version] : records) experts.push_back(new ExpertRecord(name, version));
    *out = new ItemEnum(std::move(experts));
    return S_OK;
  }

  HRESULT CreateFilter(IqvsysResourceFilter** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (HRESULT hr = enter("CreateFilter"); hr < 0) return hr;
    *out = new Filter();
    return S_OK;
  }

  HRESULT SaveResource(IyxSysPropertyBag* resource, uint32_t, int32_t* outFlag, BSTR* outText) override {
    if (resource == nullptr) return E_POINTER;
    // Outputs are cleared before the injection check, so even a failed call leaves them zeroed.
    // The uint32_t argument is unused.
    if (outFlag != nullptr) *outFlag = 0;
    if (outText != nullptr) *outText = nullptr;
    if (HRESULT hr = enter("SaveResource"); hr < 0) return hr;
    bool device = false;
    {
      std::lock_guard<std::mutex> lock(gMutex);
      // Membership is checked under gMutex. A bag that is not in the set is treated as a cable of
      // the expert.
      device = gResources.count(resource) != 0;
    }
    // The cast relies on membership, which shows the bag was created by newResource as a
    // DeviceResource.
    if (device) return saveDevice(static_cast<DeviceResource*>(resource));
    return saveCable(resource, outFlag);
  }

 private:
  static void release(DeviceResource* resource) { resource->Release(); }

  // Appends the local expert's cables that meet the filter.
  static void addCables(const Filter* conditions, std::vector<IUnknown*>& found) {
    IyxSysExpert* expert = localExpert();
    if (expert == nullptr) return;
    IyxSysEnumStringList* names = nullptr;
    // If ListResourceNames fails, no cables are added.
    if (expert->ListResourceNames(&names) >= 0 && names != nullptr) {
      BSTR name = nullptr;
      ULONG fetched = 0;
      // Names are fetched one at a time until Next stops returning S_OK.
      while (names->Next(1, &name, &fetched) == S_OK) {
        IyxSysPropertyBag* bag = nullptr;
        if (expert->GetPropertyBag(name, &bag) >= 0 && bag != nullptr) {
          // A matching bag's reference passes to the caller's list; any other bag is released.
          if (conditions->matches(bag)) {
            found.push_back(bag);
          } else {
            bag->Release();
          }
        }
        // The name is freed every round, whether or not a bag was found.
        freeBStr(name);
        name = nullptr;
      }
      names->Release();
    }
    expert->Release();
  }

  // Saves the whole bag, as the framework does: every connector text of the bag is
  // written to the device's storage in one commit under the lock, whether it changed
  // or not, so a value that another client stored since the bag was read is
  // overwritten with the bag's.
  static HRESULT saveDevice(DeviceResource* resource) {
    // Held before storage is even opened, so a test sees storage untouched by this save.
    holdDeviceSave(kQvsysSimHoldBeforeWrite);
    Held<IyxsStorage> storage;
    HRESULT hr = openStorage(resource->system().c_str(), storage.out());
    if (hr < 0) return hr;
    DeviceRecord stored;
    // The device must still exist. The record read into stored is used only for this check.
    if (readDevice(storage.p, resource->id(), stored) < 0) return kQvsysSimUnknownResource;
    // connectorTexts holds every connector, so unchanged ones are written as well; the test counts
    // three writes for three connectors.
    if ((hr = setDeviceCables(storage.p, resource->id(), resource->connectorTexts())) < 0) return hr;
    // Held after the commit, so storage already shows every text of the bag.
    holdDeviceSave(kQvsysSimHoldAfterCommit);
    return S_OK;
  }

  // A cable's bag goes to the cable expert.
  static HRESULT saveCable(IyxSysPropertyBag* bag, int32_t* outFlag) {
    BSTR name = nullptr;
    HRESULT hr = bag->GetString(kTagCableResourceName, &name);
    // A bag without a cable resource name cannot be saved and is reported as an unknown resource.
    if (hr < 0) return kQvsysSimUnknownResource;
    IyxSysExpert* expert = localExpert();
    if (expert == nullptr) {
      freeBStr(name);
      return E_FAIL;
    }
    int32_t flag = 0;
    IyxSysExpert2* expert2 = nullptr;
    // Saving is on the second interface. If the expert does not answer it, the query's error is
    // returned.
    hr = expert->QueryInterface(IID_IyxSysExpert2, reinterpret_cast<void**>(&expert2));
    if (hr >= 0) {
      hr = expert2->SaveResource(name, bag, &flag);
      expert2->Release();
    }
    expert->Release();
    freeBStr(name);
    // flag stays 0 unless the expert set it.
    if (outFlag != nullptr) *outFlag = flag;
    return hr;
  }

};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT qvsysInstantiateFramework(IUnknown** framework) {
  if (framework == nullptr) return E_POINTER;
  *framework = nullptr;
  if (HRESULT hr = enter("Instantiate"); hr < 0) return hr;
  *framework = static_cast<IqvsysFramework*>(new Framework());
  return S_OK;
}

QVSYS_SIM_API void qvsysSim_failNext(const char* method, HRESULT result, int32_t count) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Replaces any earlier injection for the same method.
  gInjections[method] = {result, count};
}

QVSYS_SIM_API int64_t qvsysSim_callCount(const char* method) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gCalls.find(method);
  // A method never called counts 0.
  return it == gCalls.end() ? 0 : it->second;
}

QVSYS_SIM_API void qvsysSim_holdDeviceSaves(int32_t point, int32_t count) {
  std::lock_guard<std::mutex> lock(gHoldMutex);
  // Only one point is armed at a time. Arming again replaces point and count and does not let
  // saves already held go.
  gHoldPoint = point;
  gHoldsLeft = count;
}

QVSYS_SIM_API int32_t qvsysSim_waitForHeldDeviceSaves(int32_t count, int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(gHoldMutex);
  // Returns 1 at once if enough saves are already held. A 0 ms timeout only checks the current
  // count.
  return gHoldChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return gHeld >= count; }) ? 1 : 0;
}

QVSYS_SIM_API void qvsysSim_releaseDeviceSaves() {
  std::lock_guard<std::mutex> lock(gHoldMutex);
  gHoldsLeft = 0;
  // Bumping the generation wakes every held save, and with gHoldsLeft at 0 later saves pass
  // straight through.
  ++gReleases;
  gHoldChanged.notify_all();
}

QVSYS_SIM_API void qvsysSim_reset() {
  // Releases under gHoldMutex first, then clears counters under gMutex, so the two locks are never
  // held together. The loaded expert and the live count are left as they are.
  qvsysSim_releaseDeviceSaves();
  gAnswerTwice = false;
  std::lock_guard<std::mutex> lock(gMutex);
  gCalls.clear();
  gInjections.clear();
}

// Counts only SimComObject instances.
QVSYS_SIM_API int64_t qvsysSim_liveObjects() { return gLive.load(); }

QVSYS_SIM_API void qvsysSim_answerTwice(int32_t on) { gAnswerTwice = on != 0; }

QVSYS_SIM_API HRESULT qvsysSim_localExpert(IUnknown** expert) {
  if (expert == nullptr) return E_POINTER;
  *expert = nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  // Loads under gMutex if needed and hands out the expert's IUnknown with an added reference.
  if (HRESULT hr = localExpertLocked(); hr < 0) return hr;
  gExpert->AddRef();
  *expert = gExpert;
  return S_OK;
}

QVSYS_SIM_API void qvsysSim_shutdown() {
  IUnknown* expert = nullptr;
  IyxSysExpert* itf = nullptr;
  {
    // Pointers are taken and cleared under gMutex, while Shutdown and Release run outside it. The
    // next localExpert call then loads a new expert.
    std::lock_guard<std::mutex> lock(gMutex);
    expert = gExpert;
    itf = gExpertItf;
    gExpert = nullptr;
    gExpertItf = nullptr;
  }
  if (itf != nullptr) {
    itf->Shutdown();
    itf->Release();
  }
  if (expert != nullptr) expert->Release();
}
