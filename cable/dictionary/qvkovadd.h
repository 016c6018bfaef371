// The cable record dictionary (libqvkovadd): the data-dictionary plug-in that
// declares the cable record class CQVKOVAKOVACable, with its members cableName and
// lineReservation, to the configuration database.
//
// The database loads the library and calls the four yxs* exports; the cable store,
// the cable expert and the UI provider reach cable records only through the
// configuration storage, by the class GUID and member ids below.
#pragma once

#include <cstdint>

#include "cable/dictionary/yxs_dd_framework.h"
#include "support/core/export.h"

// The HRESULT results of the exports.
using tYxsResult = int32_t;

// The cable record. 168 bytes: the configured-item part, the name blob at 128 and
// the line-reservation word at 160 (low 8 bits: the eight reservable lines).
class CQVKOVAKOVACable : public CYxConfigured {
 public:
  // {534F42D1-D94C-394B-2203-BE3A94D12CC9}
  static const GUID ID;
  static constexpr long kClassId = 0x51424F52;  // 'QBOR'
  static constexpr uint32_t kCableNameMember = 0xB8C0001E;
  static constexpr uint32_t kLineReservationMember = 0x58C0001F;
  static const tYxsClassData ClassData;

  QV_EXPORT CQVKOVAKOVACable();
  QV_EXPORT ~CQVKOVAKOVACable() override;

  long getClassID() const override;
  CNeoMember* getMembers() const override;

  // Builds the class's meta class once, then returns the member chain: cableName,
  // lineReservation, `chain`, then the members of a configured item.
  QV_EXPORT static CNeoMember* CreateMetadata(CNeoMember* chain, long classId);
  // Sets FMembers from CreateMetadata(NULL, 'QBOR').
  QV_EXPORT static void InitializeClass();
  // Prepares a new cable: the configured-item part, an empty name, reservation 0,
  // the class GUID and CYxConfigured::ID in the object. Returns 0.
  QV_EXPORT static long InitializeInstance(CNeoPersist* object, int mode, long count, const long* values);
  // Allocates and constructs a cable and hands it to `swizzler`.
  QV_EXPORT static void New(CNeoSwizzler& swizzler);

  static CNeoMetaSwizzler FMeta;
  static bool FMetaInited;
  static CNeoMember* FMembers;

  ENeoBlob fCableName;        // offset 128
  uint64_t fLineReservation;  // offset 160
};

static_assert(sizeof(CQVKOVAKOVACable) == 168, "cable record layout");

extern "C" {
// Stores 1 (the plug-in holds one component); E_FAIL when `count` is NULL.
QV_EXPORT tYxsResult yxsGetComponentInfoCount(int* count);
// Component 0 only: stores the component GUID and version 0x1260C000 and, when
// `text` already holds a text of at least 52 characters, overwrites it with
// "-i{534F42D1-D94C-394B-2203-BE3A94D12CC9}:1363300178,". E_FAIL for another index
// or a NULL GUID or version pointer.
QV_EXPORT tYxsResult yxsGetComponentInfo(int index, GUID* component, uint32_t* version, wchar_t* text);
// Fills the listed fields of a component record of at least 100 bytes; E_POINTER
// when NULL.
QV_EXPORT tYxsResult yxsGetAsComponent(void* record);
// Stores the address of the dictionary record. A NULL pointer gives E_POINTER.
QV_EXPORT tYxsResult yxsGetDictionary(const tYxsDictionary** dictionary);
}

// The library also exports its version-string table,
// nQVVersion_QVKOVADD_getVersionStringArray (support/version).
