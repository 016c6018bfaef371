// The storage interfaces as declared for this system: every named method sits on
// the slot number the storage gives it. Each interface is implemented here by a
// recorder, and every slot is called by its raw number, so a method declared on
// the wrong slot (or a missing placeholder) is caught without any storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "cable/store/yxs_storage.h"

namespace {

// Which named method a raw slot reached.
std::string gCalled;

HRESULT record(const char* name) {
  gCalled = name;
  return S_OK;
}

template <class Interface>
struct Unknown : Interface {
  HRESULT QueryInterface(REFIID, void**) override { return record("QueryInterface"); }
  ULONG AddRef() override {
    record("AddRef");
    return 1;
  }
  ULONG Release() override {
    record("Release");
    return 1;
  }
};

struct Storage : Unknown<IyxsStorage> {
  HRESULT GetTargetName(wchar_t**) override { return record("GetTargetName"); }
  HRESULT OpenClass(GUID, uint32_t, uint32_t, IUnknown**) override { return record("OpenClass"); }
  HRESULT Commit(uint32_t, uint32_t) override { return record("Commit"); }
  HRESULT Revert() override { return record("Revert"); }
  HRESULT CreateObject(GUID, uint32_t, IyxsObject**) override { return record("CreateObject"); }
  HRESULT RemoveObject(GUID, IyxsObject**) override { return record("RemoveObject"); }
  HRESULT GetObject(GUID, IyxsObject**) override { return record("GetObject"); }
  HRESULT EnumObjects(IUnknown*, IyxsEnumObjectIds**) override { return record("EnumObjects"); }
};

template <class Interface>
struct ObjectOf : Unknown<Interface> {
  HRESULT GetID(GUID*) override { return record("GetID"); }
  HRESULT GetClassObject(IyxsClass**) override { return record("GetClassObject"); }
  HRESULT IsOfClass(uint32_t, GUID, int32_t*) override { return record("IsOfClass"); }
  HRESULT SetU32(uint32_t, uint32_t) override { return record("SetU32"); }
  HRESULT SetString(uint32_t, const wchar_t*) override { return record("SetString"); }
  HRESULT GetU32(uint32_t, uint32_t*) override { return record("GetU32"); }
  HRESULT GetString(uint32_t, wchar_t**) override { return record("GetString"); }
  HRESULT GetReference(uint32_t, IyxsObject**) override { return record("GetReference"); }
  HRESULT GetMemberIds(uint32_t, uint32_t, uint32_t*, uint32_t*) override { return record("GetMemberIds"); }
  HRESULT GetReferenceArray(uint32_t, uint32_t, IyxsObject**, uint32_t*) override {
    return record("GetReferenceArray");
  }
  HRESULT RemoveFromReferenceArray(uint32_t, IyxsObject*) override { return record("RemoveFromReferenceArray"); }
  HRESULT GetStorage(IyxsStorage**) override { return record("GetStorage"); }
};
using Object = ObjectOf<IyxsObject>;

struct Class : ObjectOf<IyxsClass> {
  HRESULT GetBaseClass(IyxsClass**) override { return record("GetBaseClass"); }
  HRESULT GetMemberDescriptor(uint32_t, IyxsMemberDescriptor**) override { return record("GetMemberDescriptor"); }
};

struct MemberDescriptor : Unknown<IyxsMemberDescriptor> {
  HRESULT GetKind(uint32_t*) override { return record("GetKind"); }
};

struct EnumIds : Unknown<IyxsEnumObjectIds> {
  HRESULT Next(uint32_t, GUID*, uint32_t*) override { return record("Next"); }
};

struct Observer : Unknown<IyxsStorageObserver> {
  HRESULT BeginBatch() override { return record("BeginBatch"); }
  HRESULT EndBatch() override { return record("EndBatch"); }
  HRESULT ObjectCreated(IUnknown*, IyxsObject*) override { return record("ObjectCreated"); }
  HRESULT ObjectDeleted(IUnknown*, GUID) override { return record("ObjectDeleted"); }
  HRESULT ObjectModified(IUnknown*, IyxsObject*) override { return record("ObjectModified"); }
};

struct Notifier : Unknown<IyxsStorageNotifier> {
  HRESULT RegisterObserver(uint32_t, GUID, IyxsStorageObserver*) override { return record("RegisterObserver"); }
  HRESULT Commit(uint32_t, uint32_t) override { return record("Commit"); }
  HRESULT Revert() override { return record("Revert"); }
  HRESULT RemoveObject(GUID, IyxsObject**) override { return record("RemoveObject"); }
};

struct NotifierControl : Unknown<IyxsStorageNotifierControl> {
  HRESULT UnregisterObserver(IyxsStorageObserver*, uint32_t) override { return record("UnregisterObserver"); }
};

struct Lock : Unknown<IyxsStorageLock> {
  HRESULT TryLock(int32_t*) override { return record("TryLock"); }
  HRESULT Unlock() override { return record("Unlock"); }
};

// Calls slot `n` of `self` with no arguments besides `this`. Every slot of these
// recorders ignores its arguments, so it does not matter which the caller passes;
// the pointer and integer arguments travel in registers that the callee never
// reads. (Slots whose arguments include a GUID by value read none of it either.)
std::string callSlot(void* self, int n) {
  gCalled = "placeholder";
  using Fn = HRESULT (*)(void*);
  HRESULT hr = reinterpret_cast<Fn>((*reinterpret_cast<void***>(self))[n])(self);
  if (gCalled == "placeholder") {
    EXPECT_EQ(hr, E_NOTIMPL) << "slot " << n;
  }
  return gCalled;
}

// Checks every slot from 0 to `last`: the named ones reach their method, all others
// are placeholders.
void expectSlots(void* self, int last, const std::map<int, std::string>& named) {
  for (int n = 0; n <= last; ++n) {
    auto it = named.find(n);
    std::string expected = it != named.end() ? it->second : "placeholder";
    EXPECT_EQ(callSlot(self, n), expected) << "slot " << n;
  }
}

const std::map<int, std::string> kUnknown = {{0, "QueryInterface"}, {1, "AddRef"}, {2, "Release"}};

std::map<int, std::string> with(std::map<int, std::string> slots) {
  slots.insert(kUnknown.begin(), kUnknown.end());
  return slots;
}

TEST(StorageInterfaceSlots, Storage) {
  Storage s;
  expectSlots(&s, 30,
              with({{3, "GetTargetName"}, {7, "OpenClass"}, {12, "Commit"}, {13, "Revert"}, {17, "CreateObject"},
                    {20, "RemoveObject"}, {22, "GetObject"}, {30, "EnumObjects"}}));
}

const std::map<int, std::string> kObjectSlots = {
    {3, "GetID"},         {4, "GetClassObject"},     {5, "IsOfClass"},     {11, "SetU32"},
    {14, "SetString"},    {24, "GetU32"},            {27, "GetString"},    {29, "GetReference"},
    {31, "GetMemberIds"}, {35, "GetReferenceArray"}, {37, "RemoveFromReferenceArray"}, {42, "GetStorage"}};

TEST(StorageInterfaceSlots, Object) {
  Object o;
  expectSlots(&o, 42, with(kObjectSlots));
}

TEST(StorageInterfaceSlots, ClassDescriptor) {
  Class c;
  std::map<int, std::string> slots = with(kObjectSlots);
  slots[44] = "GetBaseClass";
  slots[45] = "GetMemberDescriptor";
  expectSlots(&c, 45, slots);
}

TEST(StorageInterfaceSlots, MemberDescriptorEnumeratorAndLock) {
  MemberDescriptor d;
  expectSlots(&d, 5, with({{5, "GetKind"}}));
  EnumIds e;
  expectSlots(&e, 3, with({{3, "Next"}}));
  Lock l;
  expectSlots(&l, 4, with({{3, "TryLock"}, {4, "Unlock"}}));
}

TEST(StorageInterfaceSlots, NotifierAndObserver) {
  Notifier n;
  expectSlots(&n, 20, with({{10, "RegisterObserver"}, {12, "Commit"}, {13, "Revert"}, {20, "RemoveObject"}}));
  NotifierControl c;
  expectSlots(&c, 3, with({{3, "UnregisterObserver"}}));
  Observer o;
  // Slots 5 and 9 are not used by the storage; they answer S_OK.
  std::map<int, std::string> slots =
      with({{3, "BeginBatch"}, {4, "EndBatch"}, {6, "ObjectCreated"}, {7, "ObjectDeleted"}, {8, "ObjectModified"}});
  for (int n = 0; n <= 9; ++n) {
    gCalled = "unused";
    using Fn = HRESULT (*)(void*);
    HRESULT hr = reinterpret_cast<Fn>((*reinterpret_cast<void***>(static_cast<IyxsStorageObserver*>(&o)))[n])(&o);
    auto it = slots.find(n);
    if (it != slots.end()) {
      EXPECT_EQ(gCalled, it->second) << "slot " << n;
    } else {
      EXPECT_EQ(gCalled, "unused") << "slot " << n;
      EXPECT_EQ(hr, S_OK) << "slot " << n;
    }
  }
}

}  // namespace
