/*
 * Implements the host's side of the interfaces the cable provider calls: explorer objects, a
 * record enumerator, host services, a host object, a menu builder and a report writer. Each is a
 * HostUnknown with its own count that deletes itself at zero, and a process-wide counter tracks
 * how many are alive. ExplorerHost owns the item list and the storages. HostServices and
 * HostObject are its friends and hold a plain pointer back to it: they read its items and storages
 * and append the messages, refreshes and command-state changes the provider sends. Because of that
 * pointer, a provider may call them only while the host lives.
 */
#include "ui/cable_provider/tests/explorer_host.h"

#include <atomic>

// Declared here with C linkage so addStorage can get a target's storage without including the
// storage library's header.
extern "C" HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);

namespace kovauitest {

namespace {

// Counts HostUnknown objects constructed and not yet destroyed, across every kind above; live()
// reads it, so a test can check that every host object it made was deleted.
std::atomic<int64_t> gLive{0};

// Hands out `itf` with one added reference for the caller, as a successful QueryInterface must.
template <class I>
HRESULT answer(I* itf, void** out) {
  itf->AddRef();
  *out = itf;
  return S_OK;
}

// Each stub overrides the interface's placeholder of that number and answers E_NOTIMPL, so only
// the slots written out below have behaviour.
#define HOST_SLOT(n) \
  HRESULT STDMETHODCALLTYPE HostSlot##n() override { return E_NOTIMPL; }

}  // namespace

HostUnknown::HostUnknown() { ++gLive; }
HostUnknown::~HostUnknown() { --gLive; }
int64_t HostUnknown::live() { return gLive.load(); }

struct SystemObject final : HostUnknown, IyxSystemObject {
  explicit SystemObject(std::wstring name) : name(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Answers IUnknown only; any other interface gets E_NOINTERFACE.
    if (iid == IID_IUnknown) return answer(static_cast<IyxSystemObject*>(this), out);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HRESULT STDMETHODCALLTYPE GetName(BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = SysAllocString(name.c_str());
    return S_OK;
  }
  std::wstring name;
};

// ---- explorer objects --------------------------------------------------------------

ExplorerObject::ExplorerObject(const CQVIM& record, IyxSysPropertyBag* bag, std::wstring systemName)
    : record_(record), bag_(bag), systemName_(std::move(systemName)) {
  // The object keeps its own reference on the bag until its destructor; a null bag is allowed, and
  // then the bag interface is simply not answered.
  if (bag_ != nullptr) bag_->AddRef();
}

ExplorerObject::~ExplorerObject() {
  if (bag_ != nullptr) bag_->Release();
}

HRESULT ExplorerObject::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown) return answer(static_cast<IyxSystemObjectSource*>(this), out);
  if (iid == IID_IyxSystemObjectSource) return answer(static_cast<IyxSystemObjectSource*>(this), out);
  // The bag is handed out as the bag object itself, not as this object, so a query on the returned
  // pointer reaches the bag's own QueryInterface.
  if (bag_ != nullptr && iid == IID_IyxSysPropertyBag) return answer(bag_, out);
  return E_NOINTERFACE;
}

HRESULT ExplorerObject::GetSystemObject(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<IyxSystemObject*>(new SystemObject(systemName_));
  return S_OK;
}

// ---- record enumerator ---------------------------------------------------------------

class RecordEnum final : public HostUnknown, public IEnumQVIM {
 public:
  explicit RecordEnum(std::vector<CQVIM> records) : records_(std::move(records)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IEnumQVIM) return answer(static_cast<IEnumQVIM*>(this), out);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, CQVIM* out, ULONG* fetched) override {
    if (out == nullptr) return E_POINTER;
    ULONG n = 0;
    while (n < count && at_ < records_.size()) out[n++] = records_[at_++];
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // Clamped so the position never passes the end; skipping past it leaves later Next calls
    // fetching 0.
    at_ = std::min(records_.size(), at_ + static_cast<size_t>(count));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  // The enumerator cannot be cloned.
  HRESULT STDMETHODCALLTYPE Clone(IEnumQVIM**) override { return E_NOTIMPL; }

 private:
  std::vector<CQVIM> records_;
  size_t at_ = 0;
};

