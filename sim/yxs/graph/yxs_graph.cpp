/*
 * Keeps an in-memory object graph behind the storage, class and object COM interfaces for tests.
 * GraphStorageImpl is shared through shared_ptr by Graph and every COM wrapper; it holds class
 * definitions, a working and a committed node map, injected failures and call counts, all under
 * one mutex. Graph seeds nodes into both maps directly, while the COM objects read and change only
 * the working map. Commit copies working to committed and Revert copies it back. Every COM method
 * first calls fault(), which counts the call and may return a failure set by failNext.
 */
#include "sim/yxs/graph/yxs_graph.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "sim/win32/win32_control.h"
#include "support/com/com_object.h"

namespace yxsgraph {

namespace {

// Number of COM wrappers currently alive across all graphs, read through liveObjects.
std::atomic<long> g_live{0};

// Embedded as a member in each wrapper, so construction and destruction of the wrapper adjust
// g_live.
struct LiveCount {
  LiveCount() { ++g_live; }
  ~LiveCount() { --g_live; }
};

// Orders GUIDs by raw bytes, so map iteration follows memory byte order rather than field values.
bool less(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return less(a, b); }
};
using Nodes = std::map<GUID, Node, GuidLess>;

// An injected failure. result is returned, count is how many calls fail, skip is how many calls
// pass first, and errorInfo also installs an error object.
struct Fault {
  HRESULT result;
  int count;
  int skip;
  bool errorInfo;
};

// Returns a CoTaskMemAlloc copy including the terminator for the caller to free, or nullptr when
// allocation fails.
wchar_t* taskText(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out != nullptr) std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

class GraphStorageImpl {
 public:
  explicit GraphStorageImpl(std::wstring target) : target_(std::move(target)) {}

  // Guards every field below. fault() takes it itself, so callers must call fault() before
  // locking, since std::mutex is not recursive.
  std::mutex mutex;
  std::wstring target_;
  std::map<GUID, ClassDef, GuidLess> classes;
  Nodes working;
  Nodes committed;
  std::map<std::string, Fault> faults;
  std::map<std::string, int> calls;
  int commits = 0;
  int reverts = 0;
  // Feeds the generated ids of addObject.
  std::uint32_t nextId = 1;

  // Counts the call; the injected failure for it, or S_OK.
  HRESULT fault(const char* method) {
    std::lock_guard<std::mutex> lock(mutex);
    ++calls[method];
    auto it = faults.find(method);
    if (it == faults.end()) return S_OK;
    Fault& f = it->second;
    if (f.skip > 0) {
      --f.skip;
      return S_OK;
    }
    HRESULT result = f.result;
    bool info = f.errorInfo;
    // Erases when the count reaches zero, so a count of 0 or 1 both fail exactly once.
    if (--f.count <= 0) faults.erase(it);
    if (info) {
      IErrorInfo* error = win32sim::makeErrorInfo(GUID{0x47110815, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
                                                  kGraphErrorDescription, kGraphErrorSource, kGraphErrorHelpFile,
                                                  kGraphErrorHelpContext);
      SetErrorInfo(0, error);
      // SetErrorInfo keeps its own reference, so the creation reference is dropped here.
      error->Release();
    }
    return result;
  }

  // Looks only in the working map, so objects removed but not yet committed are already gone for
  // every COM call.
  Node* find(const GUID& id) {
    auto it = working.find(id);
    return it == working.end() ? nullptr : &it->second;
  }
  const ClassDef* classOf(const GUID& cls) {
    auto it = classes.find(cls);
    return it == classes.end() ? nullptr : &it->second;
  }
};

namespace {

class ObjectCom;
class ClassCom;

HRESULT newObject(const std::shared_ptr<GraphStorageImpl>& impl, IyxsStorage* storage, const GUID& id,
                  IyxsObject** out);

// Only target name, commit, revert, remove and get are served; the other storage methods return
// E_NOTIMPL.
class StorageCom : public IyxsStorage,
                   public IyxsStorageNotifier,
                   public ISupportErrorInfo,
                   public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  explicit StorageCom(std::shared_ptr<GraphStorageImpl> impl) : impl_(std::move(impl)) {}

