// Item infos: how a provider creates item UIs. A provider registers one info per
// kind of item under an item-class GUID; the creation walks ask the infos under
// the record's classes whether they match and let the first one create the object
// (aggregated in the host's outer object), bind it and enter it in the provider's
// items.
//
// P is the provider class (derived from CyxProvider); I the created class (derived
// from CyxItemUI or CyxCreateNewWizard).
#pragma once

#include <cstdint>
#include <cwchar>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/framework/com_ptr.h"
#include "ui/framework/item_ui.h"
#include "ui/framework/provider.h"
#include "ui/framework/yx_interfaces.h"

// Name-filter flags.
inline constexpr std::uint32_t kYxNameExact = 1;    // with a filter: equal; without: no name
inline constexpr std::uint32_t kYxNameExclude = 2;  // with a filter: different

// Expert properties of an explorer object's bag.
inline constexpr std::uint32_t kYxNumberOfExpertsTag = 0x101C000;
inline constexpr std::uint32_t kYxExpertNameTag = 0x101E000;      // + index
inline constexpr std::uint32_t kYxExpertObjectIdTag = 0x1022000;  // + index

// True when the bag lists `name` among its experts (case-insensitively in the
// user's locale); *index (when given) receives its position.
bool yxpResourceHasExpert(IyxSysPropertyBag* bag, const wchar_t* name, int* index);
// True when `name` counts as no name (null or empty).
inline bool yxpNoName(const wchar_t* name) noexcept { return name == nullptr || name[0] == L'\0'; }

template <class P>
class CyxpBindableItemInfo {
 public:
  using MatchCallback = bool (P::*)(const CQVIM& record, IUnknown* resource);

  CyxpBindableItemInfo() = default;
  CyxpBindableItemInfo(const CyxpBindableItemInfo&) = delete;
  CyxpBindableItemInfo& operator=(const CyxpBindableItemInfo&) = delete;
  virtual ~CyxpBindableItemInfo() = default;

  // Asked for records whose class is GUID_NULL (base: false).
  virtual bool IsWildcardMatch(const CQVIM&) { return false; }
  virtual HRESULT CreateItemUI(const CQVIM& record, IUnknown* resource, IUnknown* outer, IUnknown** out,
                               P* provider) = 0;
  // Not for direct infos; Match; then the interface filter (and, when the resource
  // is an explorer item, its record must be the given one).
  virtual bool CanBind(const CQVIM& record, IUnknown* resource, P* provider, std::uint32_t skip) {
    (void)skip;
    YX_MANAGE_STATE();
    if (m_direct || !Match(record, resource, provider)) {
      return false;
    }
    if (m_interfaceFilter == GUID_NULL) {
      return true;
    }
    CqvComPtr<IyxItemUI3> explorerItem = CqvComPtr<IyxItemUI3>::Query(resource, IID_IyxItemUI3);
    if (explorerItem) {
      CQVIM own;
      if (SUCCEEDED(explorerItem->GetItemRecord(&own)) && CQVIM::Compare(own, record) != 0) {
        return false;
      }
    }
    return static_cast<bool>(CqvComPtr<IUnknown>::Query(resource, m_interfaceFilter));
  }
  // The callback, the name filter, the identity filter. A null and an empty name
  // both count as no name.
  virtual bool Match(const CQVIM& record, IUnknown* resource, P* provider) {
    if (m_match != nullptr && (provider == nullptr || !(provider->*m_match)(record, resource))) {
      return false;
    }
    if (!m_nameFilter.empty()) {
      if (yxpNoName(record.name) && (m_nameFlags & kYxNameExact) != 0) {
        return false;
      }
      bool equal = std::wcscmp(record.name == nullptr ? L"" : record.name, m_nameFilter.c_str()) == 0;
      if (!equal && (m_nameFlags & kYxNameExact) != 0) {
        return false;
      }
      if (equal && (m_nameFlags & kYxNameExclude) != 0) {
        return false;
      }
    } else if (!yxpNoName(record.name) && (m_nameFlags & kYxNameExact) != 0) {
      return false;
    }
    if (m_identityFilter != GUID_NULL && !(record.identity == m_identityFilter)) {
      return false;
    }
    return true;
  }
  bool IsDirect() const noexcept { return m_direct; }
  // GUID_NULL when the info has none.
  const GUID& InterfaceFilter() const noexcept { return m_interfaceFilter; }

