// The explorer's report writer as a provider fills it: it keeps each key, each
// table's value and width and every row's cells. Its tables and rows are host
// objects counted in liveObjects() like the others.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ui/cable_provider/report_interfaces.h"

namespace explorersim {

class RecordingReport : public IyxReportWriter, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(RecordingReport)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IyxReportWriter)
  QV_END_COM_MAP()
  // A new writer with one reference.
  static RecordingReport* Create();

  HRESULT STDMETHODCALLTYPE ReportSlot3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetKey(const wchar_t* key) override;
  HRESULT STDMETHODCALLTYPE ReportSlot7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot12() override { return E_NOTIMPL; }
  // Slot 13: a table of `value` and `width`; its rows land in `rows`.
  HRESULT STDMETHODCALLTYPE AddTable(std::uint32_t value, const wchar_t* width, IyxReportTable** out) override;

  struct Cell {
    std::uint32_t column, style;
    std::wstring width, text;
  };
  std::vector<std::wstring> keys;
  std::vector<std::pair<std::uint32_t, std::wstring>> tables;
  std::deque<std::vector<Cell>> rows;  // a deque: a row's cells keep their place

 protected:
  RecordingReport();
  virtual ~RecordingReport();
};

}  // namespace explorersim
