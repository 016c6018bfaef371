/*
 * Lets an item UI act as a clipboard data source. EnumFormatEtc fills a fixed-capacity enumerator
 * with the formats offered, QueryGetData says which formats are available, and GetData passes each
 * clipboard format to a Render method that fills an HGLOBAL medium. The object id is copied as raw
 * GUID bytes. Every text format goes through RenderText as a NUL-terminated wide string, except
 * CF_TEXT, which is converted to the ANSI code page. The two optional formats are offered,
 * accepted and rendered only while SupportsFeedwell or SupportsOpc return true, and the base text
 * getters here return false, so rendering them fails with E_FAIL.
 */
#include "ui/framework/data_transfer.h"

#include <cstring>

#include "ui/framework/item_ui.h"

namespace {

// RegisterClipboardFormatW returns the same id for the same name within a session, so calling it
// at each comparison gives a stable value; the UINT result is narrowed to the 16-bit CLIPFORMAT.
CLIPFORMAT registered(const wchar_t* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)); }

// Leaves the medium empty, with nothing for ReleaseStgMedium to free, so a render that fails after
// this point hands back a medium the caller can release without effect.
void clearMedium(STGMEDIUM* medium) noexcept {
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

// Owns a BSTR for the span of one rendering.
struct OwnedText {
  // Filled by GetClipboardText through &text; SysFreeString does nothing on null, so a getter that
  // leaves it null needs no special case.
  BSTR text = nullptr;
  ~OwnedText() { SysFreeString(text); }
};

}  // namespace

// ---- format descriptor and enumerator ----

bool CqvFORMATETC::operator==(const CqvFORMATETC& other) const noexcept {
  // The target device is compared by pointer, not by the contents of the device structure.
  return m_index == other.m_index && m_medium == other.m_medium && m_aspect == other.m_aspect &&
         m_device == other.m_device && m_format == other.m_format;
}

// The device pointer is passed through as is, so every FORMATETC handed out by Next shares the
// same ptd.
FORMATETC CqvFORMATETC::Plain() const noexcept {
  FORMATETC plain;
  plain.cfFormat = m_format;
  plain.ptd = m_device;
  plain.dwAspect = m_aspect;
  plain.lindex = m_index;
  plain.tymed = m_medium;
  return plain;
}

// The linear scan keeps entries unique, so adding the same format twice stores it once; the array
// never grows past kYxMaxFormats.
HRESULT CyxIEnumFORMATETC::Add(const CqvFORMATETC& format) {
  for (int i = 0; i < m_entryCount; ++i) {
    if (m_entries[i] == format) return S_FALSE;
  }
  if (m_entryCount == kYxMaxFormats) return E_OUTOFMEMORY;
  m_entries[m_entryCount++] = format;
  return S_OK;
}

// Copies from the current position: with 6 entries, position 4 and count 5, two are given,
// *fetched becomes 2 and the result is S_FALSE. A count of 0 with a null array returns S_OK and
// gives nothing.
HRESULT CyxIEnumFORMATETC::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
  if (out == nullptr && count > 0) return E_POINTER;
  ULONG given = 0;
  while (given < count && m_position < m_entryCount) {
    out[given++] = m_entries[m_position++].Plain();
  }
  if (fetched != nullptr) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

// With 6 entries at position 4, Skip(2) reaches the end and returns S_OK, while Skip(3) returns
// S_FALSE and leaves the position at 4.
HRESULT CyxIEnumFORMATETC::Skip(ULONG count) {
  if (static_cast<ULONG>(m_entryCount - m_position) < count) return S_FALSE;
  m_position += static_cast<int>(count);
  return S_OK;
}

HRESULT CyxIEnumFORMATETC::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CyxIEnumFORMATETC::Clone(IEnumFORMATETC** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

// ---- the item as a data source ----

HRESULT CyxItemUI::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Only the get direction is supported; any other direction returns E_FAIL with *out already
  // null.
  if (direction != DATADIR_GET) return E_FAIL;
  CQVComObject<CyxIEnumFORMATETC>* formats = nullptr;
  HRESULT hr = CQVComObject<CyxIEnumFORMATETC>::CreateInstance(&formats);
  if (FAILED(hr)) return hr;
  // This QueryInterface takes the reference that *out hands to the caller, so the formats added
  // afterwards through the raw pointer go into an object that reference keeps alive.
  hr = formats->QueryInterface(IID_IEnumFORMATETC, reinterpret_cast<void**>(out));
  if (FAILED(hr)) {
    delete formats;
    return hr;
  }
  // Next reports formats in this order: object id, moniker, the enabled optional formats, then
  // Unicode text before ANSI text.
  formats->Add(CqvFORMATETC(registered(kYxFormatObjectId)));
  formats->Add(CqvFORMATETC(registered(kYxFormatMoniker)));
  if (SupportsFeedwell()) formats->Add(CqvFORMATETC(registered(kYxFormatFeedwell)));
  if (SupportsOpc()) formats->Add(CqvFORMATETC(registered(kYxFormatOpc)));
  formats->Add(CqvFORMATETC(CF_UNICODETEXT));
  formats->Add(CqvFORMATETC(CF_TEXT));
  // hr is the QueryInterface result; Add results are not checked, and at most six formats are
  // added against a capacity of twenty.
  return hr;
}