  void SetMatchCallback(MatchCallback callback) noexcept { m_match = callback; }
  void SetInterfaceFilter(const GUID& iid) noexcept { m_interfaceFilter = iid; }
  void SetNameFilter(const wchar_t* name, std::uint32_t flags) {
    m_nameFilter = name == nullptr ? L"" : name;
    m_nameFlags = flags;
  }
  void SetIdentityFilter(const GUID& identity) noexcept { m_identityFilter = identity; }

 protected:
  MatchCallback m_match = nullptr;
  bool m_direct = false;
  GUID m_interfaceFilter = GUID_NULL;
  std::wstring m_nameFilter;
  std::uint32_t m_nameFlags = 0;
  GUID m_identityFilter = GUID_NULL;
};

// The process-wide registry of infos of provider class P (infos live until the
// library unloads).
template <class P>
std::multimap<GUID, CyxpBindableItemInfo<P>*, bool (*)(const GUID&, const GUID&)>& yxpItemInfos() {
  static std::multimap<GUID, CyxpBindableItemInfo<P>*, bool (*)(const GUID&, const GUID&)> infos(&guidLess);
  return infos;
}
// Registers `info` (owned by the registry) under `key`.
template <class P>
void yxpRegisterItemInfo(const GUID& key, CyxpBindableItemInfo<P>* info) {
  yxpItemInfos<P>().emplace(key, info);
}
// The first info whose key is not less than `key`.
template <class P>
auto yxpFindItemInfo(const GUID& key) {
  return yxpItemInfos<P>().lower_bound(key);
}
// Appends the key of every info in key order, one entry per info; a GUID_NULL key
// only for an info without an interface filter.
template <class P>
void yxpAppendItemInfoClasses(std::vector<GUID>& classes) {
  for (const auto& [key, info] : yxpItemInfos<P>()) {
    if (key == GUID_NULL && !(info->InterfaceFilter() == GUID_NULL)) {
      continue;
    }
    classes.push_back(key);
  }
}
// Deletes every info (tests; a provider library never does).
template <class P>
void yxpClearItemInfos() {
  auto& infos = yxpItemInfos<P>();
  for (auto& entry : infos) {
    delete entry.second;
  }
  infos.clear();
}

// The creation step shared by the infos, after a match: an I aggregated in
// `outer` (its IUnknown with one reference in *out; an item UI learns that this
// object holds it), given the record and bound by
// `bind`; bound: its attached hook runs and S_OK; not bound: released, *out null,
// E_FAIL; a thrown HRESULT releases it and is returned.
template <class I, class Bind>
HRESULT yxpCreateBoundObject(const CQVIM& record, IUnknown* outer, IUnknown** out, Bind bind) {
  CQVComPolyObject<I>* poly = nullptr;
  HRESULT hr = CQVComPolyObject<I>::CreateInstance(outer, &poly);
  if (FAILED(hr)) return hr;
  poly->AddRef();
  *out = poly;
  try {
    I& object = poly->contained();
    if constexpr (std::is_base_of_v<CyxItemUI, I>) object.SetHolder(poly);
    object.SetRecord(record);
    if (bind(&object)) {
      object.Attached(*out);
      return S_OK;
    }
    hr = E_FAIL;
  } catch (HRESULT thrown) {
    hr = thrown;
  } catch (...) {
    hr = E_FAIL;
  }
  (*out)->Release();
  *out = nullptr;
  return hr;
}

// Creates an I (an item UI or a wizard) for records whose identity is the provider
// GUID (the provider's own nodes); only the keyed walk of CreateItemUI uses it.
template <class I, class P>
class CyxpBindableItemInfoT : public CyxpBindableItemInfo<P> {
 public:
  explicit CyxpBindableItemInfoT(const GUID& providerGuid) {
    this->m_direct = true;
    this->m_identityFilter = providerGuid;
  }