  QV_BEGIN_COM_MAP(StorageCom)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxsStorage, IyxsStorage)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxsStorageNotifier, IyxsStorageNotifier)
  QV_COM_INTERFACE_ENTRY_IID(IID_ISupportErrorInfo, ISupportErrorInfo)
  QV_END_COM_MAP()

  HRESULT GetTargetName(wchar_t** name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    // The out pointer is cleared before the fault check, so an injected failure still leaves it
    // null.
    if (HRESULT hr = impl_->fault("GetTargetName"); FAILED(hr)) return hr;
    *name = taskText(impl_->target_);
    return *name == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT OpenClass(GUID, uint32_t, uint32_t, IUnknown**) override { return E_NOTIMPL; }
  HRESULT Commit(uint32_t, uint32_t) override {
    if (HRESULT hr = impl_->fault("Commit"); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Copies the whole working map, so every pending change becomes committed together.
    impl_->committed = impl_->working;
    ++impl_->commits;
    return S_OK;
  }
  HRESULT Revert() override {
    if (HRESULT hr = impl_->fault("Revert"); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->working = impl_->committed;
    ++impl_->reverts;
    return S_OK;
  }
  HRESULT CreateObject(GUID, uint32_t, IyxsObject**) override { return E_NOTIMPL; }
  // Erases only from working; Commit carries the removal over and Revert restores the node.
  HRESULT RemoveObject(GUID id, IyxsObject** object) override {
    if (object != nullptr) *object = nullptr;
    if (HRESULT hr = impl_->fault("RemoveObject"); FAILED(hr)) return hr;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      if (impl_->working.erase(id) == 0) return kYxsSimNoObject;
    }
    // The returned object wraps an id that is no longer present, so its data calls return
    // kYxsSimNoObject.
    return object == nullptr ? S_OK : newObject(impl_, this, id, object);
  }
  HRESULT GetObject(GUID id, IyxsObject** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (HRESULT hr = impl_->fault("GetObject"); FAILED(hr)) return hr;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      if (impl_->find(id) == nullptr) return kYxsSimNoObject;
    }
    // newObject is called after the lock is released; wrapper construction needs no access to the
    // maps.
    return newObject(impl_, this, id, object);
  }
  HRESULT EnumObjects(IUnknown*, IyxsEnumObjectIds**) override { return E_NOTIMPL; }
  HRESULT RegisterObserver(uint32_t, GUID, IyxsStorageObserver*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return iid == IID_IyxsStorage || iid == IID_IyxsStorageNotifier ? S_OK : S_FALSE;
  }

 protected:
  // Protected so instances are destroyed only through Release.
  virtual ~StorageCom() = default;

 private:
  std::shared_ptr<GraphStorageImpl> impl_;
  LiveCount live_;
};

class MemberCom : public IyxsMemberDescriptor, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  explicit MemberCom(std::uint32_t kind) : kind_(kind) {}
  QV_BEGIN_COM_MAP(MemberCom)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IyxsMemberDescriptor)
  QV_END_COM_MAP()
  HRESULT GetKind(uint32_t* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 protected:
  virtual ~MemberCom() = default;

 private:
  std::uint32_t kind_;
  LiveCount live_;
};

// Returns the new object holding one reference that the caller owns, or nullptr when creation
// fails.
template <class T, class... Args>
T* make(Args&&... args) {
  CQVComObject<T>* object = nullptr;
  if (FAILED(CQVComObject<T>::CreateInstance(&object, std::forward<Args>(args)...))) return nullptr;
  object->AddRef();
  return object;
}

