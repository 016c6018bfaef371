// Item data transfer: the clipboard formats an item offers and the format
// enumerator (IEnumFORMATETC).
#pragma once

#include <cstdint>

#include "ui/framework/live_objects.h"
#include "ui/framework/platform/yx_platform.h"

// Registered format names.
inline constexpr const wchar_t* kYxFormatObjectId = L"QvYAX";
inline constexpr const wchar_t* kYxFormatMoniker = L"QvYAX_QVIM";
inline constexpr const wchar_t* kYxFormatFeedwell = L"QvFeedwell";
inline constexpr const wchar_t* kYxFormatOpc = L"QvOPC";

// A format descriptor: format 1, no target device, aspect 1, index -1, medium 1.
class CqvFORMATETC {
 public:
  CqvFORMATETC() noexcept = default;
  explicit CqvFORMATETC(CLIPFORMAT format) noexcept : m_format(format) {}
  CqvFORMATETC(const CqvFORMATETC&) noexcept = default;
  CqvFORMATETC& operator=(const CqvFORMATETC&) noexcept = default;
  virtual ~CqvFORMATETC() = default;

  // All five fields equal.
  bool operator==(const CqvFORMATETC& other) const noexcept;
  FORMATETC Plain() const noexcept;
  CLIPFORMAT Format() const noexcept { return m_format; }

 private:
  CLIPFORMAT m_format = 1;
  DVTARGETDEVICE* m_device = nullptr;
  DWORD m_aspect = DVASPECT_CONTENT;
  LONG m_index = -1;
  DWORD m_medium = TYMED_HGLOBAL;
};

inline constexpr int kYxMaxFormats = 20;

class CyxIEnumFORMATETC : public IEnumFORMATETC, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(CyxIEnumFORMATETC)
  QV_COM_INTERFACE_ENTRY_IID(IID_IEnumFORMATETC, IEnumFORMATETC)
  QV_END_COM_MAP()

  // S_FALSE for an entry already present; E_OUTOFMEMORY when 20 are present.
  HRESULT Add(const CqvFORMATETC& format);

  HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
  // All or nothing: S_FALSE and the position stays when fewer remain.
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override;  // E_NOTIMPL

 protected:
  CyxIEnumFORMATETC() = default;
  virtual ~CyxIEnumFORMATETC() = default;

 private:
  CqvFORMATETC m_entries[kYxMaxFormats];
  int m_entryCount = 0;
  int m_position = 0;
  CyxLiveObject m_live;
};
