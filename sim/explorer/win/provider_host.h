// What the Wine tests of qvkovauiu.yxx share: the explorer's installation (the
// folder of the test program, registered in the real registry), loading the
// provider from its "UI Providers" folder, the provider's identities, and the
// property bag the explorer keeps for a shown cable.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "cable/expert_framework/yxsys_interfaces.h"
#include "sim/explorer/explorer_host.h"
#include "ui/framework/yx_interfaces.h"

namespace providerhost {

using PFN_yxGetProvider = HRESULT(WINAPI*)(BOOL createNew, IyxProvider** out);

inline constexpr GUID kProviderGuid = {0x411B858A, 0x21A0, 0x42D3, {0xA1, 0x90, 0x36, 0x7D, 0x7A, 0x30, 0x06, 0x58}};
inline constexpr GUID kCableItemClass = {0x5AA38421, 0x5A74, 0x42D7, {0xB9, 0xA2, 0xC6, 0xAA, 0x3B, 0x48, 0x0B, 0xDB}};
inline constexpr GUID kDeviceCategory = {0x76EBE674, 0x97A2, 0x4B83, {0x98, 0xCB, 0x38, 0x7D, 0x1B, 0x9E, 0x7C, 0x56}};
inline constexpr GUID kRemoteDeviceCategory = {0x173E5372, 0xCE57, 0x4352,
                                               {0x95, 0xAE, 0xE2, 0x57, 0xA3, 0x60, 0x2D, 0x0D}};

// The folder of the running program, with its final backslash (narrow: the
// explorer's registry value is read narrow).
inline std::string programFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Records `folder` as the explorer's installation ("SelfRegisteredPath" of
// HKEY_LOCAL_MACHINE "Software\Quorvane\Orbisca"), as the explorer's set-up does.
inline bool registerInstallation(const std::string& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Orbisca", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS set = RegSetValueExA(key, "SelfRegisteredPath", 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(folder.c_str()),
                                     static_cast<DWORD>(folder.size() + 1));
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

// Loads the provider as the explorer does: by its full path, from the
// installation's "UI Providers" folder.
inline HMODULE loadProvider() {
  const std::string path = programFolder() + "UI Providers\\qvkovauiu.yxx";
  return LoadLibraryA(path.c_str());
}

// The export, by its decorated standard-call name.
inline PFN_yxGetProvider providerEntry(HMODULE provider) {
  return reinterpret_cast<PFN_yxGetProvider>(
      reinterpret_cast<void*>(GetProcAddress(provider, "_yxGetProvider@8")));
}

// The colour of a 16 x 16 icon's first pixel, 0x00RRGGBB (CLR_INVALID when it
// cannot be read): the explorer's resource library stand-ins each have icons of
// one colour of their own.
inline COLORREF iconColour(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return CLR_INVALID;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = 16;
  format.bmiHeader.biHeight = -16;  // top-down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::uint32_t pixels[16 * 16] = {};
  HDC dc = CreateCompatibleDC(nullptr);
  const int rows = GetDIBits(dc, info.hbmColor, 0, 16, pixels, &format, DIB_RGB_COLORS);
  DeleteDC(dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return rows == 16 ? pixels[0] & 0xFFFFFFu : CLR_INVALID;
}

inline std::wstring take(BSTR text) {
  std::wstring value = text != nullptr ? text : L"";
  SysFreeString(text);
  return value;
}

inline std::wstring guidText(const GUID& id) {
  wchar_t text[39] = {};
  StringFromGUID2(id, text, 39);
  return text;
}

// The property bag the explorer keeps for a shown cable: served by the expert
// "kova", with the cable's object id and resource name. Only reads are served.
class CableBag final : public IyxSysPropertyBag {
 public:
  explicit CableBag(const GUID& cable) : cable_(cable), name_(guidText(cable)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IyxSysPropertyBag)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IyxSysPropertyBag*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTags(IyxSysEnumPropertyTag**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE HasProperty(uint32_t tag) override {
    return tag == kExperts || tag == kExpertName || tag == kObjectId || tag == kResourceName ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyType(uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveProperty(uint32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBool(uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetInt(uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetUnsigned(uint32_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDouble(uint32_t, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGuid(uint32_t, GUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetString(uint32_t, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBool(uint32_t, int32_t*) override { return kAbsent; }
  HRESULT STDMETHODCALLTYPE GetInt(uint32_t tag, int32_t* out) override {
    if (out == nullptr) return E_POINTER;
    if (tag != kExperts) return kAbsent;
    *out = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUnsigned(uint32_t, uint32_t*) override { return kAbsent; }
  HRESULT STDMETHODCALLTYPE GetDouble(uint32_t, double*) override { return kAbsent; }
  HRESULT STDMETHODCALLTYPE GetGuid(uint32_t tag, GUID* out) override {
    if (out == nullptr) return E_POINTER;
    if (tag != kObjectId) return kAbsent;
    *out = cable_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetString(uint32_t tag, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (tag == kExpertName) *out = SysAllocString(L"kova");
    if (tag == kResourceName) *out = SysAllocString(name_.c_str());
    return *out != nullptr ? S_OK : kAbsent;
  }

 private:
  ~CableBag() = default;
  static constexpr uint32_t kExperts = 0x101C000;      // number of experts serving the resource
  static constexpr uint32_t kExpertName = 0x101E000;   // the first expert's name
  static constexpr uint32_t kObjectId = 0x1022000;
  static constexpr uint32_t kResourceName = 0x1045000;
  static constexpr HRESULT kAbsent = static_cast<HRESULT>(0x80040371u);
  ULONG count_ = 1;
  GUID cable_;
  std::wstring name_;
};


// The shared provider obtained through `entry` and initialised with `host`'s
// services and host object, as the explorer does it (a failed step fails the test).
inline IyxProvider* initialisedProvider(PFN_yxGetProvider entry, explorersim::Explorer& host) {
  IyxProvider* provider = nullptr;
  EXPECT_EQ(entry(FALSE, &provider), S_OK);
  if (provider != nullptr) {
    EXPECT_EQ(provider->Initialize(host.services(), 0, 0, host.hostObject()), S_OK);
  }
  return provider;
}

// Terminates and releases what initialisedProvider gave (null does nothing).
inline void endProvider(IyxProvider*& provider) {
  if (provider == nullptr) return;
  provider->Terminate();
  provider->Release();
  provider = nullptr;
}

// The create-new wizard of the local system's Device category node, as `host`
// shows it to `provider`.
inline IyxCreateNewWizard* localWizard(IyxProvider* provider, explorersim::Explorer& host, CQVIM& target) {
  target = CQVIM();
  target.itemClass = kDeviceCategory;
  target.identity = kProviderGuid;
  host.addExplorerObject(target, nullptr, L"");
  IUnknown* object = nullptr;
  EXPECT_EQ(provider->HostCreateItemUI(&target, nullptr, &object), S_OK);
  if (object == nullptr) return nullptr;
  void* wizard = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IyxCreateNewWizard, &wizard), S_OK);
  object->Release();
  return static_cast<IyxCreateNewWizard*>(wizard);
}

// A local cable the explorer shows: the item's own IUnknown (which keeps the
// aggregated item alive; `outer` is the explorer object) and its item UI, whose
// reference is the explorer object's.
inline IUnknown* showCable(IyxProvider* provider, explorersim::Explorer& host, const GUID& cable, IyxItemUI** ui) {
  *ui = nullptr;
  CQVIM record;
  record.itemClass = kCableItemClass;
  record.identity = cable;
  CableBag* bag = new CableBag(cable);
  IUnknown* resource = host.addExplorerObject(record, bag, L"");
  bag->Release();
  IUnknown* item = nullptr;
  EXPECT_EQ(provider->HostCreateNthItemUI(&record, resource, 0, resource, &item), S_OK);
  if (item == nullptr) return nullptr;
  EXPECT_EQ(item->QueryInterface(IID_IyxItemUI, reinterpret_cast<void**>(ui)), S_OK);
  return item;
}

}  // namespace providerhost
