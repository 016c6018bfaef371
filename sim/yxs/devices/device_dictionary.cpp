// The stand-in data dictionary of device records (libqvsimdevices.so): the device
// class and the installed-expert class, declared to the storage stand-in the way
// every data-dictionary plug-in declares its classes.
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "cable/dictionary/yxs_dd_framework.h"
#include "sim/yxs/dd/sim_dictionary_plugin.h"
#include "sim/yxs/devices/sim_devices.h"

namespace {

using namespace yxssim::devices;

// {2B7F3E90-64A1-4C0D-8E52-A9D31F6C07B4}
constexpr GUID kComponentGuid = {0x2B7F3E90, 0x64A1, 0x4C0D, {0x8E, 0x52, 0xA9, 0xD3, 0x1F, 0x6C, 0x07, 0xB4}};

// A device: the configured-item part, then its members.
class CQVSimDevice : public CYxConfigured {
 public:
  // The id under which the meta class registers in the framework's registry; ClassData carries it
  // as a uint32_t.
  static constexpr long kClassId = 0x51534456;  // 'QSDV'
  static const tYxsClassData ClassData;
  static CNeoMetaSwizzler FMeta;
  static CNeoMember* FMembers;

  // Each blob is given the device as owner so that writes mark it dirty. The cable list names four
  // blobs, as kUsableNames and kCableNames name four entries; all three must stay in step with
  // kMaxConnectors.
  CQVSimDevice()
      : fProduct(this), fAlias(this), fCables{ENeoBlob(this), ENeoBlob(this), ENeoBlob(this), ENeoBlob(this)} {}
  long getClassID() const override { return kClassId; }
  CNeoMember* getMembers() const override { return FMembers; }

  static void InitializeClass();
  // The base call clears the name; then the class GUID becomes the device class id and
  // fConfiguredID stays CYxConfigured::ID.
  static long InitializeInstance(CNeoPersist* object, int mode, long count, const long* values) {
    CYxConfigured::InitializeInstance(object, mode, count, values);
    auto* device = static_cast<CQVSimDevice*>(object);
    device->fClassGuid = kDeviceClassId;
    device->fConfiguredID = CYxConfigured::ID;
    return 0;
  }
  // assign deletes whatever object the swizzler held before the new device.
  static void New(CNeoSwizzler& swizzler) {
    auto* device = new CQVSimDevice();
    if (swizzler.getObject() != device) swizzler.assign(device);
  }

  // The trailing numbers are byte offsets that InitializeClass repeats in its member descriptors;
  // moving a field means changing both.
  ENeoBlob fProduct;                   // 128
  ENeoBlob fAlias;                     // 160
  int64_t fSimulated = 0;              // 192
  int64_t fConnectorCount = 0;         // 200
  int64_t fUsable[kMaxConnectors] = {};  // 208
  ENeoBlob fCables[kMaxConnectors];    // 240
};
// 240 + 4 × 32 = 368, so adding a field or changing the blob size makes this assertion fail.
static_assert(sizeof(CQVSimDevice) == 368, "device record layout");

// An expert installed on the system.
class CQVSimExpert : public CYxConfigured {
 public:
  static constexpr long kClassId = 0x51534558;  // 'QSEX'
  static const tYxsClassData ClassData;
  static CNeoMetaSwizzler FMeta;
  static CNeoMember* FMembers;

  CQVSimExpert() : fName(this), fVersion(this) {}
  long getClassID() const override { return kClassId; }
  CNeoMember* getMembers() const override { return FMembers; }

  static void InitializeClass();
  // Follows the device's order: the base initialiser runs first, then the class GUID becomes the
  // expert class id.
  static long InitializeInstance(CNeoPersist* object, int mode, long count, const long* values) {
    CYxConfigured::InitializeInstance(object, mode, count, values);
    auto* expert = static_cast<CQVSimExpert*>(object);
    expert->fClassGuid = kExpertClassId;
    expert->fConfiguredID = CYxConfigured::ID;
    return 0;
  }
  static void New(CNeoSwizzler& swizzler) {
    auto* expert = new CQVSimExpert();
    if (swizzler.getObject() != expert) swizzler.assign(expert);
  }

