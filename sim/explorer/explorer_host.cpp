#include "sim/explorer/explorer_host.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "sim/explorer/bag_factory.h"
#include "sim/explorer/host_object.h"
#include "ui/framework/com_ptr.h"
#include "ui/framework/qvim_enum.h"

namespace explorersim {

namespace {

// Atomic because objects are created and destroyed on any thread.
std::atomic<long> g_live{0};

}  // namespace

// delta is +1 or -1 per object in the callers shown, but any value is added as given.
void countHostObject(long delta) { g_live += delta; }

// Host calls come from any thread: every member is read and written under `lock`.
struct Explorer::State {
  // A plain std::mutex, not recursive: code holding it through enter must not make another host
  // call on the same state, or that thread blocks on itself.
  std::mutex lock;
  // Each storage gets an AddRef in addStorage and is released only in ~Explorer.
  std::vector<IyxsStorage*> storages;  // one reference each
  std::vector<std::string> log;
  std::vector<CQVIM> created;
  std::vector<CQVIM> removed;
  std::vector<Message> messages;
  std::vector<CommandState> commandStates;
  std::vector<Refresh> refreshes;
  // The value ShowMessage writes into the caller's answer until answerMessages changes it.
  std::uint32_t answer = 6;
  // Keyed by object id through guidLess. Each value holds one reference and is never null, because
  // setItemUIOfObject erases null slots.
  std::map<GUID, IUnknown*, bool (*)(const GUID&, const GUID&)> itemUIs{&guidLess};  // by object id
  // Raw pointers, each owning the reference from its creation; clear releases them.
  std::vector<ExplorerObject*> explorerObjects;
  // The first three hold the reference from construction and are nulled and released in ~Explorer.
  IUnknown* services = nullptr;
  IUnknown* host = nullptr;
  IUnknown* extra = nullptr;
  IUnknown* foreign = nullptr;
  // Logs `call` and hands back the lock, held for the rest of the call.
  [[nodiscard]] std::unique_lock<std::mutex> enter(const std::string& call) {
    // The entry is appended before the call does its work, so calls that return E_POINTER early
    // are still logged.
    std::unique_lock<std::mutex> held(lock);
    log.push_back(call);
    return held;
  }
};

namespace {


// prefix #n joins two literals, so EXPLORER_HOST_SLOT("host.", 5) logs "host.5" and returns
// E_NOTIMPL.
#define EXPLORER_HOST_SLOT(prefix, n)              \
  HRESULT STDMETHODCALLTYPE HostSlot##n() override { \
    auto held = state_->enter(prefix #n);            \
    return E_NOTIMPL;                                \
  }

}  // namespace

// ---- system object ----

class SystemObject : public IyxSystemObject, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  explicit SystemObject(std::wstring name) : name_(std::move(name)) {}
  QV_BEGIN_COM_MAP(SystemObject)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IyxSystemObject)
  QV_END_COM_MAP()
  HRESULT STDMETHODCALLTYPE GetName(BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = SysAllocString(name_.c_str());
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 protected:
  virtual ~SystemObject() = default;

 private:
  std::wstring name_;
  LiveCount live_;
};

// ---- explorer object ----

#define EXPLORER_NOTIMPL(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

