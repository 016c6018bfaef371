// The configuration database's data-dictionary framework, as a dictionary plug-in
// sees it: the persistent base classes, member descriptors, swizzlers, the class
// record that the database reads, and the dictionary and component records that
// the plug-in's exports hand out. The framework itself is outside this system
// (libyxsdd); these declarations follow what the framework provides to plug-ins.
//
// Layout contracts a plug-in relies on (64-bit Linux):
//   CNeoPersistBase  vtable pointer and framework fields, 32 bytes.
//   CNeoPersist      64 bytes.
//   CYxConfigured    128 bytes; the derived class fills the class GUID at offset
//                    64 and a copy of CYxConfigured::ID at offset 80; the item name
//                    blob sits at 96.
//   ENeoBlob         32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/com/guid_type.h"

#define YXS_DD_API __attribute__((visibility("default")))

class CNeoPersist;
class CNeoMember;
class CNeoSwizzler;
class CNeoMetaClassBase;

// Member data types (the high 16 bits of a member id).
enum : uint16_t {
  kNeoTypeText = 0xB8C0,            // wide text in an ENeoBlob
  kNeoTypeInteger = 0x58C0,         // 64-bit integer
  kNeoTypeReferenceArray = 0xEEC0,  // references held by the database
  kNeoTypeSingleReference = 0xE8C0, // one reference held by the database
  kNeoTypeMeta = 0xE2C0,            // framework bookkeeping
};

// Root of every persistent object. Its virtual operations, in slot order: the
// destructor pair, getClassID, four framework operations with inline defaults,
// getMembers.
class YXS_DD_API CNeoPersistBase {
 public:
  CNeoPersistBase();
  virtual ~CNeoPersistBase();
  // The class id (four-character code) of the object's class.
  virtual long getClassID() const { return 0; }
  virtual long getVersion() const { return 1; }
  virtual bool isDirty() const { return fDirty != 0; }
  virtual void setDirty(bool dirty) { fDirty = dirty ? 1 : 0; }
  virtual long getFileID() const { return 0; }
  // The class's member chain.
  virtual CNeoMember* getMembers() const { return nullptr; }

  // Persistent objects are allocated by the framework.
  static void* operator new(size_t size);
  static void operator delete(void* block);

  int32_t fRefCount = 0;
  int32_t fDirty = 0;
  int64_t fRecordID = 0;
  void* fDatabase = nullptr;
};

class YXS_DD_API CNeoPersist : public CNeoPersistBase {
 public:
  CNeoPersist();
  ~CNeoPersist() override;

  void* fLink = nullptr;
  int64_t fFlags = 0;
  int64_t fReserved[2] = {0, 0};
};

// A byte blob bound to its owning object; the framework owns the bytes.
class YXS_DD_API ENeoBlob {
 public:
  explicit ENeoBlob(CNeoPersist* owner);
  ~ENeoBlob();
  ENeoBlob(const ENeoBlob&) = delete;
  ENeoBlob& operator=(const ENeoBlob&) = delete;
  // Replaces the bytes with a copy of `length` bytes at `data` (NULL or 0 empties).
  void setBlob(const void* data, size_t length);
  const void* getBlob() const { return fData; }
  size_t getLength() const { return fLength; }

 private:
  CNeoPersist* fOwner;
  void* fData = nullptr;
  size_t fLength = 0;
  size_t fCapacity = 0;
};

// Describes one member of a persistent class; members form a chain.
class YXS_DD_API CNeoMember {
 public:
  // A new descriptor for a member of `dataType` at byte `offset` of the object,
  // with member id `id` and name `name`. The framework owns it.
  static CNeoMember* GetByDataType(uint16_t dataType, long offset, uint32_t id, const char* name);
  // The last descriptor of the chain that starts here.
  CNeoMember* getLast();

  uint16_t getDataType() const { return fDataType; }
  long getOffset() const { return fOffset; }
  uint32_t getID() const { return fID; }
  const char* getName() const { return fName; }
  CNeoMember* getNext() const { return fNext; }
  void setNext(CNeoMember* next) { fNext = next; }
  // The framework's three descriptor flags.
  void setFlags(bool first, bool second, bool third) {
    fFlags[0] = first;
    fFlags[1] = second;
    fFlags[2] = third;
  }
  bool getFlag(int index) const { return fFlags[index]; }

 protected:
  CNeoMember(uint16_t dataType, long offset, uint32_t id, const char* name);

 private:
  uint16_t fDataType;
  long fOffset;
  uint32_t fID;
  const char* fName;
  bool fFlags[3] = {false, false, false};
  CNeoMember* fNext = nullptr;
};

class YXS_DD_API CNeoRecordMember {
 public:
  // Puts the chain `second` after the chain `first` and returns the joined chain
  // (`second` when `first` is NULL).
  static CNeoMember* JoinMembers(CNeoMember* first, CNeoMember* second);
};