  HRESULT CreateItemUI(const CQVIM& record, IUnknown* resource, IUnknown* outer, IUnknown** out,
                       P* provider) override {
    YX_MANAGE_STATE();
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!this->Match(record, resource, provider)) return S_FALSE;
    return yxpCreateBoundObject<I>(record, outer, out,
                                   [&](I* object) { return Bind(record, resource, object, provider); });
  }

  virtual bool Bind(const CQVIM&, IUnknown*, I* object, P* provider) {
    return SUCCEEDED(object->Initialize(&GUID_NULL, nullptr, nullptr, nullptr, provider));
  }
};

// Creates item UIs I for items kept in the configuration storage and served by a
// system-configuration expert (a local or a remote kind).
template <class I, class P>
class CyxpDeviceItemYxsInfoT : public CyxpBindableItemInfo<P> {
 public:
  using DeviceFilter = bool (P::*)(IUnknown* object, int kind);

  // remote: matches remote targets (IsRemoteTarget); local: records without a name.
  CyxpDeviceItemYxsInfoT(bool remote, DeviceFilter filter, const wchar_t* expertName, const GUID& storageClass,
                         std::uint32_t tag = 0)
      : m_expertName(expertName == nullptr ? L"" : expertName),
        m_deviceFilter(filter),
        m_tag(tag),
        m_storageClass(storageClass) {
    if (remote) {
      this->m_match = static_cast<typename CyxpBindableItemInfo<P>::MatchCallback>(&P::IsRemoteTarget);
    } else {
      this->m_nameFlags = kYxNameExact;
    }
  }

  bool CanBind(const CQVIM& record, IUnknown* resource, P* provider, std::uint32_t skip) override {
    if (skip != 0) {
      return false;
    }
    return CyxpBindableItemInfo<P>::CanBind(record, resource, provider, skip);
  }

  bool Match(const CQVIM& record, IUnknown* resource, P* provider) override {
    CqvComPtr<IyxSysPropertyBag> bag = CqvComPtr<IyxSysPropertyBag>::Query(resource, IID_IyxSysPropertyBag);
    if (!bag) {
      return false;
    }
    int index = -1;
    bool found = yxpResourceHasExpert(bag.Get(), m_expertName.c_str(), &index);
    if (!found && !m_expertName.empty()) {
      return false;
    }
    if (m_storageClass == GUID_NULL) {
      return CyxpBindableItemInfo<P>::Match(record, resource, provider);
    }
    std::uint32_t tag = m_tag;
    if (tag == 0) {
      if (!found) {
        return false;
      }
      tag = kYxExpertObjectIdTag + static_cast<std::uint32_t>(index);
    }
    if (FAILED(bag->GetGuid(tag, &m_objectId))) {
      return false;
    }
    CqvComPtr<IyxsObject> object = StorageObject(provider);
    if (!object) {
      return false;
    }
    std::int32_t isOfClass = 0;
    if (object->IsOfClass(1, m_storageClass, &isOfClass) != S_OK) {
      return false;
    }
    if (m_deviceFilter != nullptr && !(provider->*m_deviceFilter)(object.Get(), 1)) {
      return false;
    }
    return CyxpBindableItemInfo<P>::Match(record, resource, provider);
  }

