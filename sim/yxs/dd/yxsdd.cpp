// Stand-in of the configuration database's data-dictionary framework (libyxsdd):
// persistent base classes, member descriptors, swizzlers and the registry of meta
// classes by class id.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "cable/dictionary/yxs_dd_framework.h"
#include "sim/yxs/dd/yxsdd_control.h"

namespace {

// A single mutex guards the meta-class registry, the member pool and the live-object count. It is
// a function-local static, so it exists before any dictionary's static constructor locks it.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

// Meta classes by class id. Never destroyed: meta classes held by statics of the
// dictionaries unregister themselves during the process's exit, in any order.
std::map<long, CNeoMetaClassBase*>& metaRegistry() {
  static auto* registry = new std::map<long, CNeoMetaClassBase*>();
  return *registry;
}

// Every member descriptor the framework handed out; freed when the framework is
// unloaded.
struct MemberPool {
  std::vector<std::unique_ptr<CNeoMember>> members;
};
MemberPool& memberPool() {
  static auto* pool = new MemberPool();
  return *pool;
}

// The concrete descriptor type that GetByDataType creates; it only forwards its arguments to the
// CNeoMember constructor.
class SimMember : public CNeoMember {
 public:
  SimMember(uint16_t type, long offset, uint32_t id, const char* name) : CNeoMember(type, offset, id, name) {}
};

// Counts CNeoPersistBase objects constructed minus those destroyed, read by yxsddSim_liveObjects.
// It is guarded by registryMutex.
long gLiveObjects = 0;

// Head of CYxConfigured's member chain, rebuilt by InitializeClass. The meta class stores the
// address of this variable, so it sees each new chain.
CNeoMember* gConfiguredMembers = nullptr;

// Per-object callback given to CYxConfigured's meta class; it does nothing.
void noCallback(CNeoPersist*) {}

}  // namespace

// ---- CNeoPersistBase / CNeoPersist ------------------------------------------------

CNeoPersistBase::CNeoPersistBase() {
  std::lock_guard<std::mutex> lock(registryMutex());
  ++gLiveObjects;
}

CNeoPersistBase::~CNeoPersistBase() {
  std::lock_guard<std::mutex> lock(registryMutex());
  --gLiveObjects;
}