// Holds one persistent object for the framework.
class YXS_DD_API CNeoSwizzler {
 public:
  CNeoSwizzler() = default;
  ~CNeoSwizzler();
  CNeoSwizzler(const CNeoSwizzler&) = delete;
  CNeoSwizzler& operator=(const CNeoSwizzler&) = delete;
  // Takes ownership of `object` (the previously held object is deleted).
  void assign(CNeoPersist* object);
  CNeoPersist* getObject() const { return fObject; }
  // Gives up ownership and returns the object.
  CNeoPersist* release();

 private:
  CNeoPersist* fObject = nullptr;
};

using NeoNewFunction = void (*)(CNeoSwizzler&);
using NeoObjectCallback = void (*)(CNeoPersist*);

// The meta class of one persistent class, registered by class id.
class YXS_DD_API CNeoMetaClassBase {
 public:
  CNeoMetaClassBase(long classId, long kind, const char* className, CNeoMember** members,
                    NeoNewFunction newFunction, NeoObjectCallback perObject, void* database, bool flag);
  ~CNeoMetaClassBase();
  CNeoMetaClassBase(const CNeoMetaClassBase&) = delete;
  CNeoMetaClassBase& operator=(const CNeoMetaClassBase&) = delete;

  void setDisplayName(const char* name) { fDisplayName = name; }
  const char* getDisplayName() const { return fDisplayName; }
  const char* getClassName() const { return fClassName; }
  long getClassID() const { return fClassID; }
  long getKind() const { return fKind; }
  CNeoMember* getMembers() const { return fMembers ? *fMembers : nullptr; }
  NeoNewFunction getNewFunction() const { return fNew; }
  NeoObjectCallback getPerObjectCallback() const { return fPerObject; }
  void* getDatabase() const { return fDatabase; }
  bool getFlag() const { return fFlag; }

  // The registered meta class of `classId`, or NULL.
  static CNeoMetaClassBase* Find(long classId);

 private:
  long fClassID;
  long fKind;
  const char* fClassName;
  const char* fDisplayName;
  CNeoMember** fMembers;
  NeoNewFunction fNew;
  NeoObjectCallback fPerObject;
  void* fDatabase;
  bool fFlag;
};

// Holds (and at its destruction destroys) a meta class.
class YXS_DD_API CNeoMetaSwizzler {
 public:
  CNeoMetaSwizzler() = default;
  ~CNeoMetaSwizzler();
  CNeoMetaSwizzler(const CNeoMetaSwizzler&) = delete;
  CNeoMetaSwizzler& operator=(const CNeoMetaSwizzler&) = delete;
  // Takes ownership of `meta` (a previously held meta class is destroyed).
  void setObject2(CNeoMetaClassBase* meta);
  CNeoMetaClassBase* getObject() const { return fMeta; }

 private:
  CNeoMetaClassBase* fMeta = nullptr;
};

// The class record the database reads from a dictionary.
struct tYxsClassData {
  const GUID* classGuid;
  uint32_t classId;
  const tYxsClassData* parent;
  void (*initializeClass)();
  long (*initializeInstance)(CNeoPersist* object, int mode, long count, const long* values);
};

// The dictionary record handed out by yxsGetDictionary.
struct tYxsDictionary {
  const GUID* component;
  const tYxsClassData* const* classes;  // ended by NULL
};

// Size of the component record that yxsGetAsComponent fills (the caller provides
// at least this many bytes).
constexpr size_t kYxsComponentRecordSize = 100;

// The base class of configured items.
class YXS_DD_API CYxConfigured : public CNeoPersist {
 public:
  static const GUID ID;
  static const tYxsClassData ClassData;
  // The item-name member of every configured item.
  static constexpr uint32_t kItemNameMember = 0xB8C0000B;
  static constexpr uint32_t kChildrenMember = 0xEEC0000C;
  static constexpr uint32_t kParentsMember = 0xEEC001A4;
  static constexpr long kClassId = 0x59584346;  // 'YXCF'

  CYxConfigured();
  ~CYxConfigured() override;
  long getClassID() const override { return kClassId; }
  CNeoMember* getMembers() const override;

  // Prepares a new object of any configured class: empties the item name.
  static long InitializeInstance(CNeoPersist* object, int mode, long count, const long* values);
  // Appends the members of a configured item to `chain` and returns it. When the
  // meta class of `classId` is registered, the base's display name is kept on it
  // unless it has its own.
  static CNeoMember* CreateMetadata(CNeoMember* chain, long classId);
  static void InitializeClass();
  static void New(CNeoSwizzler& swizzler);

  GUID fClassGuid;       // offset 64
  GUID fConfiguredID;    // offset 80
  ENeoBlob fItemName;    // offset 96
};

static_assert(sizeof(CNeoPersistBase) == 32, "CNeoPersistBase layout");
static_assert(sizeof(CNeoPersist) == 64, "CNeoPersist layout");
static_assert(sizeof(ENeoBlob) == 32, "ENeoBlob layout");
static_assert(sizeof(CYxConfigured) == 128, "CYxConfigured layout");
