// The explorer's interfaces of a cable's child table and property report: the table
// model the cable item answers (IyxTableViewModel), and the host's report writer,
// table and row, which are known only by slot.
#pragma once

#include <cstdint>

#include "ui/framework/yx_interfaces.h"

// {06435769-D51D-4ED1-A286-4450C00F5CBB}
inline constexpr IID IID_IyxTableViewModel = {0x06435769, 0xD51D, 0x4ED1,
                                              {0xA2, 0x86, 0x44, 0x50, 0xC0, 0x0F, 0x5C, 0xBB}};

// A table of child rows shown under an item.
struct IyxTableViewModel : IUnknown {
  // 3: the column ids (a CoTaskMem array the caller frees).
  virtual HRESULT STDMETHODCALLTYPE GetColumnIds(std::uint32_t** ids, ULONG* count) = 0;
  // 4: two values and the caption of a column.
  virtual HRESULT STDMETHODCALLTYPE GetColumnInfo(std::uint32_t column, std::uint32_t* first, std::uint32_t* second,
                                                  BSTR* caption) = 0;
  // 5: the text of a row's cell.
  virtual HRESULT STDMETHODCALLTYPE GetCellText(IUnknown* row, std::uint32_t column, BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE TableSlot6(UINT_PTR a) = 0;
  virtual HRESULT STDMETHODCALLTYPE TableSlot7(UINT_PTR a, UINT_PTR b) = 0;
  // 8: the records of the rows.
  virtual HRESULT STDMETHODCALLTYPE EnumRows(IEnumQVIM** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE TableSlot9(UINT_PTR a, UINT_PTR b, UINT_PTR c, UINT_PTR d, UINT_PTR e,
                                               UINT_PTR f) = 0;
  virtual HRESULT STDMETHODCALLTYPE TableSlot10(UINT_PTR a, UINT_PTR b, UINT_PTR c) = 0;
  virtual HRESULT STDMETHODCALLTYPE TableSlot11(UINT_PTR a, UINT_PTR b) = 0;

 protected:
  ~IyxTableViewModel() = default;
};

struct IyxReportRow : IUnknown {
  // 3: sets one cell of the row.
  virtual HRESULT STDMETHODCALLTYPE SetCell(std::uint32_t column, std::uint32_t style, const wchar_t* width,
                                            const wchar_t* text) = 0;

 protected:
  ~IyxReportRow() = default;
};

struct IyxReportTable : IUnknown {
  // 3: adds a row.
  virtual HRESULT STDMETHODCALLTYPE AddRow(std::uint32_t value, IyxReportRow** out) = 0;

 protected:
  ~IyxReportTable() = default;
};

#define YX_REPORT_SLOT(n) virtual HRESULT STDMETHODCALLTYPE ReportSlot##n() = 0;
struct IyxReportWriter : IUnknown {
  YX_REPORT_SLOT(3)
  YX_REPORT_SLOT(4)
  YX_REPORT_SLOT(5)
  // 6: starts the report of a key.
  virtual HRESULT STDMETHODCALLTYPE SetKey(const wchar_t* key) = 0;
  YX_REPORT_SLOT(7)
  YX_REPORT_SLOT(8)
  YX_REPORT_SLOT(9)
  YX_REPORT_SLOT(10)
  YX_REPORT_SLOT(11)
  YX_REPORT_SLOT(12)
  // 13: adds a table.
  virtual HRESULT STDMETHODCALLTYPE AddTable(std::uint32_t value, const wchar_t* width, IyxReportTable** out) = 0;

 protected:
  ~IyxReportWriter() = default;
};
#undef YX_REPORT_SLOT
