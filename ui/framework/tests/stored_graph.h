// The configuration storage of the UI framework tests: the storage stand-in
// (libyxs.so, libyxsutils.so) loaded as the product loads it (dlopen of both
// libraries from the storage's directory with immediate binding and local symbols,
// entry points by name, yxsInitialize(0) once, yxsGetConfigurationEx with the open
// request), with the object-graph test dictionary beside the cable dictionary. A
// StoredGraph is one storage handle of one target in a test's data directory; the
// explorer stand-in serves its objects and the framework writes through it, so
// pending writes of the framework are seen through it until Commit or Revert.
//
// The tests do not link the storage: its test controls (yxs_sim_control.h) are
// resolved from the loaded libraries too. Building and looking run with the
// stand-in's faults suspended: they are neither counted nor failed by an injection
// meant for the framework's calls.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cable/store/yxs_storage.h"
#include "sim/yxs/yxs_sim_control.h"
#include "sim/yxs/tests/graph_classes.h"

namespace uitest {

// The test controls of the storage stand-in, as the loaded libraries export them.
struct StorageControls {
  decltype(&yxsSim_reset) reset = nullptr;
  decltype(&yxsSim_setStrict) setStrict = nullptr;
  decltype(&yxsSim_liveObjects) liveObjects = nullptr;
  decltype(&yxsSim_uncommittedAtUnlock) uncommittedAtUnlock = nullptr;
  decltype(&yxsSim_commitCount) commitCount = nullptr;
  decltype(&yxsSim_callCount) callCount = nullptr;
  decltype(&yxsSim_failNextAfter) failNextAfter = nullptr;
  decltype(&yxsSim_suspendFaults) suspendFaults = nullptr;
  decltype(&yxsSim_setReference) setReference = nullptr;
  decltype(&yxsSim_addToReferenceArray) addToReferenceArray = nullptr;
  decltype(&yxsSim_pendingWrites) pendingWrites = nullptr;
  tYxsFree free = nullptr;  // libyxsutils.so
};

// The storage libraries, loaded once per process.
class StorageLibrary {
 public:
  static const StorageLibrary& get() {
    static const StorageLibrary library;
    return library;
  }
  const StorageControls& controls() const { return controls_; }
  // Opens the storage of `target` ("" local); the handle or null.
  IyxsStorage* open(const std::wstring& target) const {
    tYxsOpenRequest request{};
    request.size = kYxsOpenRequestSize;
    request.version = kYxsOpenRequestVersion;
    request.target = target.c_str();
    request.flags = kYxsOpenRequestFlags;
    request.client = L"KOVA";
    IyxsStorage* storage = nullptr;
    if (open_ == nullptr || open_(&request, &storage) < 0) return nullptr;
    return storage;
  }

 private:
  StorageLibrary() {
    // The dictionaries are read once per process, on the first open.
    setenv("YXS_SIM_DICTIONARIES", UI_TEST_DICTIONARIES, 1);
    void* utils = dlopen(YXS_SIM_DIR "/libyxsutils.so", RTLD_NOW | RTLD_LOCAL);
    void* yxs = dlopen(YXS_SIM_DIR "/libyxs.so", RTLD_NOW | RTLD_LOCAL);
    if (utils == nullptr || yxs == nullptr) {
      ADD_FAILURE() << "the storage stand-in did not load: " << dlerror();
      std::abort();
    }
    auto initialize = reinterpret_cast<tYxsInitialize>(dlsym(yxs, "yxsInitialize"));
    open_ = reinterpret_cast<tYxsGetConfigurationEx>(dlsym(yxs, "yxsGetConfigurationEx"));
    StorageControls& c = controls_;
    bind(yxs, "yxsSim_reset", c.reset);
    bind(yxs, "yxsSim_setStrict", c.setStrict);
    bind(yxs, "yxsSim_liveObjects", c.liveObjects);
    bind(yxs, "yxsSim_uncommittedAtUnlock", c.uncommittedAtUnlock);
    bind(yxs, "yxsSim_commitCount", c.commitCount);
    bind(yxs, "yxsSim_callCount", c.callCount);
    bind(yxs, "yxsSim_failNextAfter", c.failNextAfter);
    bind(yxs, "yxsSim_suspendFaults", c.suspendFaults);
    bind(yxs, "yxsSim_setReference", c.setReference);
    bind(yxs, "yxsSim_addToReferenceArray", c.addToReferenceArray);
    bind(yxs, "yxsSim_pendingWrites", c.pendingWrites);
    bind(utils, "yxsFree", c.free);
    if (initialize != nullptr) initialize(0);
  }
  template <class F>
  static void bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (function == nullptr) {
      ADD_FAILURE() << "the storage stand-in lacks " << name;
      std::abort();
    }
  }
  tYxsGetConfigurationEx open_ = nullptr;
  StorageControls controls_;
};

// The storage stand-in's test controls.
inline const StorageControls& storageSim() { return StorageLibrary::get().controls(); }

class StoredGraph {
 public:
  // The storage of `target` in `dataDirectory`; a target other than "" gets its
  // database first.
  StoredGraph(const std::string& dataDirectory, const std::wstring& target) : target_(target) {
    setenv("YXS_SIM_DATA", dataDirectory.c_str(), 1);
    if (!target.empty()) {
      std::filesystem::create_directories(dataDirectory + "/targets");
      std::ofstream(dataDirectory + "/targets/" + std::string(target.begin(), target.end()) + ".db");
    }
    handle_ = StorageLibrary::get().open(target);
    EXPECT_NE(handle_, nullptr) << "the storage stand-in did not open";
  }
  ~StoredGraph() {
    if (handle_ != nullptr) handle_->Release();
  }
  StoredGraph(const StoredGraph&) = delete;
  StoredGraph& operator=(const StoredGraph&) = delete;