// calloc zeroes the block, so any field a constructor does not set starts at zero. A failed
// allocation throws as the standard operator new does, and operator delete releases the block with
// free to match.
void* CNeoPersistBase::operator new(size_t size) {
  void* block = std::calloc(1, size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void CNeoPersistBase::operator delete(void* block) { std::free(block); }

CNeoPersist::CNeoPersist() = default;
CNeoPersist::~CNeoPersist() = default;

// ---- ENeoBlob ----------------------------------------------------------------------

ENeoBlob::ENeoBlob(CNeoPersist* owner) : fOwner(owner) {}

ENeoBlob::~ENeoBlob() { std::free(fData); }

// The buffer only grows: setBlob(p, 10) allocates 10 bytes, setBlob(p, 4) then reuses them with
// length 4 and capacity 10, and setBlob(p, 12) reallocates to 12. A null or empty input sets the
// length to 0, keeps the buffer and does not mark the owner dirty.
void ENeoBlob::setBlob(const void* data, size_t length) {
  if (data == nullptr || length == 0) {
    fLength = 0;
    return;
  }
  if (length > fCapacity) {
    void* grown = std::realloc(fData, length);
    // If realloc fails, the old buffer, capacity and length stay as they were.
    if (grown == nullptr) throw std::bad_alloc();
    fData = grown;
    fCapacity = length;
  }
  std::memcpy(fData, data, length);
  fLength = length;
  // Only an actual copy marks the owning object dirty; a blob without an owner skips this step.
  if (fOwner != nullptr) fOwner->setDirty(true);
}

// ---- members -----------------------------------------------------------------------

CNeoMember::CNeoMember(uint16_t dataType, long offset, uint32_t id, const char* name)
    : fDataType(dataType), fOffset(offset), fID(id), fName(name) {}

// Every call creates a new descriptor, even for arguments seen before. The pool keeps ownership,
// so the raw pointer stays valid while the pool exists. The lock covers only the push.
CNeoMember* CNeoMember::GetByDataType(uint16_t dataType, long offset, uint32_t id, const char* name) {
  auto member = std::make_unique<SimMember>(dataType, offset, id, name);
  CNeoMember* raw = member.get();
  std::lock_guard<std::mutex> lock(registryMutex());
  memberPool().members.push_back(std::move(member));
  return raw;
}

CNeoMember* CNeoMember::getLast() {
  CNeoMember* m = this;
  while (m->fNext != nullptr) m = m->fNext;
  return m;
}

// A null first yields second. Otherwise second's whole chain is linked after first's tail, so A→B
// joined with C→D gives A→B→C→D.
CNeoMember* CNeoRecordMember::JoinMembers(CNeoMember* first, CNeoMember* second) {
  if (first == nullptr) return second;
  if (second != nullptr) first->getLast()->setNext(second);
  return first;
}

// ---- swizzlers ---------------------------------------------------------------------

CNeoSwizzler::~CNeoSwizzler() { delete fObject; }

// Takes ownership of object and deletes the one held before. Assigning the pointer already held
// returns early, which keeps it from being deleted.
void CNeoSwizzler::assign(CNeoPersist* object) {
  if (object == fObject) return;
  delete fObject;
  fObject = object;
}

// Hands ownership back to the caller and leaves the swizzler empty, so its destructor will not
// delete the object.
CNeoPersist* CNeoSwizzler::release() {
  CNeoPersist* o = fObject;
  fObject = nullptr;
  return o;
}

CNeoMetaSwizzler::~CNeoMetaSwizzler() { delete fMeta; }

// Follows the same ownership rule as assign: the previous meta class is deleted unless it is the
// same pointer.
void CNeoMetaSwizzler::setObject2(CNeoMetaClassBase* meta) {
  if (meta == fMeta) return;
  delete fMeta;
  fMeta = meta;
}

// ---- meta classes ------------------------------------------------------------------

CNeoMetaClassBase::CNeoMetaClassBase(long classId, long kind, const char* className, CNeoMember** members,
                                     NeoNewFunction newFunction, NeoObjectCallback perObject, void* database,
                                     bool flag)
    : fClassID(classId),
      fKind(kind),
      fClassName(className),
      fDisplayName(className),
      fMembers(members),
      fNew(newFunction),
      fPerObject(perObject),
      fDatabase(database),
      fFlag(flag) {
  // operator[] replaces any meta class registered earlier under the same class id.
  std::lock_guard<std::mutex> lock(registryMutex());
  metaRegistry()[classId] = this;
}

CNeoMetaClassBase::~CNeoMetaClassBase() {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = metaRegistry().find(fClassID);
  // The entry is erased only while it still points to this object, so destroying an older meta
  // class never removes a newer one registered under the same id.
  if (it != metaRegistry().end() && it->second == this) metaRegistry().erase(it);
}

// Returns null for an id that has no registered meta class.
CNeoMetaClassBase* CNeoMetaClassBase::Find(long classId) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = metaRegistry().find(classId);
  return it == metaRegistry().end() ? nullptr : it->second;
}

// ---- CYxConfigured -----------------------------------------------------------------

// {5958A7C0-0B1E-4A57-9E25-43594F4E4647}
const GUID CYxConfigured::ID = {0x5958A7C0, 0x0B1E, 0x4A57, {0x9E, 0x25, 0x43, 0x59, 0x4F, 0x4E, 0x46, 0x47}};
// The base class data: it has no parent entry and ties ID and kClassId to the two static
// initialisers; subclasses name this entry as their parent.
const tYxsClassData CYxConfigured::ClassData = {&CYxConfigured::ID, static_cast<uint32_t>(kClassId), nullptr,
                                                &CYxConfigured::InitializeClass, &CYxConfigured::InitializeInstance};

namespace {
// Owns CYxConfigured's meta class, which is created on the first InitializeClass.
CNeoMetaSwizzler gConfiguredMeta;
}  // namespace

// The name blob is owned by this item, so writing the name marks the item dirty.
CYxConfigured::CYxConfigured() : fClassGuid(GUID_NULL), fConfiguredID(GUID_NULL), fItemName(this) {}

CYxConfigured::~CYxConfigured() = default;

CNeoMember* CYxConfigured::getMembers() const { return gConfiguredMembers; }

// Subclasses call this first and then overwrite fClassGuid; the mode and value arguments are
// ignored.
long CYxConfigured::InitializeInstance(CNeoPersist* object, int, long, const long*) {
  auto* item = static_cast<CYxConfigured*>(object);
  item->fItemName.setBlob(nullptr, 0);
  item->fClassGuid = ID;
  item->fConfiguredID = ID;
  return 0;
}

// The subclass's own members come first, followed by name, children and parents, so the device
// chain ends …cable3, name, children, parents. The two reference arrays get offset -1, unlike the
// name at 96.
CNeoMember* CYxConfigured::CreateMetadata(CNeoMember* chain, long classId) {
  CNeoMember* name = CNeoMember::GetByDataType(kNeoTypeText, 96, kItemNameMember, "name");
  name->setFlags(true, false, false);
  CNeoMember* children = CNeoMember::GetByDataType(kNeoTypeReferenceArray, -1, kChildrenMember, "children");
  CNeoMember* parents = CNeoMember::GetByDataType(kNeoTypeReferenceArray, -1, kParentsMember, "parents");
  name->setNext(children);
  children->setNext(parents);
  CNeoMember* joined = CNeoRecordMember::JoinMembers(chain, name);
  // The display-name fallback applies only when a meta class is registered under classId.
  if (CNeoMetaClassBase* meta = CNeoMetaClassBase::Find(classId)) {
    // A class that set no display name of its own shows its class name.
    if (meta->getDisplayName() == nullptr) meta->setDisplayName(meta->getClassName());
  }
  return joined;
}

// The meta class is created once, but every call builds a fresh member chain from the pool;
// earlier chains stay in the pool.
void CYxConfigured::InitializeClass() {
  if (gConfiguredMeta.getObject() == nullptr) {
    gConfiguredMeta.setObject2(new CNeoMetaClassBase(kClassId, 20, "CYxConfigured", &gConfiguredMembers,
                                                     &CYxConfigured::New, &noCallback, nullptr, false));
    gConfiguredMeta.getObject()->setDisplayName("Configured Item");
  }
  gConfiguredMembers = CreateMetadata(nullptr, kClassId);
}

// The swizzler takes the new item and deletes any object it held before.
void CYxConfigured::New(CNeoSwizzler& swizzler) { swizzler.assign(new CYxConfigured()); }

// ---- test controls -----------------------------------------------------------------

extern "C" long yxsddSim_liveObjects() {
  // Read under the same mutex that guards the updates.
  std::lock_guard<std::mutex> lock(registryMutex());
  return gLiveObjects;
}