// One item UI per record. Besides its own interfaces, it answers the four property-bag IIDs by
// handing out its bag through bagRow.
class ExplorerObject : public IyxItemUI3,
                       public IyxSystemObjectSource,
                       public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  // Takes over one reference of `bag` (null: none).
  ExplorerObject(const CQVIM& record, IyxSysPropertyBag* bag, std::wstring systemName)
      : record_(record), bag_(bag), systemName_(std::move(systemName)) {}

  QV_BEGIN_COM_MAP(ExplorerObject)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxItemUI, IyxItemUI3)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxItemUI2, IyxItemUI3)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxItemUI3, IyxItemUI3)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxSystemObjectSource, IyxSystemObjectSource)
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, &ExplorerObject::bagRow)
  QV_END_COM_MAP()

  static HRESULT bagRow(void* object, REFIID iid, void** out, std::uintptr_t) {
    auto* self = static_cast<ExplorerObject*>(object);
    // Only the four bag IIDs are delegated, and only when a bag exists. The caller then gets the
    // bag's own interface pointer with the bag's reference count, not this object's.
    if (!(iid == IID_IyxSysPropertyBag || iid == IID_IyxSysPropertyBag2 || iid == IID_IyxSysPropertyBag3 ||
          iid == IID_IyxSysPropertyBag4) ||
        self->bag_ == nullptr) {
      return S_FALSE;
    }
    return self->bag_->QueryInterface(iid, out);
  }

  IyxSysPropertyBag* bag() const { return bag_; }
  const CQVIM& record() const { return record_; }
  // Null until a test sets it; GetImage fails with E_FAIL while it is null.
  HICON image = nullptr;

  HRESULT STDMETHODCALLTYPE GetImage(std::uint32_t, HICON* out) override {
    if (out == nullptr) return E_POINTER;
    *out = image;
    return image == nullptr ? E_FAIL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemRecord(CQVIM* out) override { return CQVIM::CopyOut(record_, out); }
  // Not logged: this object has no state to log into.
  HRESULT STDMETHODCALLTYPE HostSlot3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSystemObject(IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = makeHostObject<SystemObject>(systemName_);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

  EXPLORER_NOTIMPL(GetName, BSTR*)
  EXPLORER_NOTIMPL(SetName, const wchar_t*)
  EXPLORER_NOTIMPL(GetObjectId, GUID*)
  EXPLORER_NOTIMPL(GetChildRecords, std::uint32_t, ULONG*, CQVIM**)
  EXPLORER_NOTIMPL(ItemSlot8, UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR, std::uint32_t*)
  EXPLORER_NOTIMPL(GetData, FORMATETC*, STGMEDIUM*)
  EXPLORER_NOTIMPL(EnumFormatEtc, DWORD, IEnumFORMATETC**)
  EXPLORER_NOTIMPL(QueryGetData, FORMATETC*)
  EXPLORER_NOTIMPL(InvokeCommand, yxCommandKey)
  EXPLORER_NOTIMPL(BuildContextMenu, std::uint32_t, IyxCommandBuilder*)
  EXPLORER_NOTIMPL(BuildMenu, std::uint32_t, IyxCommandBuilder*)
  EXPLORER_NOTIMPL(BuildStatusbar, std::uint32_t, IyxCommandBuilder*)
  EXPLORER_NOTIMPL(BuildToolbar, std::uint32_t, IyxCommandBuilder*)
  EXPLORER_NOTIMPL(GetFlags, std::uint32_t*)
  EXPLORER_NOTIMPL(SetFlags, std::uint32_t)
  EXPLORER_NOTIMPL(Notify, std::uint32_t, UINT_PTR)
  EXPLORER_NOTIMPL(OnKey, std::uint32_t, std::uint32_t, UINT_PTR)
  EXPLORER_NOTIMPL(GetHelp, std::uint32_t, BSTR*, std::uint32_t*)
  EXPLORER_NOTIMPL(ItemQueryCommandInfo, void*)
  EXPLORER_NOTIMPL(ItemSlot23, UINT_PTR)
  EXPLORER_NOTIMPL(Delete, BOOL)
  EXPLORER_NOTIMPL(GetStorageObject, IyxsObject**)
  EXPLORER_NOTIMPL(ItemSlot26, std::uint32_t*, std::uint32_t*)
  EXPLORER_NOTIMPL(ItemSlot27, std::uint32_t*, std::uint32_t*)
  EXPLORER_NOTIMPL(ItemSlot28, UINT_PTR, UINT_PTR, UINT_PTR)
  EXPLORER_NOTIMPL(GetValueList, UINT_PTR, std::uint32_t**, ULONG*)
  EXPLORER_NOTIMPL(ItemSlot31, std::uint32_t*)
  EXPLORER_NOTIMPL(ItemSlot32, std::uint32_t*)
  EXPLORER_NOTIMPL(ItemSlot33, UINT_PTR)
  EXPLORER_NOTIMPL(ItemSlot34, UINT_PTR, UINT_PTR)
  EXPLORER_NOTIMPL(ItemSlot35, UINT_PTR, UINT_PTR)
  EXPLORER_NOTIMPL(ItemSlot36, UINT_PTR)
  EXPLORER_NOTIMPL(ItemSlot37, UINT_PTR, UINT_PTR)
  EXPLORER_NOTIMPL(ItemSlot38, std::uint32_t*)
  EXPLORER_NOTIMPL(Unregister)
  EXPLORER_NOTIMPL(ItemSlot40, std::uint32_t*, std::uint32_t*)
  EXPLORER_NOTIMPL(EnumAttributes, IyxEnumItemUIAttributes**)
  EXPLORER_NOTIMPL(ItemSlot42, UINT_PTR)
  EXPLORER_NOTIMPL(ItemSlot43, UINT_PTR)
  EXPLORER_NOTIMPL(ItemSlot44, std::uint32_t*)
  EXPLORER_NOTIMPL(QueryProvider, IUnknown**)
  EXPLORER_NOTIMPL(ItemSlot46, UINT_PTR)
  EXPLORER_NOTIMPL(ItemSlot47, UINT_PTR, UINT_PTR)
  EXPLORER_NOTIMPL(ItemSlot48, UINT_PTR)

 protected:
  // Releases the one bag reference the constructor took over.
  virtual ~ExplorerObject() {
    if (bag_ != nullptr) bag_->Release();
  }

 private:
  CQVIM record_;
  IyxSysPropertyBag* bag_;
  std::wstring systemName_;
  LiveCount live_;
};

// ---- host services ----

class HostServices : public IyxHostServices, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  explicit HostServices(std::shared_ptr<Explorer::State> state) : state_(std::move(state)) {}
  QV_BEGIN_COM_MAP(HostServices)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxHostServices, IyxHostServices)
  QV_END_COM_MAP()

  EXPLORER_HOST_SLOT("services.", 3)
  EXPLORER_HOST_SLOT("services.", 4)
  EXPLORER_HOST_SLOT("services.", 5)
  HRESULT STDMETHODCALLTYPE GetItemUIOfObject(GUID id, IUnknown** out) override {
    auto held = state_->enter("services.6");
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The map never holds null, so the found entry can be AddRef'd directly; the caller gets its
    // own reference.
    auto it = state_->itemUIs.find(id);
    if (it == state_->itemUIs.end()) return E_FAIL;
    it->second->AddRef();
    *out = it->second;
    return S_OK;
  }
  EXPLORER_HOST_SLOT("services.", 7)
  EXPLORER_HOST_SLOT("services.", 8)
  EXPLORER_HOST_SLOT("services.", 9)
  EXPLORER_HOST_SLOT("services.", 10)
  EXPLORER_HOST_SLOT("services.", 11)
  EXPLORER_HOST_SLOT("services.", 12)
  EXPLORER_HOST_SLOT("services.", 13)
  EXPLORER_HOST_SLOT("services.", 14)
  EXPLORER_HOST_SLOT("services.", 15)
  EXPLORER_HOST_SLOT("services.", 16)
  EXPLORER_HOST_SLOT("services.", 17)
  EXPLORER_HOST_SLOT("services.", 18)
  EXPLORER_HOST_SLOT("services.", 19)
  EXPLORER_HOST_SLOT("services.", 20)
  EXPLORER_HOST_SLOT("services.", 21)
  EXPLORER_HOST_SLOT("services.", 22)
  EXPLORER_HOST_SLOT("services.", 23)
  EXPLORER_HOST_SLOT("services.", 24)
  EXPLORER_HOST_SLOT("services.", 25)
  EXPLORER_HOST_SLOT("services.", 26)
  EXPLORER_HOST_SLOT("services.", 27)
  HRESULT STDMETHODCALLTYPE GetStorageObject(GUID id, IUnknown** out) override {
    auto held = state_->enter("services.28");
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    IyxsObject* object = nullptr;
    // Storages are asked in the order they were added until one fills object, so the first storage
    // that knows the id wins. GetObject's return value is ignored; only a non-null object counts.
    // Its reference passes to the caller without another AddRef.
    for (IyxsStorage* storage : state_->storages) {
      if (object == nullptr) storage->GetObject(id, &object);
    }
    if (object == nullptr) return E_FAIL;
    *out = object;
    return S_OK;
  }
  EXPLORER_HOST_SLOT("services.", 29)
  EXPLORER_HOST_SLOT("services.", 30)
  EXPLORER_HOST_SLOT("services.", 31)
  EXPLORER_HOST_SLOT("services.", 32)
  EXPLORER_HOST_SLOT("services.", 33)
  EXPLORER_HOST_SLOT("services.", 34)
  HRESULT STDMETHODCALLTYPE GetExplorerObject(CQVIM* record, IUnknown** out) override {
    auto held = state_->enter("services.35");
    if (record == nullptr || out == nullptr) return E_POINTER;
    *out = nullptr;
    // The object of that very record, else the object with that identity.
    ExplorerObject* found = nullptr;
    // An exact record match wins over an identity match. The first loop does not stop, so among
    // exact matches the last one added is chosen. The second loop stops assigning once found, so
    // among identity matches the first one added is chosen.
    for (ExplorerObject* object : state_->explorerObjects) {
      if (CQVIM::Compare(object->record(), *record) == 0) found = object;
    }
    for (ExplorerObject* object : state_->explorerObjects) {
      if (found == nullptr && object->record().identity == record->identity) found = object;
    }
    if (found == nullptr) return E_FAIL;
    *out = static_cast<IyxItemUI3*>(found);
    (*out)->AddRef();
    return S_OK;
  }
  EXPLORER_HOST_SLOT("services.", 36)
  EXPLORER_HOST_SLOT("services.", 37)
  HRESULT STDMETHODCALLTYPE EnumItemRecords(IEnumQVIM** out) override {
    auto held = state_->enter("services.38");
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
      auto* records = new std::vector<CQVIM>();
      // Records are copied in the order the objects were added; a thrown HRESULT becomes the
      // call's result.
      for (ExplorerObject* object : state_->explorerObjects) records->push_back(object->record());
      *out = CyxpEnumQVIMOnSTL::Create(records, true);
    } catch (HRESULT hr) {
      return hr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ItemCreated(CQVIM* record) override {
    auto held = state_->enter("services.39");
    // A null record is still logged and answered with S_OK, but nothing is recorded.
    if (record != nullptr) state_->created.push_back(*record);
    return S_OK;
  }

 protected:
  virtual ~HostServices() = default;

 private:
  std::shared_ptr<Explorer::State> state_;
  LiveCount live_;
};

