// The configuration storage as the cable store and its neighbours see it: the
// COM-style IyxsStorage interface family, the storage lock, the change notifier and
// observer, the open request and the storage libraries' entry points.
//
// The storage is outside this system (libyxs.so, libyxsutils.so); these
// declarations fix the slot of every method the system calls. Slots 0-2 are
// QueryInterface, AddRef and Release. Slots that the system never calls are held
// by placeholders (SlotN) so that every named method sits on its own slot number;
// a placeholder answers E_NOTIMPL. Methods use the system's COM calling
// convention on Windows (STDMETHODCALLTYPE). Results are HRESULTs, GUIDs travel by value and
// texts returned by the storage belong to the caller, who frees them with yxsFree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/com/com_base.h"

// Member ids and reference tags of the storage's items.
constexpr uint32_t kYxsItemNameMember = 0xB8C0000B;  // an item's name (text)
constexpr uint32_t kYxsChildrenTag = 0xEEC0000C;
constexpr uint32_t kYxsParentsTag = 0xEEC001A4;
constexpr uint32_t kYxsMemberIdsTag = 0xE2C0400F;

// Kinds given by a member descriptor.
constexpr uint32_t kYxsMemberKindSingleReference = 5;
constexpr uint32_t kYxsMemberKindReferenceArray = 12;

#define YXS_PLACEHOLDER(n) \
  virtual HRESULT STDMETHODCALLTYPE Slot##n() { return E_NOTIMPL; }

struct IyxsStorage;
struct IyxsClass;

// {F43DF302-FF3D-11D2-BFF4-006097B78002}
inline constexpr IID IID_IyxsObject = {0xF43DF302, 0xFF3D, 0x11D2, {0xBF, 0xF4, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};

// One stored object.
struct IyxsObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetID(GUID* id) = 0;                                             // 3
  virtual HRESULT STDMETHODCALLTYPE GetClassObject(IyxsClass** classObject) = 0;                     // 4
  virtual HRESULT STDMETHODCALLTYPE IsOfClass(uint32_t flags, GUID classId, int32_t* isOfClass) = 0;  // 5: S_OK when it is
  YXS_PLACEHOLDER(6)
  YXS_PLACEHOLDER(7)
  YXS_PLACEHOLDER(8)
  YXS_PLACEHOLDER(9)
  YXS_PLACEHOLDER(10)
  virtual HRESULT STDMETHODCALLTYPE SetU32(uint32_t member, uint32_t value) = 0;  // 11
  YXS_PLACEHOLDER(12)
  YXS_PLACEHOLDER(13)
  virtual HRESULT STDMETHODCALLTYPE SetString(uint32_t member, const wchar_t* text) = 0;  // 14
  YXS_PLACEHOLDER(15)
  YXS_PLACEHOLDER(16)
  YXS_PLACEHOLDER(17)
  YXS_PLACEHOLDER(18)
  YXS_PLACEHOLDER(19)
  YXS_PLACEHOLDER(20)
  YXS_PLACEHOLDER(21)
  YXS_PLACEHOLDER(22)
  YXS_PLACEHOLDER(23)
  virtual HRESULT STDMETHODCALLTYPE GetU32(uint32_t member, uint32_t* value) = 0;  // 24
  YXS_PLACEHOLDER(25)
  YXS_PLACEHOLDER(26)
  // The text is the caller's, freed with yxsFree.
  virtual HRESULT STDMETHODCALLTYPE GetString(uint32_t member, wchar_t** text) = 0;  // 27
  YXS_PLACEHOLDER(28)
  virtual HRESULT STDMETHODCALLTYPE GetReference(uint32_t member, IyxsObject** object) = 0;  // 29
  YXS_PLACEHOLDER(30)
  virtual HRESULT STDMETHODCALLTYPE GetMemberIds(uint32_t tag, uint32_t capacity, uint32_t* ids, uint32_t* count) = 0;  // 31
  YXS_PLACEHOLDER(32)
  YXS_PLACEHOLDER(33)
  YXS_PLACEHOLDER(34)
  virtual HRESULT STDMETHODCALLTYPE GetReferenceArray(uint32_t tag, uint32_t capacity, IyxsObject** objects,
                                    uint32_t* count) = 0;  // 35
  YXS_PLACEHOLDER(36)
  virtual HRESULT STDMETHODCALLTYPE RemoveFromReferenceArray(uint32_t tag, IyxsObject* object) = 0;  // 37
  YXS_PLACEHOLDER(38)
  YXS_PLACEHOLDER(39)
  YXS_PLACEHOLDER(40)
  YXS_PLACEHOLDER(41)
  virtual HRESULT STDMETHODCALLTYPE GetStorage(IyxsStorage** storage) = 0;  // 42
};