HRESULT CyxItemUI::QueryGetData(FORMATETC* format) {
  if (format == nullptr) return E_POINTER;
  CLIPFORMAT cf = format->cfFormat;
  // These four are always available; only cfFormat is checked, not tymed, aspect or lindex.
  if (cf == registered(kYxFormatObjectId) || cf == registered(kYxFormatMoniker) || cf == CF_UNICODETEXT ||
      cf == CF_TEXT) {
    return S_OK;
  }
  // A switched-off optional format answers E_UNEXPECTED, the same as an unknown format.
  if (cf == registered(kYxFormatFeedwell)) return SupportsFeedwell() ? S_OK : E_UNEXPECTED;
  if (cf == registered(kYxFormatOpc)) return SupportsOpc() ? S_OK : E_UNEXPECTED;
  return E_UNEXPECTED;
}

// Dispatches on cfFormat alone; the requested tymed is not compared, and every render produces
// TYMED_HGLOBAL.
HRESULT CyxItemUI::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (format == nullptr || medium == nullptr) return E_POINTER;
  CLIPFORMAT cf = format->cfFormat;
  if (cf == registered(kYxFormatObjectId)) return RenderObjectId(medium);
  if (cf == registered(kYxFormatMoniker)) return RenderMoniker(medium);
  if (cf == CF_UNICODETEXT) return RenderUnicodeText(medium);
  if (cf == CF_TEXT) return RenderAnsiText(medium);
  // The support checks are repeated here so a disabled optional format falls through to
  // E_UNEXPECTED.
  if (cf == registered(kYxFormatFeedwell) && SupportsFeedwell()) return RenderFeedwell(medium);
  if (cf == registered(kYxFormatOpc) && SupportsOpc()) return RenderOpc(medium);
  return E_UNEXPECTED;
}

HRESULT CyxItemUI::RenderObjectId(STGMEDIUM* medium) {
  clearMedium(medium);
  // With GMEM_FIXED the handle is the block's address, so memcpy writes into it directly without
  // GlobalLock; the block holds exactly the bytes of m_objectId.
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(GUID));
  if (block == nullptr) return E_FAIL;
  std::memcpy(block, &m_objectId, sizeof(GUID));
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  return S_OK;
}

HRESULT CyxItemUI::RenderMoniker(STGMEDIUM* medium) {
  clearMedium(medium);
  std::wstring moniker;
  try {
    // Any exception from MonikerText becomes E_OUTOFMEMORY, so none leaves the COM method.
    moniker = m_record.MonikerText();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return RenderText(moniker.c_str(), medium);
}

HRESULT CyxItemUI::RenderFeedwell(STGMEDIUM* medium) {
  clearMedium(medium);
  std::wstring text;
  // A getter that returns true with empty text still renders a single NUL character.
  if (!GetFeedwellText(text)) return E_FAIL;
  return RenderText(text.c_str(), medium);
}

HRESULT CyxItemUI::RenderOpc(STGMEDIUM* medium) {
  clearMedium(medium);
  std::wstring text;
  if (!GetOpcText(text)) return E_FAIL;
  return RenderText(text.c_str(), medium);
}

HRESULT CyxItemUI::RenderAnsiText(STGMEDIUM* medium) {
  clearMedium(medium);
  OwnedText text;
  HRESULT hr = GetClipboardText(&text.text);
  if (FAILED(hr)) return hr;
  // A null name, such as GetName gives with S_FALSE when the item has no storage object, is
  // rendered as empty text.
  const wchar_t* wide = text.text == nullptr ? L"" : text.text;
  // Sized by asking the conversion: a double-byte code page needs up to two bytes
  // a character.
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // With a length of -1 the size includes the terminating NUL, so even empty text needs one byte;
  // 0 means the conversion failed.
  if (bytes <= 0) return E_FAIL;
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(bytes));
  if (block == nullptr) return E_OUTOFMEMORY;
  // A short conversion frees the block, so no partial medium is returned.
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, static_cast<char*>(block), bytes, nullptr, nullptr) != bytes) {
    GlobalFree(block);
    return E_FAIL;
  }
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  return S_OK;
}

HRESULT CyxItemUI::RenderUnicodeText(STGMEDIUM* medium) {
  clearMedium(medium);
  OwnedText text;
  HRESULT hr = GetClipboardText(&text.text);
  if (FAILED(hr)) return hr;
  return RenderText(text.text == nullptr ? L"" : text.text, medium);
}

HRESULT CyxItemUI::RenderText(const wchar_t* text, STGMEDIUM* medium) {
  clearMedium(medium);
  // Allocates length+1 characters and relies on GMEM_ZEROINIT for the terminator, so only the
  // characters are copied: L"ab" gives a 6-byte block holding 'a', 'b' and a zero wchar_t.
  std::size_t length = text == nullptr ? 0 : std::wcslen(text);
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, (length + 1) * sizeof(wchar_t));
  if (block == nullptr) return E_OUTOFMEMORY;
  if (length != 0) std::memcpy(block, text, length * sizeof(wchar_t));
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  return S_OK;
}

// Both plain-text formats carry the item's name as read from its storage object.
HRESULT CyxItemUI::GetClipboardText(BSTR* out) { return GetName(out); }
bool CyxItemUI::GetFeedwellText(std::wstring&) { return false; }
bool CyxItemUI::SupportsFeedwell() { return m_supportsFeedwell; }
bool CyxItemUI::GetOpcText(std::wstring&) { return false; }
bool CyxItemUI::SupportsOpc() { return m_supportsOpc; }