// ---- host object and its extension ----

class HostExtension : public IUnknown, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(HostExtension)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxHostExtension, IUnknown)
  QV_END_COM_MAP()

 protected:
  virtual ~HostExtension() = default;

 private:
  LiveCount live_;
};

class HostObject : public IyxHostObject, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  explicit HostObject(std::shared_ptr<Explorer::State> state) : state_(std::move(state)) {}
  QV_BEGIN_COM_MAP(HostObject)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxHostObject, IyxHostObject)
  QV_COM_INTERFACE_ENTRY_FUNC(IID_IyxHostExtension, 0, &HostObject::extensionRow)
  QV_END_COM_MAP()

  static HRESULT extensionRow(void*, REFIID, void** out, std::uintptr_t) {
    *out = makeHostObject<HostExtension>();
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

  EXPLORER_HOST_SLOT("host.", 3)
  HRESULT STDMETHODCALLTYPE SetCommandState(GUID itemClass, yxCommandKey key, std::uint32_t state) override {
    auto held = state_->enter("host.4");
    // One entry per call, kept in call order, repeats included.
    state_->commandStates.push_back({itemClass, key, state});
    return S_OK;
  }
  EXPLORER_HOST_SLOT("host.", 5)
  EXPLORER_HOST_SLOT("host.", 6)
  EXPLORER_HOST_SLOT("host.", 7)
  EXPLORER_HOST_SLOT("host.", 8)
  EXPLORER_HOST_SLOT("host.", 9)
  EXPLORER_HOST_SLOT("host.", 10)
  EXPLORER_HOST_SLOT("host.", 11)
  EXPLORER_HOST_SLOT("host.", 12)
  HRESULT STDMETHODCALLTYPE ShowMessage(const wchar_t* text, const wchar_t* caption, std::uint32_t style,
                                        std::uint32_t* answer) override {
    auto held = state_->enter("host.13");
    // Null text or caption is stored as empty. The last field records whether the caller asked for
    // an answer, and only then is the current answer written.
    state_->messages.push_back({text == nullptr ? L"" : text, caption == nullptr ? L"" : caption, style,
                                answer != nullptr});
    if (answer != nullptr) *answer = state_->answer;
    return S_OK;
  }
  EXPLORER_HOST_SLOT("host.", 14)
  EXPLORER_HOST_SLOT("host.", 15)
  EXPLORER_HOST_SLOT("host.", 16)
  EXPLORER_HOST_SLOT("host.", 17)
  EXPLORER_HOST_SLOT("host.", 18)
  EXPLORER_HOST_SLOT("host.", 19)
  EXPLORER_HOST_SLOT("host.", 20)
  EXPLORER_HOST_SLOT("host.", 21)
  EXPLORER_HOST_SLOT("host.", 22)
  EXPLORER_HOST_SLOT("host.", 23)
  EXPLORER_HOST_SLOT("host.", 24)
  EXPLORER_HOST_SLOT("host.", 25)
  EXPLORER_HOST_SLOT("host.", 26)
  EXPLORER_HOST_SLOT("host.", 27)
  EXPLORER_HOST_SLOT("host.", 28)
  EXPLORER_HOST_SLOT("host.", 29)
  EXPLORER_HOST_SLOT("host.", 30)
  EXPLORER_HOST_SLOT("host.", 31)
  EXPLORER_HOST_SLOT("host.", 32)
  EXPLORER_HOST_SLOT("host.", 33)
  EXPLORER_HOST_SLOT("host.", 34)
  EXPLORER_HOST_SLOT("host.", 35)
  EXPLORER_HOST_SLOT("host.", 36)
  EXPLORER_HOST_SLOT("host.", 37)
  EXPLORER_HOST_SLOT("host.", 38)
  EXPLORER_HOST_SLOT("host.", 39)
  EXPLORER_HOST_SLOT("host.", 40)
  EXPLORER_HOST_SLOT("host.", 41)
  EXPLORER_HOST_SLOT("host.", 42)
  EXPLORER_HOST_SLOT("host.", 43)
  EXPLORER_HOST_SLOT("host.", 44)
  EXPLORER_HOST_SLOT("host.", 45)
  EXPLORER_HOST_SLOT("host.", 46)
  EXPLORER_HOST_SLOT("host.", 47)
  EXPLORER_HOST_SLOT("host.", 48)
  EXPLORER_HOST_SLOT("host.", 49)
  EXPLORER_HOST_SLOT("host.", 50)
  EXPLORER_HOST_SLOT("host.", 51)
  EXPLORER_HOST_SLOT("host.", 52)
  EXPLORER_HOST_SLOT("host.", 53)
  EXPLORER_HOST_SLOT("host.", 54)
  EXPLORER_HOST_SLOT("host.", 55)
  EXPLORER_HOST_SLOT("host.", 56)
  EXPLORER_HOST_SLOT("host.", 57)
  EXPLORER_HOST_SLOT("host.", 58)
  EXPLORER_HOST_SLOT("host.", 59)
  EXPLORER_HOST_SLOT("host.", 60)
  EXPLORER_HOST_SLOT("host.", 61)
  EXPLORER_HOST_SLOT("host.", 62)
  EXPLORER_HOST_SLOT("host.", 63)
  EXPLORER_HOST_SLOT("host.", 64)
  EXPLORER_HOST_SLOT("host.", 65)
  EXPLORER_HOST_SLOT("host.", 66)
  EXPLORER_HOST_SLOT("host.", 67)
  EXPLORER_HOST_SLOT("host.", 68)
  EXPLORER_HOST_SLOT("host.", 69)
  HRESULT STDMETHODCALLTYPE RefreshItem(CQVIM* record, UINT_PTR a, UINT_PTR b, std::uint32_t message, UINT_PTR c,
                                        UINT_PTR d) override {
    auto held = state_->enter("host.70");
    Explorer::Refresh refresh;
    // With a null record the stored record keeps its default value.
    if (record != nullptr) refresh.record = *record;
    refresh.a = a;
    refresh.b = b;
    refresh.message = message;
    refresh.c = c;
    refresh.d = d;
    state_->refreshes.push_back(refresh);
    return S_OK;
  }

 protected:
  virtual ~HostObject() = default;

 private:
  std::shared_ptr<Explorer::State> state_;
  LiveCount live_;
};

