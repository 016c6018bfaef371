/*
 * Wraps framework calls in owners for COM pointers and BSTRs that release them when an HRESULT is
 * thrown. Each top-level lookup creates a fresh framework object. findResourceByObjectId filters a
 * system's resources by object id and accepts at most one match. getKovaExpertVersion walks the
 * expert list for the one named kova, and kovaExpertVersionsMatch compares the local and target
 * versions through one framework object.
 */
#include "ui/cable_provider/framework_access.h"

#include <cwchar>

#include "ui/cable_provider/device_connectors.h"

namespace nQVKOVAUIU100 {

namespace {

// An owned BSTR copy of a text.
class tBStr {
 public:
  explicit tBStr(const wchar_t* text) : value_(text != nullptr ? allocBStr(text) : nullptr) {
    // An empty text may yield a null BSTR, which stands for the empty string; only a non-empty
    // text without one is out of memory.
    if (text != nullptr && value_ == nullptr && text[0] != L'\0') throw static_cast<HRESULT>(E_OUTOFMEMORY);
  }
  tBStr() = default;
  ~tBStr() { freeBStr(value_); }
  tBStr(const tBStr&) = delete;
  tBStr& operator=(const tBStr&) = delete;
  BSTR Get() const { return value_; }
  // Frees any held string before handing out its slot, so reusing one tBStr as an out-parameter
  // does not leak.
  BSTR* Out() {
    freeBStr(value_);
    value_ = nullptr;
    return &value_;
  }

 private:
  BSTR value_ = nullptr;
};

}  // namespace

CqvComPtr<IqvsysFramework> instantiateFramework() {
  IUnknown* framework = nullptr;
  HRESULT hr = qvsysInstantiateFramework(&framework);
  // The returned pointer is attached before the result is checked, so a failure that still
  // returned an object releases it.
  CqvComPtr<IqvsysFramework> held = CqvComPtr<IqvsysFramework>::Attach(static_cast<IqvsysFramework*>(framework));
  throwIfFailed(hr);
  if (!held) throw static_cast<HRESULT>(E_FAIL);
  return held;
}

CqvComPtr<IyxSysPropertyBag> findResourceByObjectId(const std::wstring& systemName, const GUID& id) {
  CqvComPtr<IqvsysFramework> framework = instantiateFramework();
  CqvComPtr<IqvsysResourceFilter> filter;
  throwIfFailed(framework->CreateFilter(filter.Out()));
  if (!filter) throw static_cast<HRESULT>(E_FAIL);
  throwIfFailed(filter->AddGuidCondition(qvsys::kTagObjectId, id));
  CqvComPtr<IqvsysEnumItems> found;
  HRESULT hr = framework->FindResources(systemName.c_str(), 1, filter.Get(), found.Out());
  throwIfFailed(hr);
  // S_FALSE is a success that found nothing, so it gives a null bag rather than a throw.
  if (hr == S_FALSE || !found) return {};
  CqvComPtr<IUnknown> first;
  ULONG fetched = 0;
  hr = found->Next(1, first.Out(), &fetched);
  throwIfFailed(hr);
  if (hr == S_FALSE || !first) return {};
  CqvComPtr<IUnknown> second;
  // Exactly one resource may carry the id.
  if (found->Next(1, second.Out(), &fetched) != S_FALSE) throw static_cast<HRESULT>(E_FAIL);
  CqvComPtr<IyxSysPropertyBag> bag;
  throwIfFailed(first->QueryInterface(IID_IyxSysPropertyBag, reinterpret_cast<void**>(bag.Out())));
  return bag;
}

bool resolvesResourceText(IqvsysFramework* framework, const std::wstring& text) {
  tBStr value(text.c_str());
  CqvComPtr<IUnknown> resource;
  return framework->ResolveResourceText(value.Get(), resource.Out()) >= 0;
}

void saveResource(IqvsysFramework* framework, IyxSysPropertyBag* resource) {
  int32_t flag = 0;
  tBStr remark;
  throwIfFailed(framework->SaveResource(resource, 0, &flag, remark.Out()));
}

std::optional<std::wstring> getKovaExpertVersion(IqvsysFramework* framework, const wchar_t* systemName) {
  tBStr name(systemName);
  CqvComPtr<IqvsysEnumItems> experts;
  throwIfFailed(framework->ListExperts(name.Get(), experts.Out()));
  if (!experts) throw kNoKovaExpert;
  for (;;) {
    CqvComPtr<IUnknown> item;
    ULONG fetched = 0;
    if (experts->Next(1, item.Out(), &fetched) != S_OK || !item) break;
    // An expert item answers the expert-info slots 5 (version) and 6 (name).
    auto* expert = reinterpret_cast<IyxSysExpertInfo*>(item.Get());
    tBStr expertName;
    throwIfFailed(expert->GetExpertName(expertName.Out()));
    // The name must be "kova" exactly: case and length.
    if (bstrLength(expertName.Get()) != 4 || std::wmemcmp(expertName.Get(), L"kova", 4) != 0) continue;
    tBStr version;
    throwIfFailed(expert->GetVersion(version.Out()));
    // A null version BSTR gives nothing, while a non-null empty one gives an empty string, so
    // kovaExpertVersionsMatch tells the two apart.
    if (version.Get() == nullptr) return std::nullopt;
    return std::wstring(version.Get(), bstrLength(version.Get()));
  }
  throw kNoKovaExpert;
}

bool kovaExpertVersionsMatch(const wchar_t* targetName) {
  CqvComPtr<IqvsysFramework> framework = instantiateFramework();
  std::optional<std::wstring> local = getKovaExpertVersion(framework.Get(), kLocalHostName);
  std::optional<std::wstring> remote = getKovaExpertVersion(framework.Get(), targetName);
  return local == remote;
}

}  // namespace nQVKOVAUIU100
