#include "ui/cable_provider/framework_access.h"

#include <cwchar>

#include "ui/cable_provider/device_connectors.h"

namespace nQVKOVAUIU100 {

namespace {

// An owned BSTR copy of a text.
class tBStr {
 public:
  explicit tBStr(const wchar_t* text) : value_(text != nullptr ? allocBStr(text) : nullptr) {
    if (text != nullptr && value_ == nullptr && text[0] != L'\0') throw static_cast<HRESULT>(E_OUTOFMEMORY);
  }
  tBStr() = default;
  ~tBStr() { freeBStr(value_); }
  tBStr(const tBStr&) = delete;
  tBStr& operator=(const tBStr&) = delete;
  BSTR get() const { return value_; }
  BSTR* out() {
    freeBStr(value_);
    value_ = nullptr;
    return &value_;
  }

 private:
  BSTR value_ = nullptr;
};

}  // namespace

tComRef<IqvsysFramework> instantiateFramework() {
  IUnknown* framework = nullptr;
  HRESULT hr = qvsysInstantiateFramework(&framework);
  tComRef<IqvsysFramework> held(static_cast<IqvsysFramework*>(framework));
  throwIfFailed(hr);
  if (!held) throw static_cast<HRESULT>(E_FAIL);
  return held;
}

tComRef<IyxSysPropertyBag> findResourceByObjectId(const std::wstring& systemName, const GUID& id) {
  tComRef<IqvsysFramework> framework = instantiateFramework();
  tComRef<IqvsysResourceFilter> filter;
  throwIfFailed(framework->CreateFilter(filter.out()));
  if (!filter) throw static_cast<HRESULT>(E_FAIL);
  throwIfFailed(filter->AddGuidCondition(qvsys::kTagObjectId, id));
  tComRef<IqvsysEnumItems> found;
  HRESULT hr = framework->FindResources(systemName.c_str(), 1, filter.get(), found.out());
  throwIfFailed(hr);
  if (hr == S_FALSE || !found) return {};
  tComRef<IUnknown> first;
  ULONG fetched = 0;
  hr = found->Next(1, first.out(), &fetched);
  throwIfFailed(hr);
  if (hr == S_FALSE || !first) return {};
  tComRef<IUnknown> second;
  // Exactly one resource may carry the id.
  if (found->Next(1, second.out(), &fetched) != S_FALSE) throw static_cast<HRESULT>(E_FAIL);
  tComRef<IyxSysPropertyBag> bag;
  throwIfFailed(first->QueryInterface(IID_IyxSysPropertyBag, reinterpret_cast<void**>(bag.out())));
  return bag;
}

bool resolvesResourceText(IqvsysFramework* framework, const std::wstring& text) {
  tBStr value(text.c_str());
  tComRef<IUnknown> resource;
  return framework->ResolveResourceText(value.get(), resource.out()) >= 0;
}

void saveResource(IqvsysFramework* framework, IyxSysPropertyBag* resource) {
  int32_t flag = 0;
  tBStr remark;
  throwIfFailed(framework->SaveResource(resource, 0, &flag, remark.out()));
}

std::optional<std::wstring> getKovaExpertVersion(IqvsysFramework* framework, const wchar_t* systemName) {
  tBStr name(systemName);
  tComRef<IqvsysEnumItems> experts;
  throwIfFailed(framework->ListExperts(name.get(), experts.out()));
  if (!experts) throw kNoKovaExpert;
  for (;;) {
    tComRef<IUnknown> item;
    ULONG fetched = 0;
    if (experts->Next(1, item.out(), &fetched) != S_OK || !item) break;
    // An expert item answers the expert-info slots 5 (version) and 6 (name).
    auto* expert = reinterpret_cast<IyxSysExpertInfo*>(item.get());
    tBStr expertName;
    throwIfFailed(expert->GetExpertName(expertName.out()));
    // The name must be "kova" exactly: case and length.
    if (bstrLength(expertName.get()) != 4 || std::wmemcmp(expertName.get(), L"kova", 4) != 0) continue;
    tBStr version;
    throwIfFailed(expert->GetVersion(version.out()));
    if (version.get() == nullptr) return std::nullopt;
    return std::wstring(version.get(), bstrLength(version.get()));
  }
  throw kNoKovaExpert;
}

bool kovaExpertVersionsMatch(const wchar_t* targetName) {
  tComRef<IqvsysFramework> framework = instantiateFramework();
  std::optional<std::wstring> local = getKovaExpertVersion(framework.get(), kLocalHostName);
  std::optional<std::wstring> remote = getKovaExpertVersion(framework.get(), targetName);
  return local == remote;
}

}  // namespace nQVKOVAUIU100