class ExtraHost : public IyxExtraHost, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  explicit ExtraHost(std::shared_ptr<Explorer::State> state) : state_(std::move(state)) {}
  QV_BEGIN_COM_MAP(ExtraHost)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IyxExtraHost)
  QV_END_COM_MAP()
  EXPLORER_HOST_SLOT("extra.", 3)
  EXPLORER_HOST_SLOT("extra.", 4)
  EXPLORER_HOST_SLOT("extra.", 5)
  EXPLORER_HOST_SLOT("extra.", 6)
  EXPLORER_HOST_SLOT("extra.", 7)
  EXPLORER_HOST_SLOT("extra.", 8)
  HRESULT STDMETHODCALLTYPE RemoveHostItem(CQVIM* record) override {
    auto held = state_->enter("extra.9");
    // As with ItemCreated, a null record is logged but not recorded.
    if (record != nullptr) state_->removed.push_back(*record);
    return S_OK;
  }

 protected:
  virtual ~ExtraHost() = default;

 private:
  std::shared_ptr<Explorer::State> state_;
  LiveCount live_;
};

// A host object of another kind: it answers IUnknown only.
class ForeignHost : public IUnknown, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(ForeignHost)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IUnknown)
  QV_END_COM_MAP()

 protected:
  virtual ~ForeignHost() = default;

 private:
  LiveCount live_;
};