// ---- services and host object ---------------------------------------------------------

class HostServices final : public HostUnknown, public IyxHostServices {
 public:
  explicit HostServices(ExplorerHost* host) : host_(host) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IyxHostServices) return answer(static_cast<IyxHostServices*>(this), out);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HOST_SLOT(3) HOST_SLOT(4) HOST_SLOT(5)
  HRESULT STDMETHODCALLTYPE GetItemUIOfObject(GUID, IUnknown** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HOST_SLOT(7) HOST_SLOT(8) HOST_SLOT(9) HOST_SLOT(10) HOST_SLOT(11) HOST_SLOT(12) HOST_SLOT(13)
  HOST_SLOT(14) HOST_SLOT(15) HOST_SLOT(16) HOST_SLOT(17) HOST_SLOT(18) HOST_SLOT(19) HOST_SLOT(20)
  HOST_SLOT(21) HOST_SLOT(22) HOST_SLOT(23) HOST_SLOT(24) HOST_SLOT(25) HOST_SLOT(26) HOST_SLOT(27)
  HRESULT STDMETHODCALLTYPE GetStorageObject(GUID id, IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Storages are searched in the order addStorage added them, and the first one that holds the
    // id wins. Its object is returned as GetObject gave it, without another AddRef.
    for (IyxsStorage* storage : host_->storages_) {
      IyxsObject* object = nullptr;
      if (storage->GetObject(id, &object) >= 0 && object != nullptr) {
        *out = object;
        return S_OK;
      }
    }
    // E_FAIL when no storage holds the id, with `*out` left null.
    return E_FAIL;
  }
  HOST_SLOT(29) HOST_SLOT(30) HOST_SLOT(31) HOST_SLOT(32) HOST_SLOT(33) HOST_SLOT(34)
  HRESULT STDMETHODCALLTYPE GetExplorerObject(CQVIM* record, IUnknown** out) override {
    if (record == nullptr || out == nullptr) return E_POINTER;
    *out = nullptr;
    // Records are matched with CQVIM::Compare, so any equal record finds the item, not only the
    // host's own copy.
    ExplorerObject* object = host_->find(*record);
    if (object == nullptr) return E_FAIL;
    // The cast through IyxSystemObjectSource picks the COM base, since HostUnknown is not an
    // IUnknown; answer() gives the caller a reference.
    return answer(static_cast<IUnknown*>(static_cast<IyxSystemObjectSource*>(object)), reinterpret_cast<void**>(out));
  }
  HOST_SLOT(36) HOST_SLOT(37)
  HRESULT STDMETHODCALLTYPE EnumItemRecords(IEnumQVIM** out) override {
    if (out == nullptr) return E_POINTER;
    std::vector<CQVIM> records;
    // The record list is a snapshot taken now, so items added or removed later do not show in this
    // enumerator.
    for (ExplorerObject* item : host_->items_) records.push_back(item->record());
    *out = new RecordEnum(std::move(records));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ItemCreated(CQVIM*) override { return S_OK; }

 private:
  ExplorerHost* host_;
};

class HostObject final : public HostUnknown, public IyxHostObject {
 public:
  explicit HostObject(ExplorerHost* host) : host_(host) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IyxHostObject) return answer(static_cast<IyxHostObject*>(this), out);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HOST_SLOT(3)
  HRESULT STDMETHODCALLTYPE SetCommandState(GUID item, yxCommandKey key, uint32_t state) override {
    // Every call is recorded in call order, duplicates included.
    host_->stateChanges_.push_back({item, key, state});
    return S_OK;
  }
  HOST_SLOT(5) HOST_SLOT(6) HOST_SLOT(7) HOST_SLOT(8) HOST_SLOT(9) HOST_SLOT(10) HOST_SLOT(11) HOST_SLOT(12)
  HRESULT STDMETHODCALLTYPE ShowMessage(const wchar_t* text, const wchar_t* caption, uint32_t style,
                                        uint32_t* answerOut) override {
    // Null strings are stored as empty. answerAsked records whether the provider passed an answer
    // pointer, that is, whether it waits for a choice.
    host_->messages_.push_back({text != nullptr ? text : L"", caption != nullptr ? caption : L"", style,
                                answerOut != nullptr});
    // Every box gets the same preset answer, 7 unless answerWith changed it.
    if (answerOut != nullptr) *answerOut = host_->answer_;
    return S_OK;
  }
  HOST_SLOT(14) HOST_SLOT(15) HOST_SLOT(16) HOST_SLOT(17) HOST_SLOT(18) HOST_SLOT(19) HOST_SLOT(20)
  HOST_SLOT(21) HOST_SLOT(22) HOST_SLOT(23) HOST_SLOT(24) HOST_SLOT(25) HOST_SLOT(26) HOST_SLOT(27)
  HOST_SLOT(28) HOST_SLOT(29) HOST_SLOT(30) HOST_SLOT(31) HOST_SLOT(32) HOST_SLOT(33) HOST_SLOT(34)
  HOST_SLOT(35) HOST_SLOT(36) HOST_SLOT(37) HOST_SLOT(38) HOST_SLOT(39) HOST_SLOT(40) HOST_SLOT(41)
  HOST_SLOT(42) HOST_SLOT(43) HOST_SLOT(44) HOST_SLOT(45) HOST_SLOT(46) HOST_SLOT(47) HOST_SLOT(48)
  HOST_SLOT(49) HOST_SLOT(50) HOST_SLOT(51) HOST_SLOT(52) HOST_SLOT(53) HOST_SLOT(54) HOST_SLOT(55)
  HOST_SLOT(56) HOST_SLOT(57) HOST_SLOT(58) HOST_SLOT(59) HOST_SLOT(60) HOST_SLOT(61) HOST_SLOT(62)
  HOST_SLOT(63) HOST_SLOT(64) HOST_SLOT(65) HOST_SLOT(66) HOST_SLOT(67) HOST_SLOT(68) HOST_SLOT(69)
  HRESULT STDMETHODCALLTYPE RefreshItem(CQVIM* record, UINT_PTR a, UINT_PTR b, uint32_t message, UINT_PTR,
                                        UINT_PTR) override {
    Refresh refresh;
    // Without a record, the stored refresh keeps a default-constructed CQVIM; the last two
    // arguments are not recorded.
    if (record != nullptr) refresh.record = *record;
    refresh.a = a;
    refresh.b = b;
    refresh.message = message;
    host_->refreshes_.push_back(refresh);
    return S_OK;
  }

 private:
  ExplorerHost* host_;
};

