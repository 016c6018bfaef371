// The COM-style interface declarations shared by every library: HRESULT results,
// IUnknown and its interface id. On Linux the system emulates the part of COM that
// it needs (com_object.h, bstr.h); interfaces of outside components are declared
// against these types.
#pragma once

#include <cstdint>

#include "support/com/guid_type.h"

#ifdef _WIN32
// The system's HRESULT codes, IUnknown and IID_IUnknown: interfaces of outside
// components are the system's COM interfaces there.
#include <objbase.h>
#else
// Interface methods carry the system's COM calling convention on Windows.
#define STDMETHODCALLTYPE

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline constexpr bool SUCCEEDED(HRESULT hr) noexcept { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) noexcept { return hr < 0; }

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The root of every interface: three slots, in this order, and nothing else (no
// virtual destructor: objects are destroyed by their own Release).
struct IUnknown {
  // Answers the interface `iid` of the object in *out with a reference added,
  // or E_NOINTERFACE with *out NULL.
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  // Adds a reference; returns the new count.
  virtual ULONG AddRef() = 0;
  // Drops a reference (the object is destroyed at 0); returns the new count.
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
#endif