// ---- builder ----

RecordingBuilder::RecordingBuilder() { ++g_live; }
RecordingBuilder::~RecordingBuilder() { --g_live; }

RecordingBuilder* RecordingBuilder::Create() { return makeHostObject<RecordingBuilder>(); }

// Copies every field. Captions and second texts are copied by BSTR length, so embedded nulls
// survive, and the has-flags tell a null text from an empty one.
HRESULT RecordingBuilder::AddEntry(YX_COMMAND_ENTRY* entry) {
  if (entry == nullptr) return E_POINTER;
  BuiltEntry copy;
  copy.mask = entry->mask;
  copy.command = entry->command;
  copy.hasCaption = entry->caption != nullptr;
  if (entry->caption != nullptr) copy.caption.assign(entry->caption, SysStringLen(entry->caption));
  copy.commandFlag = entry->commandFlag;
  copy.value = entry->value;
  copy.image = entry->image;
  copy.group = entry->group;
  copy.position = entry->position;
  copy.hasSecondText = entry->secondText != nullptr;
  if (entry->secondText != nullptr) copy.secondText.assign(entry->secondText, SysStringLen(entry->secondText));
  copy.extra1 = entry->extra1;
  copy.extra2 = entry->extra2;
  entries.push_back(copy);
  return S_OK;
}

