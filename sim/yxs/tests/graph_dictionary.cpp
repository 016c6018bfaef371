// The object-graph test dictionary (libyxs_graph_testdd.so): the classes of
// graph_classes.h, declared to the storage stand-in the way every data-dictionary
// plug-in declares its classes.
#include <cstdint>
#include <cstring>

#include "cable/dictionary/yxs_dd_framework.h"
#include "sim/yxs/dd/sim_dictionary_plugin.h"
#include "sim/yxs/tests/graph_classes.h"

namespace yxsgraphdd {


// {6A0D3C71-52E8-4B19-9F04-8C27B1E5D930}
constexpr GUID kComponentGuid = {0x6A0D3C71, 0x52E8, 0x4B19, {0x9F, 0x04, 0x8C, 0x27, 0xB1, 0xE5, 0xD9, 0x30}};

// One row per class of this dictionary: the GUID the class is reached by, the numeric class id
// handed to its meta class and returned by getClassID, and its name. peers chooses whether
// InitializeClass puts the two reference members in front of the inherited ones.
struct Spec {
  const GUID* guid;
  long classId;
  const char* name;
  bool peers;  // the reference members of kStoredItemClass
};

// The template index N of TestRecord and classData picks a row of kSpecs. Row 0 is the stored
// item, and rows 1 to 6 follow in the same order in kClassData and kClassList.
constexpr int kClassCount = 7;
constexpr Spec kSpecs[kClassCount] = {
    {&kStoredItemClass, 0x55495331, "CGraphStoredItem", true}, {&kBaseClass, 0x55495332, "CGraphBase", false},
    {&kDerivedClass, 0x55495333, "CGraphDerived", false},      {&kCycleAClass, 0x55495334, "CGraphCycleA", false},
    {&kCycleBClass, 0x55495335, "CGraphCycleB", false},        {&kPlainClass, 0x55495336, "CGraphPlain", false},
    {&kOtherClass, 0x55495337, "CGraphOther", false}};

// The object callback handed to every meta class; it does nothing.
void noObjectCallback(CNeoPersist*) {}

// One C++ class per row N, so that each class has its own static FMeta and FMembers.
template <int N>
class TestRecord : public CYxConfigured {
 public:
  static CNeoMetaSwizzler FMeta;
  static CNeoMember* FMembers;

  long getClassID() const override { return kSpecs[N].classId; }
  CNeoMember* getMembers() const override { return FMembers; }

  // Makes the meta class only while FMeta holds none, then rebuilds FMembers on every call. A
  // peers row chains the single reference and the reference array and passes them to
  // CreateMetadata with its class id. The other rows pass no members of their own.
  static void InitializeClass() {
    if (FMeta.getObject() == nullptr) {
      FMeta.setObject2(new CNeoMetaClassBase(kSpecs[N].classId, 20, kSpecs[N].name, &FMembers, &TestRecord::New,
                                             &noObjectCallback, nullptr, false));
    }
    CNeoMember* own = nullptr;
    if (kSpecs[N].peers) {
      own = CNeoMember::GetByDataType(kNeoTypeSingleReference, -1, kPeerMember, "peer");
      own->setNext(CNeoMember::GetByDataType(kNeoTypeReferenceArray, -1, kPeersMember, "peers"));
    }
    FMembers = CYxConfigured::CreateMetadata(own, kSpecs[N].classId);
  }
  // Runs the configured-item initialisation first, then stamps the instance with its row's class
  // GUID and the configured-item ID. It always returns 0.
  static long InitializeInstance(CNeoPersist* object, int mode, long count, const long* values) {
    CYxConfigured::InitializeInstance(object, mode, count, values);
    auto* record = static_cast<TestRecord*>(object);
    record->fClassGuid = *kSpecs[N].guid;
    record->fConfiguredID = CYxConfigured::ID;
    return 0;
  }
  // Assigns the new record to the swizzler unless the swizzler already holds it.
  static void New(CNeoSwizzler& swizzler) {
    auto* record = new TestRecord();
    if (swizzler.getObject() != record) swizzler.assign(record);
  }
};
template <int N>
CNeoMetaSwizzler TestRecord<N>::FMeta;
template <int N>
CNeoMember* TestRecord<N>::FMembers = nullptr;

// Builds row N's descriptor from its GUID, its class id, the given parent descriptor, and
// TestRecord<N>'s two static hooks.
template <int N>
constexpr tYxsClassData classData(const tYxsClassData* parent) {
  return {kSpecs[N].guid, static_cast<uint32_t>(kSpecs[N].classId), parent, &TestRecord<N>::InitializeClass,
          &TestRecord<N>::InitializeInstance};
}

// The extern declaration lets the initialiser take the addresses of its own elements. Row 2's
// parent is row 1, and row 1 has none. Rows 3 and 4 name each other, which forms the cycle. Rows
// 0, 5 and 6 derive from CYxConfigured.
extern const tYxsClassData kClassData[kClassCount];
const tYxsClassData kClassData[kClassCount] = {
    classData<0>(&CYxConfigured::ClassData), classData<1>(nullptr),
    classData<2>(&kClassData[1]),            classData<3>(&kClassData[4]),
    classData<4>(&kClassData[3]),            classData<5>(&CYxConfigured::ClassData),
    classData<6>(&CYxConfigured::ClassData)};

// Holds the seven descriptors in kSpecs order, ended by a null entry.
const tYxsClassData* const kClassList[] = {&kClassData[0], &kClassData[1], &kClassData[2], &kClassData[3],
                                           &kClassData[4], &kClassData[5], &kClassData[6], nullptr};
const tYxsDictionary kDictionary = {&kComponentGuid, kClassList};

}  // namespace yxsgraphdd

// Registers kDictionary under kComponentGuid, as every dictionary plug-in does.
YXS_SIM_DICTIONARY_PLUGIN(yxsgraphdd::kComponentGuid, yxsgraphdd::kDictionary)