class ForeignHost final : public HostUnknown, public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) return answer(static_cast<IUnknown*>(this), out);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
};

// ---- the host ------------------------------------------------------------------------

ExplorerHost::ExplorerHost()
    : services_(new HostServices(this)), hostObject_(new HostObject(this)), foreign_(new ForeignHost()) {}

ExplorerHost::~ExplorerHost() {
  // Items are released first, which drops their bag references, then the storages, then the
  // objects the constructor made with count 1. Each is deleted here unless the provider still
  // holds a reference.
  for (ExplorerObject* item : items_) item->Release();
  for (IyxsStorage* storage : storages_) storage->Release();
  services_->Release();
  hostObject_->Release();
  // foreign_ is held as a HostUnknown, so it is released through release() rather than the COM
  // Release.
  foreign_->release();
}

ExplorerObject* ExplorerHost::addItem(const CQVIM& record, IyxSysPropertyBag* bag, const std::wstring& systemName) {
  // The host keeps the object's initial reference; the returned pointer carries none.
  auto* object = new ExplorerObject(record, bag, systemName);
  items_.push_back(object);
  return object;
}

void ExplorerHost::removeItem(const CQVIM& record) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    // Only the first matching item is removed; when none matches, nothing changes.
    if (CQVIM::Compare((*it)->record(), record) == 0) {
      (*it)->Release();
      items_.erase(it);
      return;
    }
  }
}