  ENeoBlob fName;     // 128
  ENeoBlob fVersion;  // 160
};

void noObjectCallback(CNeoPersist*) {}

// Each class names CYxConfigured::ClassData as its parent and carries its own two initialisers.
const tYxsClassData CQVSimDevice::ClassData = {&kDeviceClassId, static_cast<uint32_t>(CQVSimDevice::kClassId),
                                               &CYxConfigured::ClassData, &CQVSimDevice::InitializeClass,
                                               &CQVSimDevice::InitializeInstance};
CNeoMetaSwizzler CQVSimDevice::FMeta;
CNeoMember* CQVSimDevice::FMembers = nullptr;

const tYxsClassData CQVSimExpert::ClassData = {&kExpertClassId, static_cast<uint32_t>(CQVSimExpert::kClassId),
                                               &CYxConfigured::ClassData, &CQVSimExpert::InitializeClass,
                                               &CQVSimExpert::InitializeInstance};
CNeoMetaSwizzler CQVSimExpert::FMeta;
CNeoMember* CQVSimExpert::FMembers = nullptr;

// Member names live as long as the library.
const char* const kUsableNames[kMaxConnectors] = {"usable0", "usable1", "usable2", "usable3"};
const char* const kCableNames[kMaxConnectors] = {"cable0", "cable1", "cable2", "cable3"};

// Links member, and anything after it, at the tail of chain; a null chain starts a new one with
// member.
CNeoMember* append(CNeoMember* chain, CNeoMember* member) {
  if (chain == nullptr) return member;
  chain->getLast()->setNext(member);
  return chain;
}

void CQVSimDevice::InitializeClass() {
  if (FMeta.getObject() == nullptr) {
    FMeta.setObject2(new CNeoMetaClassBase(kClassId, 20, "CQVSimDevice", &FMembers, &CQVSimDevice::New,
                                           &noObjectCallback, nullptr, false));
    FMeta.getObject()->setDisplayName("Simulated Device");
  }
  // Offsets 128, 160, 192 and 200 match the field comments of CQVSimDevice.
  CNeoMember* own = CNeoMember::GetByDataType(kNeoTypeText, 128, kProductMember, "product");
  own = append(own, CNeoMember::GetByDataType(kNeoTypeText, 160, kAliasMember, "alias"));
  own = append(own, CNeoMember::GetByDataType(kNeoTypeInteger, 192, kSimulatedMember, "simulated"));
  own = append(own, CNeoMember::GetByDataType(kNeoTypeInteger, 200, kConnectorCountMember, "connectors"));
  // usable i sits at 208 + 8i, so i = 3 gives 232, the last slot before the cables at 240.
  for (int i = 0; i < kMaxConnectors; ++i) {
    own = append(own, CNeoMember::GetByDataType(kNeoTypeInteger, 208 + 8 * i, kUsableMember + i, kUsableNames[i]));
  }
  // cable i sits at 240 + 32i, so i = 3 gives 336, which ends at the record's 368 bytes.
  for (int i = 0; i < kMaxConnectors; ++i) {
    own = append(own,
                 CNeoMember::GetByDataType(kNeoTypeText, 240 + 32 * i, kConnectorCableMember + i, kCableNames[i]));
  }
  // The meta class holds &FMembers, so assigning the combined chain here is what it sees.
  FMembers = CYxConfigured::CreateMetadata(own, kClassId);
}

void CQVSimExpert::InitializeClass() {
  if (FMeta.getObject() == nullptr) {
    FMeta.setObject2(new CNeoMetaClassBase(kClassId, 20, "CQVSimExpert", &FMembers, &CQVSimExpert::New,
                                           &noObjectCallback, nullptr, false));
    FMeta.getObject()->setDisplayName("Installed Expert");
  }
  CNeoMember* own = CNeoMember::GetByDataType(kNeoTypeText, 128, kExpertNameMember, "name");
  own = append(own, CNeoMember::GetByDataType(kNeoTypeText, 160, kExpertVersionMember, "version"));
  FMembers = CYxConfigured::CreateMetadata(own, kClassId);
}

// A null-terminated list of the dictionary's class data, with the device first and the expert
// second.
const tYxsClassData* const kClassList[] = {&CQVSimDevice::ClassData, &CQVSimExpert::ClassData, nullptr};
const tYxsDictionary kDictionary = {&kComponentGuid, kClassList};

}  // namespace

// Exports the four entry points, which report kComponentGuid and hand out kDictionary.
YXS_SIM_DICTIONARY_PLUGIN(kComponentGuid, kDictionary)
