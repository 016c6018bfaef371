// The cable record class and the plug-in's exports.
#include <cstring>
#include <cwchar>
#include <new>

#include "cable/dictionary/qvkovadd.h"

namespace {

// Results handed back by the exports: kOk on success, kFail when yxsGetComponentInfoCount or
// yxsGetComponentInfo get a bad argument, kPointer when yxsGetAsComponent or yxsGetDictionary get
// a NULL pointer.
constexpr tYxsResult kOk = 0;
constexpr tYxsResult kFail = static_cast<tYxsResult>(0x80004005);
constexpr tYxsResult kPointer = static_cast<tYxsResult>(0x80004003);

// {72776181-D3A3-9008-C284-156F2195DD48}
constexpr GUID kComponentGuid = {0x72776181, 0xD3A3, 0x9008, {0xC2, 0x84, 0x15, 0x6F, 0x21, 0x95, 0xDD, 0x48}};
constexpr uint32_t kComponentVersion = 0x1260C000;  // 18.6.0f0

// The class GUID and the class id in decimal, as the database's component text.
constexpr wchar_t kComponentText[] = L"-i{534F42D1-D94C-394B-2203-BE3A94D12CC9}:1363300178,";
// Counts wide characters without the terminator, so a full copy is this plus one.
constexpr size_t kComponentTextLength = sizeof(kComponentText) / sizeof(wchar_t) - 1;
static_assert(kComponentTextLength == 52, "component text length");

// Arguments of the meta class.
constexpr long kMetaKind = 20;
const char kClassName[] = "CQVKOVAKOVACable";
const char kDisplayName[] = "KOVA Cable";
constexpr long kNameOffset = 128;
constexpr long kReservationOffset = 160;

// The per-object callback given to the meta class; it does nothing, so calling it with any
// pointer, NULL included, is harmless.
void noObjectCallback(CNeoPersist*) {}

// The database walks this list until the NULL, so the dictionary offers exactly one class.
const tYxsClassData* const kClassList[] = {&CQVKOVAKOVACable::ClassData, nullptr};
const tYxsDictionary kDictionary = {&kComponentGuid, kClassList};

// Writes through memcpy because the component record is untyped caller memory with no guaranteed
// alignment.
template <class T>
void put(void* record, size_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof(T));
}

}  // namespace

const GUID CQVKOVAKOVACable::ID = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
// The parent link to CYxConfigured::ClassData tells the database the cable class derives from
// configured items.
const tYxsClassData CQVKOVAKOVACable::ClassData = {
    &CQVKOVAKOVACable::ID, static_cast<uint32_t>(CQVKOVAKOVACable::kClassId), &CYxConfigured::ClassData,
    &CQVKOVAKOVACable::InitializeClass, &CQVKOVAKOVACable::InitializeInstance};

CNeoMetaSwizzler CQVKOVAKOVACable::FMeta;
bool CQVKOVAKOVACable::FMetaInited = false;
CNeoMember* CQVKOVAKOVACable::FMembers = nullptr;

namespace {
// At load: the chain is built once; FMeta is destroyed by its static destructor
// when the library is unloaded.
struct tLoadInit {
  // Runs at library load and is defined after FMeta, FMetaInited and FMembers, so within this file
  // their initialisation comes first; InitializeClass later rebuilds FMembers the same way.
  tLoadInit() { CQVKOVAKOVACable::FMembers = CQVKOVAKOVACable::CreateMetadata(nullptr, CQVKOVAKOVACable::kClassId); }
} gLoadInit;
}  // namespace

// The name blob is bound to this object as its owner; the reservation starts at 0.
CQVKOVAKOVACable::CQVKOVAKOVACable() : CYxConfigured(), fCableName(this), fLineReservation(0) {}

CQVKOVAKOVACable::~CQVKOVAKOVACable() = default;

long CQVKOVAKOVACable::getClassID() const { return kClassId; }

CNeoMember* CQVKOVAKOVACable::getMembers() const { return FMembers; }

