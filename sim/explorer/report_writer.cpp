/*
 * Records what a provider writes into the explorer's report. AddTable appends a table entry and
 * hands back a counted table object. Each AddRow appends an empty cell list to the writer's deque
 * and hands back a row that appends cells to that list. Rows of every table land in that one
 * deque, in call order. Rows and tables each hold a reference on the writer, so the writer and the
 * cells a row points at outlive them.
 */
#include "sim/explorer/report_writer.h"

#include "sim/explorer/host_object.h"

namespace explorersim {

namespace {

class RecordingRow : public IyxReportRow, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  // The row keeps its writer (and so its cells) alive.
  RecordingRow(RecordingReport* report, std::vector<RecordingReport::Cell>* cells) : report_(report), cells_(cells) {
    report_->AddRef();
  }
  QV_BEGIN_COM_MAP(RecordingRow)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IyxReportRow)
  QV_END_COM_MAP()
  HRESULT STDMETHODCALLTYPE SetCell(std::uint32_t column, std::uint32_t style, const wchar_t* width,
                                    const wchar_t* text) override {
    // A null width or text is recorded as an empty string.
    cells_->push_back({column, style, width != nullptr ? width : L"", text != nullptr ? text : L""});
    return S_OK;
  }

 protected:
  // Dropping this reference may destroy the writer, and with it the cells this row points at.
  virtual ~RecordingRow() { report_->Release(); }

 private:
  RecordingReport* report_;
  std::vector<RecordingReport::Cell>* cells_;
  LiveCount live_;
};

class RecordingTable : public IyxReportTable, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  explicit RecordingTable(RecordingReport* report) : report_(report) { report_->AddRef(); }
  QV_BEGIN_COM_MAP(RecordingTable)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IyxReportTable)
  QV_END_COM_MAP()
  HRESULT STDMETHODCALLTYPE AddRow(std::uint32_t, IyxReportRow** out) override {
    if (out == nullptr) return E_POINTER;
    // Deque growth at the end keeps earlier rows in place, so the cell pointers held by live rows
    // stay valid.
    report_->rows.emplace_back();
    *out = makeHostObject<RecordingRow>(report_, &report_->rows.back());
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 protected:
  virtual ~RecordingTable() { report_->Release(); }

 private:
  RecordingReport* report_;
  LiveCount live_;
};

}  // namespace

// The writer counts itself here and in the destructor, where tables and rows use a LiveCount
// member.
RecordingReport::RecordingReport() { countHostObject(1); }
RecordingReport::~RecordingReport() { countHostObject(-1); }

RecordingReport* RecordingReport::Create() { return makeHostObject<RecordingReport>(); }

HRESULT RecordingReport::SetKey(const wchar_t* key) {
  // A null key is kept as an empty string, so keys gets one entry per call.
  keys.push_back(key != nullptr ? key : L"");
  return S_OK;
}

HRESULT RecordingReport::AddTable(std::uint32_t value, const wchar_t* width, IyxReportTable** out) {
  if (out == nullptr) return E_POINTER;
  tables.emplace_back(value, width != nullptr ? width : L"");
  *out = makeHostObject<RecordingTable>(this);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace explorersim