// A member's descriptor.
struct IyxsMemberDescriptor : public IUnknown {
  YXS_PLACEHOLDER(3)
  YXS_PLACEHOLDER(4)
  virtual HRESULT STDMETHODCALLTYPE GetKind(uint32_t* kind) = 0;  // 5
};

// A class descriptor: an object whose GetID gives the class GUID.
struct IyxsClass : public IyxsObject {
  YXS_PLACEHOLDER(43)
  virtual HRESULT STDMETHODCALLTYPE GetBaseClass(IyxsClass** base) = 0;  // 44: S_OK when there is one
  virtual HRESULT STDMETHODCALLTYPE GetMemberDescriptor(uint32_t member, IyxsMemberDescriptor** descriptor) = 0;  // 45
};

// Enumerates object ids.
struct IyxsEnumObjectIds : public IUnknown {
  // Gives up to `count` ids; *fetched 0 at the end.
  virtual HRESULT STDMETHODCALLTYPE Next(uint32_t count, GUID* ids, uint32_t* fetched) = 0;  // 3
};

// {F43DF304-FF3D-11D2-BFF4-006097B78002}
inline constexpr IID IID_IyxsStorage = {0xF43DF304, 0xFF3D, 0x11D2, {0xBF, 0xF4, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};

// One open storage (one handle: pending writes belong to it until Commit).
struct IyxsStorage : public IUnknown {
  // The storage's target name ("" for the local configuration), freed with yxsFree.
  virtual HRESULT STDMETHODCALLTYPE GetTargetName(wchar_t** name) = 0;  // 3
  YXS_PLACEHOLDER(4)
  YXS_PLACEHOLDER(5)
  YXS_PLACEHOLDER(6)
  // Opens the set of objects of a class for EnumObjects.
  virtual HRESULT STDMETHODCALLTYPE OpenClass(GUID classId, uint32_t flags, uint32_t options, IUnknown** handle) = 0;  // 7
  YXS_PLACEHOLDER(8)
  YXS_PLACEHOLDER(9)
  YXS_PLACEHOLDER(10)
  YXS_PLACEHOLDER(11)
  // Makes this handle's pending writes permanent.
  virtual HRESULT STDMETHODCALLTYPE Commit(uint32_t flags, uint32_t options) = 0;  // 12
  // Drops this handle's pending writes.
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;  // 13
  YXS_PLACEHOLDER(14)
  YXS_PLACEHOLDER(15)
  YXS_PLACEHOLDER(16)
  virtual HRESULT STDMETHODCALLTYPE CreateObject(GUID classId, uint32_t flags, IyxsObject** object) = 0;  // 17
  YXS_PLACEHOLDER(18)
  YXS_PLACEHOLDER(19)
  // `object` may be NULL.
  virtual HRESULT STDMETHODCALLTYPE RemoveObject(GUID id, IyxsObject** object) = 0;  // 20
  YXS_PLACEHOLDER(21)
  virtual HRESULT STDMETHODCALLTYPE GetObject(GUID id, IyxsObject** object) = 0;  // 22
  YXS_PLACEHOLDER(23)
  YXS_PLACEHOLDER(24)
  YXS_PLACEHOLDER(25)
  YXS_PLACEHOLDER(26)
  YXS_PLACEHOLDER(27)
  YXS_PLACEHOLDER(28)
  YXS_PLACEHOLDER(29)
  virtual HRESULT STDMETHODCALLTYPE EnumObjects(IUnknown* classHandle, IyxsEnumObjectIds** enumerator) = 0;  // 30
};

// {F43DF305-FF3D-11D2-BFF4-006097B78002}
inline constexpr IID IID_IyxsStorageObserver = {0xF43DF305, 0xFF3D, 0x11D2,
                                                {0xBF, 0xF4, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};

// Receives the changes of a class, on a storage thread, in (nested) batches.
// `source` is the storage reporting the change.
struct IyxsStorageObserver : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BeginBatch() = 0;                                          // 3
  virtual HRESULT STDMETHODCALLTYPE EndBatch() = 0;                                            // 4
  virtual HRESULT STDMETHODCALLTYPE Slot5() { return S_OK; }                                   // 5
  virtual HRESULT STDMETHODCALLTYPE ObjectCreated(IUnknown* source, IyxsObject* object) = 0;   // 6
  virtual HRESULT STDMETHODCALLTYPE ObjectDeleted(IUnknown* source, GUID id) = 0;              // 7
  virtual HRESULT STDMETHODCALLTYPE ObjectModified(IUnknown* source, IyxsObject* object) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE Slot9() { return S_OK; }                                   // 9
};

// {016A1C62-19F1-11D3-BFFD-006097B78002}
inline constexpr IID IID_IyxsStorageNotifier = {0x016A1C62, 0x19F1, 0x11D3,
                                                {0xBF, 0xFD, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};

// The storage's change notifier (QueryInterface on the storage).
struct IyxsStorageNotifier : public IUnknown {
  YXS_PLACEHOLDER(3)
  YXS_PLACEHOLDER(4)
  YXS_PLACEHOLDER(5)
  YXS_PLACEHOLDER(6)
  YXS_PLACEHOLDER(7)
  YXS_PLACEHOLDER(8)
  YXS_PLACEHOLDER(9)
  // Registers `observer` (one reference held) for the objects of `classId`.
  virtual HRESULT STDMETHODCALLTYPE RegisterObserver(uint32_t kind, GUID classId, IyxsStorageObserver* observer) = 0;  // 10
  YXS_PLACEHOLDER(11)
  virtual HRESULT STDMETHODCALLTYPE Commit(uint32_t flags, uint32_t options) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;                                  // 13
  YXS_PLACEHOLDER(14)
  YXS_PLACEHOLDER(15)
  YXS_PLACEHOLDER(16)
  YXS_PLACEHOLDER(17)
  YXS_PLACEHOLDER(18)
  YXS_PLACEHOLDER(19)
  virtual HRESULT STDMETHODCALLTYPE RemoveObject(GUID id, IyxsObject** object) = 0;  // 20
};

// {EC7418F8-7827-4C35-B930-6B9499A0315A}
inline constexpr IID IID_IyxsStorageNotifierControl = {0xEC7418F8, 0x7827, 0x4C35,
                                                       {0xB9, 0x30, 0x6B, 0x94, 0x99, 0xA0, 0x31, 0x5A}};

// QueryInterface on the notifier.
struct IyxsStorageNotifierControl : public IUnknown {
  // Unregisters `observer`; waits for a delivery to it that is in flight (unless
  // called from that delivery) and releases the notifier's reference.
  virtual HRESULT STDMETHODCALLTYPE UnregisterObserver(IyxsStorageObserver* observer, uint32_t flags) = 0;  // 3
};

// {D6DE0D39-16A8-47DA-848C-DD2DDA76D823}
inline constexpr IID IID_IyxsStorageLock = {0xD6DE0D39, 0x16A8, 0x47DA,
                                            {0x84, 0x8C, 0xDD, 0x2D, 0xDA, 0x76, 0xD8, 0x23}};

// The storage's exclusive lock (QueryInterface on the storage; E_NOINTERFACE when
// the storage has none).
struct IyxsStorageLock : public IUnknown {
  // Never waits: *acquired non-zero when the caller now holds the lock.
  virtual HRESULT STDMETHODCALLTYPE TryLock(int32_t* acquired) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;                    // 4
};

#undef YXS_PLACEHOLDER

// The request that opens a storage: 88 bytes, unnamed bytes 0. The 32-bit
// Windows build keeps the same offsets: each pointer is followed by 4 bytes 0.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define YXS_POINTER_PAD(name) uint32_t name;
#else
#define YXS_POINTER_PAD(name)
#endif
struct tYxsOpenRequest {
  uint32_t size;            // +0: 88
  uint32_t version;         // +4: 35
  const wchar_t* target;    // +8: target name; "" is the local configuration
  YXS_POINTER_PAD(targetPad)
  uint32_t flags;           // +16: 0x1840
  uint8_t reserved20[20];   // +20
  const wchar_t* client;    // +40: L"KOVA"
  YXS_POINTER_PAD(clientPad)
  uint8_t reserved48[40];   // +48
};
#undef YXS_POINTER_PAD
static_assert(sizeof(tYxsOpenRequest) == 88, "open request layout");
static_assert(offsetof(tYxsOpenRequest, target) == 8, "open request layout");
static_assert(offsetof(tYxsOpenRequest, flags) == 16, "open request layout");
static_assert(offsetof(tYxsOpenRequest, client) == 40, "open request layout");

constexpr uint32_t kYxsOpenRequestSize = 88;
constexpr uint32_t kYxsOpenRequestVersion = 35;
constexpr uint32_t kYxsOpenRequestFlags = 0x1840;

// Entry points of the storage libraries, resolved by name.
// libyxs.so:
using tYxsGetConfiguration = HRESULT (*)(const wchar_t* target, IyxsStorage** storage);
using tYxsGetConfigurationEx = HRESULT (*)(const tYxsOpenRequest* request, IyxsStorage** storage);
using tYxsInitialize = int32_t (*)(uint32_t flags);
using tYxsFinalize = int32_t (*)();
// libyxsutils.so:
using tYxsU32ToString = HRESULT (*)(uint32_t value, wchar_t* buffer, size_t capacity);
using tYxsGuidFromString = HRESULT (*)(const wchar_t* text, GUID* guid);
using tYxsGuidToString = HRESULT (*)(const GUID* guid, wchar_t* buffer, size_t capacity);
using tYxsFree = void (*)(void* text);