// The meta class is created only on the first call, and it keeps the address of FMembers, so its
// member chain is whatever FMembers holds at the time of asking. Each call builds a fresh pair of
// descriptors for cableName and lineReservation, puts `chain` after them, then lets the base
// append the configured-item members.
CNeoMember* CQVKOVAKOVACable::CreateMetadata(CNeoMember* chain, long classId) {
  if (!FMetaInited) {
    FMeta.setObject2(new CNeoMetaClassBase(kClassId, kMetaKind, kClassName, &FMembers, &CQVKOVAKOVACable::New,
                                           &noObjectCallback, nullptr, false));
    FMetaInited = true;
  }
  // Set before the base runs, because the base keeps its own display name on a registered meta
  // class that has none.
  FMeta.getObject()->setDisplayName(kDisplayName);

  CNeoMember* name = CNeoMember::GetByDataType(kNeoTypeText, kNameOffset, kCableNameMember, "cableName");
  name->setFlags(true, false, false);
  CNeoMember* reservation =
      CNeoMember::GetByDataType(kNeoTypeInteger, kReservationOffset, kLineReservationMember, "lineReservation");
  reservation->setFlags(true, false, false);
  name->getLast()->setNext(reservation);
  CNeoMember* own = CNeoRecordMember::JoinMembers(name, chain);
  CNeoMember* members = CYxConfigured::CreateMetadata(own, classId);
  // The record of the class keeps its own display name whatever the base did.
  if (classId == kClassId && FMeta.getObject() != nullptr) FMeta.getObject()->setDisplayName(kDisplayName);
  return members;
}

void CQVKOVAKOVACable::InitializeClass() { FMembers = CreateMetadata(nullptr, kClassId); }

// The base part runs first and empties the item name; the cable fields and the two GUIDs at
// offsets 64 and 80 are set after it.
long CQVKOVAKOVACable::InitializeInstance(CNeoPersist* object, int mode, long count, const long* values) {
  CYxConfigured::InitializeInstance(object, mode, count, values);
  auto* cable = static_cast<CQVKOVAKOVACable*>(object);
  cable->fCableName.setBlob(nullptr, 0);
  cable->fLineReservation = 0;
  cable->fClassGuid = ID;
  cable->fConfiguredID = CYxConfigured::ID;
  return 0;
}

void CQVKOVAKOVACable::New(CNeoSwizzler& swizzler) {
  auto* cable = new CQVKOVAKOVACable();
  // Hands ownership to the swizzler, which deletes any object it held before.
  if (swizzler.getObject() != cable) swizzler.assign(cable);
}

extern "C" {

tYxsResult yxsGetComponentInfoCount(int* count) {
  if (count == nullptr) return kFail;
  *count = 1;
  return kOk;
}

tYxsResult yxsGetComponentInfo(int index, GUID* component, uint32_t* version, wchar_t* text) {
  // All checks come before any write, so a failing call leaves the caller's GUID and version
  // unchanged.
  if (index != 0 || component == nullptr || version == nullptr) return kFail;
  *component = kComponentGuid;
  *version = kComponentVersion;
  // The caller's buffer size is known only from the text it already holds.
  if (text != nullptr && std::wcslen(text) >= kComponentTextLength) {
    std::wmemcpy(text, kComponentText, kComponentTextLength + 1);
  }
  return kOk;
}

tYxsResult yxsGetAsComponent(void* record) {
  if (record == nullptr) return kPointer;
  // Only these fields are written, the last one ending at byte 100 (96 plus 4); bytes between them
  // keep what the caller put there.
  put<uint32_t>(record, 0, 2);
  put<uint64_t>(record, 8, 0);
  std::memcpy(static_cast<unsigned char*>(record) + 16, &kComponentGuid, sizeof(GUID));
  put<uint64_t>(record, 32, 0);
  put<uint64_t>(record, 40, 0);
  put<uint32_t>(record, 56, kComponentVersion);
  put<uint64_t>(record, 64, 0);
  put<uint64_t>(record, 72, 0);
  put<uint32_t>(record, 80, 0);
  put<uint64_t>(record, 88, 0);
  put<uint32_t>(record, 96, 0xFFFFFFFF);
  return kOk;
}

tYxsResult yxsGetDictionary(const tYxsDictionary** dictionary) {
  if (dictionary == nullptr) return kPointer;
  *dictionary = &kDictionary;
  return kOk;
}

}  // extern "C"