  // ---- building (committed at once) ----
  // A new object of `cls` with `name` (member 0xB8C0000B) unless null.
  GUID addObject(const GUID& cls, const wchar_t* name = nullptr) {
    Quiet quiet;
    GUID id{};
    IyxsObject* object = nullptr;
    EXPECT_EQ(handle_->CreateObject(cls, 1, &object), S_OK);
    if (object == nullptr) return id;
    object->GetID(&id);
    if (name != nullptr) {
      EXPECT_EQ(object->SetString(kYxsItemNameMember, name), S_OK);
    }
    object->Release();
    commit();
    return id;
  }
  // Links parent and child both ways (children 0xEEC0000C, parents 0xEEC001A4).
  void link(const GUID& parent, const GUID& child) {
    Quiet quiet;
    write(parent, kYxsChildrenTag, &child, false);
    write(child, kYxsParentsTag, &parent, false);
    commit();
  }
  void setReference(const GUID& object, std::uint32_t member, const GUID& target) {
    Quiet quiet;
    write(object, member, &target, true);
    commit();
  }
  void addToArray(const GUID& object, std::uint32_t member, const GUID& target) {
    Quiet quiet;
    write(object, member, &target, false);
    commit();
  }

  // ---- looking ----
  // In the handle's view (the framework's pending writes included).
  bool exists(const GUID& id) const {
    Quiet quiet;
    return existsIn(handle_, id);
  }
  // In the committed state (a fresh handle of the same target).
  bool committedExists(const GUID& id) const {
    Quiet quiet;
    IyxsStorage* fresh = StorageLibrary::get().open(target_);
    bool found = fresh != nullptr && existsIn(fresh, id);
    if (fresh != nullptr) fresh->Release();
    return found;
  }
  std::vector<GUID> array(const GUID& id, std::uint32_t member) const {
    Quiet quiet;
    std::vector<GUID> ids;
    IyxsObject* object = nullptr;
    if (handle_->GetObject(id, &object) < 0) return ids;
    std::uint32_t count = 0;
    if (object->GetReferenceArray(member, 0, nullptr, &count) >= 0 && count != 0) {
      std::vector<IyxsObject*> objects(count, nullptr);
      if (object->GetReferenceArray(member, count, objects.data(), &count) >= 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
          GUID g{};
          objects[i]->GetID(&g);
          ids.push_back(g);
          objects[i]->Release();
        }
      }
    }
    object->Release();
    return ids;
  }
  std::wstring name(const GUID& id) const {
    Quiet quiet;
    std::wstring text;
    IyxsObject* object = nullptr;
    if (handle_->GetObject(id, &object) < 0) return text;
    wchar_t* got = nullptr;
    if (object->GetString(kYxsItemNameMember, &got) >= 0 && got != nullptr) text = got;
    storageSim().free(got);
    object->Release();
    return text;
  }
  // The handle has writes not yet committed or reverted.
  bool pending() const { return storageSim().pendingWrites(handle_) != 0; }

  // ---- faults ----
  // The next `count` calls of `method` (yxs_sim_control.h), after `skip`
  // successful ones, fail with `result`; with `errorInfo` the storage also sets the
  // thread's error information.
  void failNext(const std::string& method, HRESULT result, int count = 1, int skip = 0, bool errorInfo = false) {
    storageSim().failNextAfter(method.c_str(), result, count, skip, errorInfo ? 1 : 0);
  }
  // Calls of `method` since the test began, the tests' own not counted.
  int calls(const char* method) const { return static_cast<int>(storageSim().callCount(method)); }

  // The storage handle (no reference added).
  IyxsStorage* handle() const { return handle_; }
  // The storage handle, a reference added.
  IyxsStorage* storage() {
    handle_->AddRef();
    return handle_;
  }
  // The object `id` (a reference for the caller), or null.
  IyxsObject* object(const GUID& id) {
    Quiet quiet;
    IyxsObject* out = nullptr;
    handle_->GetObject(id, &out);
    return out;
  }

 private:
  struct Quiet {
    Quiet() { storageSim().suspendFaults(1); }
    ~Quiet() { storageSim().suspendFaults(0); }
  };
  static bool existsIn(IyxsStorage* storage, const GUID& id) {
    IyxsObject* object = nullptr;
    if (storage->GetObject(id, &object) < 0) return false;
    object->Release();
    return true;
  }
  void write(const GUID& id, std::uint32_t member, const GUID* target, bool single) {
    IyxsObject* object = nullptr;
    IyxsObject* other = nullptr;
    EXPECT_EQ(handle_->GetObject(id, &object), S_OK);
    EXPECT_EQ(handle_->GetObject(*target, &other), S_OK);
    if (object != nullptr && other != nullptr) {
      const StorageControls& sim = storageSim();
      EXPECT_EQ(single ? sim.setReference(object, member, other) : sim.addToReferenceArray(object, member, other), S_OK);
    }
    if (object != nullptr) object->Release();
    if (other != nullptr) other->Release();
  }
  void commit() { EXPECT_EQ(handle_->Commit(0, 0), S_OK); }

  std::wstring target_;
  IyxsStorage* handle_ = nullptr;
};

}  // namespace uitest
