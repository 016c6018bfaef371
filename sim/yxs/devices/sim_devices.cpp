/*
 * Stores and reads device and expert records as objects of an IyxsStorage. Each write takes the
 * storage lock by polling the storage's IyxsStorageLock interface, then creates or fetches one
 * object, sets its members and commits. When any step fails it reverts, and it unlocks afterwards.
 * Connector data sits in members numbered base plus connector index, with the connector count
 * stored beside them. Reads take no lock: they fetch objects by id or enumerate a class's ids,
 * copy each member into plain structs and stop at the first failure.
 */
#include "sim/yxs/devices/sim_devices.h"

#include <chrono>
#include <thread>

// Frees the text that GetString hands out; readText calls it after copying.
extern "C" void yxsFree(void* text);

namespace yxssim::devices {
namespace {

// Releases a COM-style pointer at the end of a scope.
template <class T>
struct Held {
  // Filled through out() by a creating call; released once in the destructor when non-null.
  T* p = nullptr;
  ~Held() {
    if (p != nullptr) p->Release();
  }
  // Gives the address of p for COM out-parameters, so the callee's reference becomes owned by this
  // Held.
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// A null text from a successful GetString becomes an empty string. On failure, out is left
// unchanged and nothing is freed.
HRESULT readText(IyxsObject* object, uint32_t member, std::wstring& out) {
  wchar_t* text = nullptr;
  HRESULT hr = object->GetString(member, &text);
  if (hr < 0) return hr;
  out = text != nullptr ? text : L"";
  yxsFree(text);
  return S_OK;
}

HRESULT readNumber(IyxsObject* object, uint32_t member, uint32_t& out) { return object->GetU32(member, &out); }

// Runs `write` on a new object of `classId` under the storage lock and commits;
// reverts when any step fails.
template <class Write>
HRESULT createUnderLock(IyxsStorage* storage, const GUID& classId, GUID* id, Write write) {
  if (storage == nullptr) return E_POINTER;
  // Returns before anything is created when the lock is not granted, so no Revert or unlock
  // happens on that path.
  if (HRESULT hr = lockStorage(storage); hr < 0) return hr;
  Held<IyxsObject> object;
  HRESULT hr = storage->CreateObject(classId, 0, object.out());
  if (hr >= 0) hr = write(object.p);
  if (hr >= 0 && id != nullptr) hr = object->GetID(id);
  if (hr >= 0) hr = storage->Commit(0, 0);
  // A failure at any of create, write, GetID or Commit discards the uncommitted changes. Unlock
  // follows on both paths.
  if (hr < 0) storage->Revert();
  unlockStorage(storage);
  return hr;
}

// Runs `write` on the stored object `id` under the storage lock and commits;
// reverts when any step fails.
template <class Write>
HRESULT writeUnderLock(IyxsStorage* storage, const GUID& id, Write write) {
  if (storage == nullptr) return E_POINTER;
  if (HRESULT hr = lockStorage(storage); hr < 0) return hr;
  Held<IyxsObject> object;
  HRESULT hr = storage->GetObject(id, object.out());
  if (hr >= 0) hr = write(object.p);
  if (hr >= 0) hr = storage->Commit(0, 0);
  if (hr < 0) storage->Revert();
  unlockStorage(storage);
  return hr;
}

// Collects the ids of every object of classId one at a time. On failure, hr holds the error and
// the ids gathered so far are returned.
std::vector<GUID> objectsOf(IyxsStorage* storage, const GUID& classId, HRESULT& hr) {
  std::vector<GUID> ids;
  Held<IUnknown> handle;
  hr = storage->OpenClass(classId, 0, 0, handle.out());
  if (hr < 0) return ids;
  Held<IyxsEnumObjectIds> enumerator;
  hr = storage->EnumObjects(handle.p, enumerator.out());
  if (hr < 0) return ids;
  for (;;) {
    GUID id{};
    uint32_t fetched = 0;
    hr = enumerator->Next(1, &id, &fetched);
    if (hr < 0) return ids;
    // Zero fetched ends the enumeration.
    if (fetched == 0) break;
    ids.push_back(id);
  }
  // Resets hr so that a success code other than S_OK from the last Next is not passed on.
  hr = S_OK;
  return ids;
}

}  // namespace

// Polls TryLock, sleeping 1 ms between tries. The deadline is checked only after a refused try, so
// even a timeoutMs of 0 gets one attempt. A TryLock error returns at once.
HRESULT lockStorage(IyxsStorage* storage, int timeoutMs) {
  Held<IyxsStorageLock> lock;
  HRESULT hr = storage->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out()));
  if (hr < 0) return hr;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int32_t acquired = 0;
    hr = lock->TryLock(&acquired);
    if (hr < 0) return hr;
    if (acquired != 0) return S_OK;
    if (std::chrono::steady_clock::now() > deadline) return E_FAIL;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Does nothing when the storage has no lock interface.
void unlockStorage(IyxsStorage* storage) {
  Held<IyxsStorageLock> lock;
  if (storage->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())) >= 0) lock->Unlock();
}