  HRESULT CreateItemUI(const CQVIM& record, IUnknown* resource, IUnknown* outer, IUnknown** out,
                       P* provider) override {
    YX_MANAGE_STATE();
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!this->Match(record, resource, provider)) return S_FALSE;
    return yxpCreateBoundObject<I>(record, outer, out, [&](I* item) { return Bind(record, resource, item, provider); });
  }

  virtual bool Bind(const CQVIM& record, IUnknown* resource, I* item, P* provider) {
    CqvComPtr<IyxsObject> object;
    CqvComPtr<IUnknown> notifier;
    if (!(m_objectId == GUID_NULL)) {
      object = StorageObject(provider);
      if (!object) {
        return false;
      }
      CqvComPtr<IyxsStorage> storage;
      if (SUCCEEDED(object->GetStorage(storage.Out())) && storage) {
        notifier = CqvComPtr<IUnknown>::Query(storage.Get(), IID_IyxsStorageNotifier);
      }
    }
    CqvComPtr<IyxItemUI> host = CqvComPtr<IyxItemUI>::Query(resource, IID_IyxItemUI);
    item->SetHostItemUI(host.Get());  // kept without a reference
    if (FAILED(item->Initialize(&m_objectId, object.Get(), notifier.Get(),
                                provider == nullptr ? nullptr : provider->GetHostObject(), provider))) {
      return false;
    }
    item->SetItemInfo(this);
    item->SetExpertName(m_expertName.c_str());
    if (provider != nullptr) {
      provider->EnterItem(record, item);
    }
    return true;
  }

  const GUID& LastObjectId() const noexcept { return m_objectId; }

 private:
  CqvComPtr<IyxsObject> StorageObject(P* provider) {
    CqvComPtr<IyxsObject> object;
    IyxHostServices* services = provider == nullptr ? nullptr : provider->GetHostServices();
    if (services == nullptr) {
      return object;
    }
    CqvComPtr<IUnknown> unknown;
    if (FAILED(services->GetStorageObject(m_objectId, unknown.Out())) || !unknown) {
      return object;
    }
    return CqvComPtr<IyxsObject>::Query(unknown.Get(), IID_IyxsObject);
  }

  std::wstring m_expertName;
  DeviceFilter m_deviceFilter;
  std::uint32_t m_tag;
  GUID m_storageClass;
  GUID m_objectId = GUID_NULL;
};

// The walk of CyxProvider::CreateItemUI: wildcard infos for a record of class
// GUID_NULL, otherwise the direct infos under the class and each further class.
// S_OK at the first creation; otherwise the last answer (S_FALSE when none asked).
template <class P>
HRESULT yxpCreateItemUIFromInfos(const CQVIM& record, IUnknown* outer, IUnknown** out, P* provider) {
  HRESULT last = S_FALSE;
  auto& infos = yxpItemInfos<P>();
  if (record.itemClass == GUID_NULL) {
    for (auto& entry : infos) {
      if (entry.second->IsWildcardMatch(record)) {
        last = entry.second->CreateItemUI(record, nullptr, outer, out, provider);
        if (last == S_OK) {
          return S_OK;
        }
      }
    }
    return last;
  }
  auto walkKey = [&](const GUID& key) -> bool {
    auto range = infos.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second->IsDirect()) {
        last = it->second->CreateItemUI(record, nullptr, outer, out, provider);
        if (last == S_OK) {
          return true;
        }
      }
    }
    return false;
  };
  if (walkKey(record.itemClass)) {
    return S_OK;
  }
  for (std::uint32_t i = 0; record.classes != nullptr && i < record.classCount; ++i) {
    if (walkKey(record.classes[i])) {
      return S_OK;
    }
  }
  return last;
}

// The walk of CyxProvider::CreateNthItemUI: keys GUID_NULL, the class, then each
// further class (every info for a record of class GUID_NULL); the `skip` first
// infos that can bind are only counted.
template <class P>
HRESULT yxpCreateNthItemUIFromInfos(const CQVIM& record, IUnknown* resource, std::uint32_t skip, IUnknown* outer,
                                    IUnknown** out, P* provider) {
  HRESULT last = S_FALSE;
  std::uint32_t skipped = 0;
  auto& infos = yxpItemInfos<P>();
  auto ask = [&](CyxpBindableItemInfo<P>* info) -> bool {
    if (!info->CanBind(record, resource, provider, skip)) {
      return false;
    }
    if (skipped < skip) {
      ++skipped;
      return false;
    }
    last = info->CreateItemUI(record, resource, outer, out, provider);
    return last == S_OK;
  };
  if (record.itemClass == GUID_NULL) {
    for (auto& entry : infos) {
      if (ask(entry.second)) {
        return S_OK;
      }
    }
    return last;
  }
  auto walkKey = [&](const GUID& key) -> bool {
    auto range = infos.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      if (ask(it->second)) {
        return true;
      }
    }
    return false;
  };
  if (walkKey(GUID_NULL) || walkKey(record.itemClass)) {
    return S_OK;
  }
  for (std::uint32_t i = 0; record.classes != nullptr && i < record.classCount; ++i) {
    if (walkKey(record.classes[i])) {
      return S_OK;
    }
  }
  return last;
}