// ---- aggregation ----

Aggregator::Aggregator() { ++g_live; }
Aggregator::~Aggregator() {
  --g_live;
  // Gives up the one inner reference the aggregator holds.
  if (inner_ != nullptr) inner_->Release();
}
Aggregator* Aggregator::Create() { return makeHostObject<Aggregator>(); }
// Passes any IID to the inner object. An inner failure, or having no inner object, becomes
// S_FALSE.
HRESULT Aggregator::forward(void* object, REFIID iid, void** out, std::uintptr_t) {
  auto* self = static_cast<Aggregator*>(object);
  if (self->inner_ == nullptr) return S_FALSE;
  HRESULT hr = self->inner_->QueryInterface(iid, out);
  return SUCCEEDED(hr) ? S_OK : S_FALSE;
}

// ---- the explorer ----

Explorer::Explorer() : state_(std::make_shared<State>()) {
  // Each host object keeps a copy of the shared state. The pointers are stored as the interface
  // each object implements, which is what the accessors hand out. The foreign host needs no state.
  state_->services = static_cast<IyxHostServices*>(makeHostObject<HostServices>(state_));
  state_->host = static_cast<IyxHostObject*>(makeHostObject<HostObject>(state_));
  state_->extra = static_cast<IyxExtraHost*>(makeHostObject<ExtraHost>(state_));
  state_->foreign = makeHostObject<ForeignHost>();
}