// Serves a class id: besides GetID, only the base class and member descriptors are answered; the
// rest return E_NOTIMPL.
class ClassCom : public IyxsClass, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  ClassCom(std::shared_ptr<GraphStorageImpl> impl, const GUID& cls) : impl_(std::move(impl)), cls_(cls) {}
  QV_BEGIN_COM_MAP(ClassCom)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxsObject, IyxsClass)
  QV_END_COM_MAP()

  HRESULT GetID(GUID* id) override {
    if (id == nullptr) return E_POINTER;
    *id = cls_;
    return S_OK;
  }
  HRESULT GetClassObject(IyxsClass**) override { return E_NOTIMPL; }
  HRESULT IsOfClass(uint32_t, GUID, int32_t*) override { return E_NOTIMPL; }
  HRESULT SetU32(uint32_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT SetString(uint32_t, const wchar_t*) override { return E_NOTIMPL; }
  HRESULT GetU32(uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetString(uint32_t, wchar_t**) override { return E_NOTIMPL; }
  HRESULT GetReference(uint32_t, IyxsObject**) override { return E_NOTIMPL; }
  HRESULT GetMemberIds(uint32_t, uint32_t, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetReferenceArray(uint32_t, uint32_t, IyxsObject**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT RemoveFromReferenceArray(uint32_t, IyxsObject*) override { return E_NOTIMPL; }
  HRESULT GetStorage(IyxsStorage**) override { return E_NOTIMPL; }
  HRESULT GetBaseClass(IyxsClass** base) override {
    if (base == nullptr) return E_POINTER;
    *base = nullptr;
    if (HRESULT hr = impl_->fault("GetBaseClass"); FAILED(hr)) return hr;
    GUID baseId{};
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      const ClassDef* def = impl_->classOf(cls_);
      // An unknown class or a GUID_NULL base gives S_FALSE with *base left null.
      if (def == nullptr || def->base == GUID_NULL) return S_FALSE;
      baseId = def->base;
    }
    *base = make<ClassCom>(impl_, baseId);
    return *base == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT GetMemberDescriptor(uint32_t member, IyxsMemberDescriptor** descriptor) override {
    if (descriptor == nullptr) return E_POINTER;
    *descriptor = nullptr;
    if (HRESULT hr = impl_->fault("GetMemberDescriptor"); FAILED(hr)) return hr;
    std::uint32_t kind = 0;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      // The member is looked for along the base chain (a cycle ends after 64 steps).
      GUID cls = cls_;
      bool found = false;
      // The nearest class wins: when both a class and its base define the member, the class's kind
      // is returned.
      for (int step = 0; step < 64 && !found; ++step) {
        const ClassDef* def = impl_->classOf(cls);
        if (def == nullptr) break;
        auto it = def->kinds.find(member);
        if (it != def->kinds.end()) {
          kind = it->second;
          found = true;
        }
        cls = def->base;
      }
      if (!found) return kYxsSimNoMember;
    }
    *descriptor = make<MemberCom>(kind);
    return *descriptor == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 protected:
  virtual ~ClassCom() = default;

 private:
  std::shared_ptr<GraphStorageImpl> impl_;
  GUID cls_;
  LiveCount live_;
};

// Holds a storage reference from construction to destruction and stores only the id. Each call
// looks the node up again in working, so a removed or reverted object reports kYxsSimNoObject.
class ObjectCom : public IyxsObject,
                  public ISupportErrorInfo,
                  public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  ObjectCom(std::shared_ptr<GraphStorageImpl> impl, IyxsStorage* storage, const GUID& id)
      : impl_(std::move(impl)), storage_(storage), id_(id) {
    storage_->AddRef();
  }
  QV_BEGIN_COM_MAP(ObjectCom)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxsObject, IyxsObject)
  QV_COM_INTERFACE_ENTRY_IID(IID_ISupportErrorInfo, ISupportErrorInfo)
  QV_END_COM_MAP()

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return iid == IID_IyxsObject ? S_OK : S_FALSE;
  }

  HRESULT GetID(GUID* id) override {
    if (id == nullptr) return E_POINTER;
    if (HRESULT hr = impl_->fault("GetID"); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Fails for a removed node, which RemoveFromReferenceArray relies on when reading the other
    // object's id.
    if (impl_->find(id_) == nullptr) return kYxsSimNoObject;
    *id = id_;
    return S_OK;
  }
  HRESULT GetClassObject(IyxsClass** classObject) override {
    if (classObject == nullptr) return E_POINTER;
    *classObject = nullptr;
    if (HRESULT hr = impl_->fault("GetClassObject"); FAILED(hr)) return hr;
    GUID cls{};
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      Node* node = impl_->find(id_);
      if (node == nullptr) return kYxsSimNoObject;
      cls = node->cls;
    }
    *classObject = make<ClassCom>(impl_, cls);
    return *classObject == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  // Walks from the node's class through its bases. For a node of class C whose base is B, asking
  // for B matches on the second step and gives S_OK; no match gives S_FALSE.
  HRESULT IsOfClass(uint32_t, GUID classId, int32_t* isOfClass) override {
    if (HRESULT hr = impl_->fault("IsOfClass"); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Node* node = impl_->find(id_);
    if (node == nullptr) return kYxsSimNoObject;
    GUID cls = node->cls;
    bool is = false;
    for (int step = 0; step < 64 && !(cls == GUID_NULL); ++step) {
      if (cls == classId) {
        is = true;
        break;
      }
      const ClassDef* def = impl_->classOf(cls);
      if (def == nullptr) break;
      cls = def->base;
    }
    if (isOfClass != nullptr) *isOfClass = is ? 1 : 0;
    return is ? S_OK : S_FALSE;
  }
  HRESULT SetU32(uint32_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT SetString(uint32_t member, const wchar_t* text) override {
    if (HRESULT hr = impl_->fault("SetString"); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Node* node = impl_->find(id_);
    if (node == nullptr) return kYxsSimNoObject;
    // A null text is stored as an empty string.
    node->strings[member] = text == nullptr ? L"" : text;
    return S_OK;
  }
  HRESULT GetU32(uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetString(uint32_t member, wchar_t** text) override {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    if (HRESULT hr = impl_->fault("GetString"); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Node* node = impl_->find(id_);
    if (node == nullptr) return kYxsSimNoObject;
    auto it = node->strings.find(member);
    // A member that was never set gives kYxsSimNoMember rather than an empty text.
    if (it == node->strings.end()) return kYxsSimNoMember;
    *text = taskText(it->second);
    return *text == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT GetReference(uint32_t member, IyxsObject** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (HRESULT hr = impl_->fault("GetReference"); FAILED(hr)) return hr;
    GUID target{};
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      Node* node = impl_->find(id_);
      if (node == nullptr) return kYxsSimNoObject;
      auto it = node->references.find(member);
      // An unset member, a GUID_NULL target and a target absent from working all give S_FALSE with
      // a null object.
      if (it == node->references.end() || it->second == GUID_NULL || impl_->find(it->second) == nullptr) {
        return S_FALSE;
      }
      target = it->second;
    }
    return newObject(impl_, storage_, target, object);
  }
  // Uses the two-call pattern. A null buffer or zero capacity reports the full count; otherwise up
  // to capacity ids are copied. With 5 members and capacity 3, 3 are copied and count is 3.
  HRESULT GetMemberIds(uint32_t tag, uint32_t capacity, uint32_t* ids, uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    if (HRESULT hr = impl_->fault("GetMemberIds"); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Node* node = impl_->find(id_);
    if (node == nullptr) return kYxsSimNoObject;
    if (tag != kYxsMemberIdsTag) return kYxsSimNoMember;
    const ClassDef* def = impl_->classOf(node->cls);
    // Copies the member list under the lock; an unknown class yields an empty list.
    std::vector<std::uint32_t> members = def == nullptr ? std::vector<std::uint32_t>() : def->metaMembers;
    if (ids == nullptr || capacity == 0) {
      *count = static_cast<uint32_t>(members.size());
      return S_OK;
    }
    uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(members.size()));
    std::copy(members.begin(), members.begin() + n, ids);
    *count = n;
    return S_OK;
  }
  HRESULT GetReferenceArray(uint32_t tag, uint32_t capacity, IyxsObject** objects, uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    if (HRESULT hr = impl_->fault("GetReferenceArray"); FAILED(hr)) return hr;
    std::vector<GUID> targets;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      Node* node = impl_->find(id_);
      if (node == nullptr) return kYxsSimNoObject;
      auto it = node->arrays.find(tag);
      if (it != node->arrays.end()) {
        for (const GUID& g : it->second) {
          // Ids with no node in working are dropped, so count reflects only live targets.
          if (impl_->find(g) != nullptr) targets.push_back(g);
        }
      }
    }
    if (objects == nullptr || capacity == 0) {
      *count = static_cast<uint32_t>(targets.size());
      return S_OK;
    }
    uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(targets.size()));
    for (uint32_t i = 0; i < n; ++i) {
      HRESULT hr = newObject(impl_, storage_, targets[i], &objects[i]);
      if (FAILED(hr)) {
        // On a failed wrapper, those made so far are released and nulled, so the caller owns
        // nothing.
        for (uint32_t j = 0; j < i; ++j) {
          objects[j]->Release();
          objects[j] = nullptr;
        }
        return hr;
      }
    }
    *count = n;
    return S_OK;
  }
  HRESULT RemoveFromReferenceArray(uint32_t tag, IyxsObject* object) override {
    if (object == nullptr) return E_POINTER;
    if (HRESULT hr = impl_->fault("RemoveFromReferenceArray"); FAILED(hr)) return hr;
    GUID other{};
    // GetID is called before taking the mutex because ObjectCom::GetID locks the same mutex.
    if (FAILED(object->GetID(&other))) return kYxsSimNoObject;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Node* node = impl_->find(id_);
    if (node == nullptr) return kYxsSimNoObject;
    // operator[] creates an empty list for an unknown tag, and the lookup then fails. Only the
    // first matching entry is removed, so duplicates remain.
    auto& list = node->arrays[tag];
    auto it = std::find(list.begin(), list.end(), other);
    if (it == list.end()) return kYxsSimNoObject;
    list.erase(it);
    return S_OK;
  }
  HRESULT GetStorage(IyxsStorage** storage) override {
    if (storage == nullptr) return E_POINTER;
    *storage = nullptr;
    if (HRESULT hr = impl_->fault("GetStorage"); FAILED(hr)) return hr;
    storage_->AddRef();
    *storage = storage_;
    return S_OK;
  }

 protected:
  virtual ~ObjectCom() { storage_->Release(); }

 private:
  std::shared_ptr<GraphStorageImpl> impl_;
  IyxsStorage* storage_;
  GUID id_;
  LiveCount live_;
};

HRESULT newObject(const std::shared_ptr<GraphStorageImpl>& impl, IyxsStorage* storage, const GUID& id,
                  IyxsObject** out) {
  *out = make<ObjectCom>(impl, storage, id);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace

// storage_ stays null when creation fails.
Graph::Graph(const std::wstring& target) : impl_(std::make_shared<GraphStorageImpl>(target)) {
  storage_ = make<StorageCom>(impl_);
}

Graph::~Graph() {
  if (storage_ != nullptr) storage_->Release();
}

void Graph::addClass(const ClassDef& cls) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // A class with an existing id is replaced.
  impl_->classes[cls.id] = cls;
}

// Writes into both maps, so seeded objects are not pending. A given id replaces any node already
// stored under it.
GUID Graph::addObject(const GUID& cls, const wchar_t* name, const GUID* id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Node node;
  if (id != nullptr) {
    node.id = *id;
  } else {
    node.id = GUID{0x0B1EC700u, 0x7E57, 0x4A11, {0x80, 0, 0, 0, 0, 0, 0, 0}};
    std::uint32_t n = impl_->nextId++;
    // Generated ids share a fixed prefix, with the counter's bytes in Data4[4..7]; the first
    // object gets counter 1.
    std::memcpy(&node.id.Data4[4], &n, sizeof(n));
  }
  node.cls = cls;
  if (name != nullptr) node.strings[kYxsItemNameMember] = name;
  impl_->working[node.id] = node;
  impl_->committed[node.id] = node;
  return node.id;
}

// Records the edge in both directions in both maps. operator[] creates empty nodes for unknown
// ids, and linking twice appends the id twice.
void Graph::link(const GUID& parent, const GUID& child) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (Nodes* nodes : {&impl_->working, &impl_->committed}) {
    (*nodes)[parent].arrays[kYxsChildrenTag].push_back(child);
    (*nodes)[child].arrays[kYxsParentsTag].push_back(parent);
  }
}

void Graph::setReference(const GUID& object, std::uint32_t member, const GUID& target) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Creates an empty node in each map when object is unknown.
  for (Nodes* nodes : {&impl_->working, &impl_->committed}) (*nodes)[object].references[member] = target;
}

void Graph::addToArray(const GUID& object, std::uint32_t member, const GUID& target) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (Nodes* nodes : {&impl_->working, &impl_->committed}) (*nodes)[object].arrays[member].push_back(target);
}

bool Graph::exists(const GUID& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->working.count(id) != 0;
}

bool Graph::committedExists(const GUID& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->committed.count(id) != 0;
}

// Returns the stored ids as they are, without dropping missing targets as GetReferenceArray does.
std::vector<GUID> Graph::array(const GUID& id, std::uint32_t member) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Node* node = impl_->find(id);
  if (node == nullptr) return {};
  auto it = node->arrays.find(member);
  return it == node->arrays.end() ? std::vector<GUID>() : it->second;
}

