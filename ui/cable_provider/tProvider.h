// The cable UI provider: the provider object the explorer obtains from the library's
// export, with the four item infos it registers (two create-new wizard infos for the
// Device and RemoteDevice categories, a local and a remote cable-item info).
#pragma once

#include <cstdint>
#include <vector>

#include "ui/framework/provider.h"

namespace nQVKOVAUIU100 {
// {411B858A-21A0-42D3-A190-367D7A300658}
inline constexpr GUID kProviderGuid = {0x411B858A, 0x21A0, 0x42D3, {0xA1, 0x90, 0x36, 0x7D, 0x7A, 0x30, 0x06, 0x58}};
// {76EBE674-97A2-4B83-98CB-387D1B9E7C56}, {173E5372-CE57-4352-95AE-E257A3602D0D}
inline constexpr GUID kDeviceCategory = {0x76EBE674, 0x97A2, 0x4B83, {0x98, 0xCB, 0x38, 0x7D, 0x1B, 0x9E, 0x7C, 0x56}};
inline constexpr GUID kRemoteDeviceCategory = {0x173E5372, 0xCE57, 0x4352,
                                               {0x95, 0xAE, 0xE2, 0x57, 0xA3, 0x60, 0x2D, 0x0D}};
// {5AA38421-5A74-42D7-B9A2-C6AA3B480BDB}: the cable item class.
inline constexpr GUID kCableItemClass = {0x5AA38421, 0x5A74, 0x42D7, {0xB9, 0xA2, 0xC6, 0xAA, 0x3B, 0x48, 0x0B, 0xDB}};
}  // namespace nQVKOVAUIU100

class tProvider : public CyxProvider {
 public:
  tProvider() = default;

  // 3: loads the localized resources first, then the base; any exception: E_FAIL.
  HRESULT STDMETHODCALLTYPE Initialize(IUnknown* services, std::uint32_t a, std::uint32_t b, IUnknown* host) override;
  HRESULT CreateItemUI(const CQVIM& item, IUnknown* outer, IUnknown** out) override;                    // 31
  HRESULT CreateNthItemUI(const CQVIM& item, IUnknown* resource, std::uint32_t skip, IUnknown* outer,
                          IUnknown** out) override;                                                      // 32
  // 33: (item info, record, resource): S_OK when the info can bind them, else S_FALSE.
  HRESULT UnbindItemUI(void* itemInfo, UINT_PTR a, UINT_PTR b) override;
  void GetItemClassGuids(std::vector<GUID>& classes) override;      // 34
  void GetBindableInterfaceIds(std::vector<GUID>& ids) override;    // 35
  GUID GetProviderGuid() override;                                  // 38
  HRESULT STDMETHODCALLTYPE DeleteObjects(UINT_PTR a, UINT_PTR b, UINT_PTR c) override;

  // Registers the four item infos, once per library; returns 1.
  static int RegisterItemInfos();
};