Explorer::Explorer(IyxsStorage* storage) : Explorer() { addStorage(storage); }

Explorer::~Explorer() {
  // clear runs first, so item UIs and explorer objects are released before the host objects. If a
  // caller still holds a host object, the state lives on through that object's shared_ptr.
  clear();
  // The host's objects hold the state; let them go explicitly.
  IUnknown* services = std::exchange(state_->services, nullptr);
  IUnknown* host = std::exchange(state_->host, nullptr);
  IUnknown* extra = std::exchange(state_->extra, nullptr);
  services->Release();
  host->Release();
  extra->Release();
  state_->foreign->Release();
  // Storages are released last, after every object that may still ask them for objects.
  for (IyxsStorage* storage : state_->storages) storage->Release();
}

void Explorer::addStorage(IyxsStorage* storage) {
  // A null storage is ignored. The reference is taken before locking, and the storage is kept
  // until the Explorer is destroyed.
  if (storage == nullptr) return;
  storage->AddRef();
  std::lock_guard<std::mutex> held(state_->lock);
  state_->storages.push_back(storage);
}

IUnknown* Explorer::services() const { return state_->services; }
IUnknown* Explorer::hostObject() const { return state_->host; }
IUnknown* Explorer::extraHost() const { return state_->extra; }
IUnknown* Explorer::foreignHost() const { return state_->foreign; }

IUnknown* Explorer::addExplorerObject(const CQVIM& record, const std::vector<std::wstring>& experts,
                                      const std::vector<GUID>& expertObjects, const std::wstring& systemName) {
  // The new bag's reference passes to the object. If creation fails, the object simply has no bag.
  IyxSysPropertyBag4* bag = newPropertyBag();
  if (bag != nullptr) {
    // Keys are base plus index: with two experts the count 2 goes under 0x101C000, the names under
    // 0x101E000 and 0x101E001, and each object id under 0x1022000 + i. The two lists are written
    // independently and may differ in length.
    bag->SetInt(0x101C000, static_cast<std::int32_t>(experts.size()));
    for (std::size_t i = 0; i < experts.size(); ++i) {
      BSTR name = SysAllocString(experts[i].c_str());
      bag->SetString(0x101E000 + static_cast<std::uint32_t>(i), name);
      // The BSTR is freed right after SetString.
      SysFreeString(name);
    }
    for (std::size_t i = 0; i < expertObjects.size(); ++i) {
      bag->SetGuid(0x1022000 + static_cast<std::uint32_t>(i), expertObjects[i]);
    }
  }
  ExplorerObject* object = makeHostObject<ExplorerObject>(record, bag, systemName);
  std::lock_guard<std::mutex> held(state_->lock);
  state_->explorerObjects.push_back(object);
  // No reference is added for the caller. The pointer stays valid while the Explorer keeps the
  // object, that is until clear or destruction.
  return static_cast<IyxItemUI3*>(object);
}