std::wstring Graph::name(const GUID& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Node* node = impl_->find(id);
  if (node == nullptr) return L"";
  auto it = node->strings.find(kYxsItemNameMember);
  return it == node->strings.end() ? L"" : it->second;
}

std::size_t Graph::objectCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->working.size();
}

// Counters of successful Commit and Revert calls only, since injected failures return earlier.
int Graph::commits() const { return impl_->commits; }
int Graph::reverts() const { return impl_->reverts; }

// A node counts as changed when it is missing from committed, or when its strings, arrays or
// number of references differ.
bool Graph::pending() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->working.size() != impl_->committed.size()) return true;
  for (auto& [id, node] : impl_->working) {
    auto it = impl_->committed.find(id);
    if (it == impl_->committed.end() || it->second.strings != node.strings || it->second.arrays != node.arrays ||
        it->second.references.size() != node.references.size()) {
      return true;
    }
  }
  return false;
}

// A result of 0 is replaced by kYxsSimInjected. A new setting replaces any earlier one for the
// same method name.
void Graph::failNext(const std::string& method, HRESULT result, int count, int skip, bool errorInfo) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults[method] = Fault{result == 0 ? kYxsSimInjected : result, count, skip, errorInfo};
}

// Counts every call that reached fault(), including those that failed or were skipped.
int Graph::calls(const std::string& method) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->calls.find(method);
  return it == impl_->calls.end() ? 0 : it->second;
}

IyxsStorage* Graph::storage() {
  // The caller gets its own reference; Graph keeps the one it released in its destructor.
  storage_->AddRef();
  return storage_;
}

IyxsObject* Graph::object(const GUID& id) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Only ids in the working map get a wrapper; otherwise nullptr is returned, and also when
    // creating the wrapper fails.
    if (impl_->find(id) == nullptr) return nullptr;
  }
  IyxsObject* out = nullptr;
  newObject(impl_, storage_, id, &out);
  return out;
}

long liveObjects() { return g_live.load(); }

}  // namespace yxsgraph