HRESULT createDevice(IyxsStorage* storage, const DeviceProfile& profile, GUID* id) {
  // Sizes are checked before locking, so an oversized profile writes nothing. For example, five
  // usable flags give E_INVALIDARG.
  if (profile.usable.size() > static_cast<size_t>(kMaxConnectors) ||
      profile.cables.size() > static_cast<size_t>(kMaxConnectors)) {
    return E_INVALIDARG;
  }
  return createUnderLock(storage, kDeviceClassId, id, [&](IyxsObject* object) {
    HRESULT hr = object->SetString(kProductMember, profile.product.c_str());
    if (hr >= 0) hr = object->SetString(kAliasMember, profile.alias.c_str());
    if (hr >= 0) hr = object->SetU32(kSimulatedMember, profile.simulated ? 1 : 0);
    // Stores the usable count as the connector count; cables may be shorter, and unused cable
    // members are then never written.
    if (hr >= 0) hr = object->SetU32(kConnectorCountMember, static_cast<uint32_t>(profile.usable.size()));
    for (size_t i = 0; hr >= 0 && i < profile.usable.size(); ++i) {
      // Member ids are base plus index: connector 2's flag goes to 0x58C00212.
      hr = object->SetU32(kUsableMember + static_cast<uint32_t>(i), profile.usable[i]);
    }
    for (size_t i = 0; hr >= 0 && i < profile.cables.size(); ++i) {
      hr = object->SetString(kConnectorCableMember + static_cast<uint32_t>(i), profile.cables[i].c_str());
    }
    return hr;
  });
}

// Accepts indexes 0 to kMaxConnectors - 1; text is passed to SetString unchanged.
HRESULT setDeviceCable(IyxsStorage* storage, const GUID& id, int index, const wchar_t* text) {
  if (storage == nullptr) return E_POINTER;
  if (index < 0 || index >= kMaxConnectors) return E_INVALIDARG;
  return writeUnderLock(storage, id, [&](IyxsObject* object) {
    return object->SetString(kConnectorCableMember + static_cast<uint32_t>(index), text);
  });
}

HRESULT setDeviceCables(IyxsStorage* storage, const GUID& id, const std::vector<std::wstring>& texts) {
  if (storage == nullptr) return E_POINTER;
  // Connectors at or beyond texts.size() keep their stored text.
  if (texts.size() > static_cast<size_t>(kMaxConnectors)) return E_INVALIDARG;
  return writeUnderLock(storage, id, [&](IyxsObject* object) {
    HRESULT hr = S_OK;
    for (size_t i = 0; hr >= 0 && i < texts.size(); ++i) {
      hr = object->SetString(kConnectorCableMember + static_cast<uint32_t>(i), texts[i].c_str());
    }
    return hr;
  });
}

HRESULT addExpertRecord(IyxsStorage* storage, const wchar_t* name, const wchar_t* version) {
  // Passes nullptr as id because the new expert's id is not reported.
  return createUnderLock(storage, kExpertClassId, nullptr, [&](IyxsObject* object) {
    HRESULT hr = object->SetString(kExpertNameMember, name);
    if (hr >= 0) hr = object->SetString(kExpertVersionMember, version);
    return hr;
  });
}

HRESULT readDevice(IyxsStorage* storage, const GUID& id, DeviceRecord& out) {
  if (storage == nullptr) return E_POINTER;
  Held<IyxsObject> object;
  HRESULT hr = storage->GetObject(id, object.out());
  if (hr < 0) return hr;
  int32_t isDevice = 0;
  // Any result but S_OK, including S_FALSE for another class, is reported as E_INVALIDARG. Nothing
  // in out has been changed by then.
  if (object->IsOfClass(0, kDeviceClassId, &isDevice) != S_OK) return E_INVALIDARG;
  out.id = id;
  uint32_t simulated = 0, count = 0;
  if ((hr = readText(object.p, kProductMember, out.profile.product)) < 0) return hr;
  if ((hr = readText(object.p, kAliasMember, out.profile.alias)) < 0) return hr;
  if ((hr = readNumber(object.p, kSimulatedMember, simulated)) < 0) return hr;
  if ((hr = readNumber(object.p, kConnectorCountMember, count)) < 0) return hr;
  // A stored count above the limit is clamped: a count of 7 reads only connectors 0 to 3.
  if (count > static_cast<uint32_t>(kMaxConnectors)) count = kMaxConnectors;
  out.profile.simulated = simulated != 0;
  // Sizes both vectors to count before the loop fills them by index.
  out.profile.usable.assign(count, 0);
  out.profile.cables.assign(count, std::wstring());
  for (uint32_t i = 0; i < count; ++i) {
    if ((hr = readNumber(object.p, kUsableMember + i, out.profile.usable[i])) < 0) return hr;
    if ((hr = readText(object.p, kConnectorCableMember + i, out.profile.cables[i])) < 0) return hr;
  }
  return S_OK;
}

HRESULT listDevices(IyxsStorage* storage, std::vector<DeviceRecord>& out) {
  if (storage == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  std::vector<GUID> ids = objectsOf(storage, kDeviceClassId, hr);
  if (hr < 0) return hr;
  // out is cleared only after enumeration succeeds. A readDevice failure later leaves the records
  // read so far in out.
  out.clear();
  for (const GUID& id : ids) {
    DeviceRecord record;
    if ((hr = readDevice(storage, id, record)) < 0) return hr;
    out.push_back(std::move(record));
  }
  return S_OK;
}

HRESULT listExpertRecords(IyxsStorage* storage, std::vector<std::pair<std::wstring, std::wstring>>& out) {
  if (storage == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  std::vector<GUID> ids = objectsOf(storage, kExpertClassId, hr);
  if (hr < 0) return hr;
  out.clear();
  for (const GUID& id : ids) {
    Held<IyxsObject> object;
    // Objects come from enumerating kExpertClassId, so no class check is made here.
    if ((hr = storage->GetObject(id, object.out())) < 0) return hr;
    std::wstring name, version;
    if ((hr = readText(object.p, kExpertNameMember, name)) < 0) return hr;
    if ((hr = readText(object.p, kExpertVersionMember, version)) < 0) return hr;
    out.emplace_back(std::move(name), std::move(version));
  }
  return S_OK;
}

}  // namespace yxssim::devices