IUnknown* Explorer::addExplorerObject(const CQVIM& record, IyxSysPropertyBag* bag, const std::wstring& systemName) {
  // The caller keeps its own reference; this AddRef is the one the object takes over.
  if (bag != nullptr) bag->AddRef();
  ExplorerObject* object = makeHostObject<ExplorerObject>(record, bag, systemName);
  std::lock_guard<std::mutex> held(state_->lock);
  state_->explorerObjects.push_back(object);
  return static_cast<IyxItemUI3*>(object);
}

IUnknown* Explorer::explorerObject(const CQVIM& record) const {
  std::lock_guard<std::mutex> held(state_->lock);
  for (ExplorerObject* object : state_->explorerObjects) {
    // The first exact match is returned, without an added reference.
    if (CQVIM::Compare(object->record(), record) == 0) return static_cast<IyxItemUI3*>(object);
  }
  return nullptr;
}

IyxSysPropertyBag* Explorer::bagOf(IUnknown* explorerObject) const {
  std::lock_guard<std::mutex> held(state_->lock);
  for (ExplorerObject* object : state_->explorerObjects) {
    // The match is by the exact IyxItemUI3 pointer that addExplorerObject returned, so a pointer
    // obtained for another interface finds nothing. The bag comes back without an added reference.
    if (static_cast<IUnknown*>(static_cast<IyxItemUI3*>(object)) == explorerObject) return object->bag();
  }
  return nullptr;
}

void Explorer::setItemUIOfObject(const GUID& id, IUnknown* itemUI) {
  // The new reference is taken before locking, and a null itemUI clears the entry.
  if (itemUI != nullptr) itemUI->AddRef();
  IUnknown* previous = nullptr;
  {
    std::lock_guard<std::mutex> held(state_->lock);
    // operator[] creates a null slot for a new id. Erasing it when itemUI is null keeps the rule
    // that the map never holds null.
    auto& slot = state_->itemUIs[id];
    previous = slot;
    slot = itemUI;
    if (slot == nullptr) state_->itemUIs.erase(id);
  }
  // Released without the lock: the last release of an item UI runs its destructor.
  if (previous != nullptr) previous->Release();
}

void Explorer::clear() {
  // A new map needs guidLess passed in, because its comparator is a function pointer.
  decltype(state_->itemUIs) itemUIs(&guidLess);
  std::vector<ExplorerObject*> objects;
  {
    std::lock_guard<std::mutex> held(state_->lock);
    // Both containers are emptied under the lock and released after it, since a final release runs
    // destructors.
    itemUIs.swap(state_->itemUIs);
    objects.swap(state_->explorerObjects);
  }
  for (auto& entry : itemUIs) entry.second->Release();
  for (ExplorerObject* object : objects) static_cast<IyxItemUI3*>(object)->Release();
}

const std::vector<std::string>& Explorer::log() const { return state_->log; }
// Counts exact log matches. After two ShowMessage calls, count("host.13") is 2.
int Explorer::count(const std::string& call) const {
  std::lock_guard<std::mutex> held(state_->lock);
  int n = 0;
  for (const std::string& entry : state_->log) n += entry == call ? 1 : 0;
  return n;
}
const std::vector<CQVIM>& Explorer::createdRecords() const { return state_->created; }
const std::vector<CQVIM>& Explorer::removedRecords() const { return state_->removed; }
const std::vector<Explorer::Message>& Explorer::messages() const { return state_->messages; }
void Explorer::answerMessages(std::uint32_t answer) {
  std::lock_guard<std::mutex> held(state_->lock);
  state_->answer = answer;
}
const std::vector<Explorer::CommandState>& Explorer::commandStates() const { return state_->commandStates; }
const std::vector<Explorer::Refresh>& Explorer::refreshes() const { return state_->refreshes; }

// Only the recordings are cleared. Objects, storages, item UIs and the answer stay.
void Explorer::clearRecords() {
  std::lock_guard<std::mutex> held(state_->lock);
  state_->log.clear();
  state_->created.clear();
  state_->removed.clear();
  state_->messages.clear();
  state_->commandStates.clear();
  state_->refreshes.clear();
}

// Zero once every counted object has been destroyed.
long liveObjects() { return g_live.load(); }

}  // namespace explorersim