ExplorerObject* ExplorerHost::find(const CQVIM& record) const {
  for (ExplorerObject* item : items_) {
    if (CQVIM::Compare(item->record(), record) == 0) return item;
  }
  return nullptr;
}

IUnknown* ExplorerHost::services() { return static_cast<IyxHostServices*>(services_); }
IUnknown* ExplorerHost::hostObject() { return static_cast<IyxHostObject*>(hostObject_); }
IUnknown* ExplorerHost::foreignHost() { return static_cast<ForeignHost*>(foreign_); }

void ExplorerHost::addStorage(const wchar_t* target) {
  IyxsStorage* storage = nullptr;
  // A target whose storage cannot be obtained is skipped silently, so objects there are then not
  // found by GetStorageObject.
  if (yxsGetConfiguration(target, &storage) >= 0 && storage != nullptr) storages_.push_back(storage);
}

// ---- builder and report ----------------------------------------------------------------

HRESULT RecordingBuilder::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown) return answer(static_cast<IyxCommandBuilder*>(this), out);
  return E_NOINTERFACE;
}

HRESULT RecordingBuilder::AddEntry(YX_COMMAND_ENTRY* entry) {
  if (entry == nullptr) return E_POINTER;
  Entry copy;
  copy.mask = entry->mask;
  copy.command = entry->command;
  copy.hasCaption = entry->caption != nullptr;
  // The caption is read as a BSTR by its stored length, so embedded nulls are kept; hasCaption
  // separates a null caption from an empty one.
  if (entry->caption != nullptr) copy.caption = std::wstring(entry->caption, SysStringLen(entry->caption));
  copy.commandFlag = entry->commandFlag;
  copy.value = entry->value;
  copy.image = entry->image;
  copy.group = entry->group;
  copy.position = entry->position;
  entries.push_back(copy);
  return S_OK;
}

namespace {

class RecordingRow final : public HostUnknown, public IyxReportRow {
 public:
  // The row writes into a vector owned by the report's row deque; emplace_back on a deque keeps
  // earlier elements in place, so earlier rows stay valid while later rows are added.
  explicit RecordingRow(std::vector<RecordingReport::Cell>* cells) : cells_(cells) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HRESULT STDMETHODCALLTYPE SetCell(uint32_t column, uint32_t style, const wchar_t* width,
                                    const wchar_t* text) override {
    cells_->push_back({column, style, width != nullptr ? width : L"", text != nullptr ? text : L""});
    return S_OK;
  }

 private:
  std::vector<RecordingReport::Cell>* cells_;
};

class RecordingTable final : public HostUnknown, public IyxReportTable {
 public:
  // The table holds a reference on the report, so the report outlives every table handed to the
  // provider.
  explicit RecordingTable(RecordingReport* report) : report_(report) { report_->AddRef(); }
  ~RecordingTable() override { report_->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HRESULT STDMETHODCALLTYPE AddRow(uint32_t, IyxReportRow** out) override {
    if (out == nullptr) return E_POINTER;
    // Every AddRow of every table appends to the one shared row list, and the row kind argument is
    // not recorded.
    report_->rows.emplace_back();
    *out = new RecordingRow(&report_->rows.back());
    return S_OK;
  }

 private:
  RecordingReport* report_;
};

}  // namespace

HRESULT RecordingReport::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown) return answer(static_cast<IyxReportWriter*>(this), out);
  return E_NOINTERFACE;
}

HRESULT RecordingReport::SetKey(const wchar_t* key) {
  keys.push_back(key != nullptr ? key : L"");
  return S_OK;
}

HRESULT RecordingReport::AddTable(uint32_t value, const wchar_t* width, IyxReportTable** out) {
  if (out == nullptr) return E_POINTER;
  // Each table is recorded as its value and width, with a null width stored as empty.
  tables.emplace_back(value, width != nullptr ? width : L"");
  *out = new RecordingTable(this);
  return S_OK;
}

}  // namespace kovauitest
