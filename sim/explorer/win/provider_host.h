// What the Wine tests of qvkovauiu.yxx share: the explorer's installation (the
// folder of the test program, registered in the real registry), loading the
// provider from its "UI Providers" folder, and the provider's identities.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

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

}  // namespace providerhost
