// Reader and writer operations: buffer protocols, status mapping, early returns,
// NULL arguments, objects of another class, pending writes.
#include <gtest/gtest.h>

#include <cstring>

#include "cable/dictionary/yxs_dd_framework.h"
#include "cable/store/tests/store_fixture.h"

// Declared here so the test can create a non-cable object directly in the local configuration
// (target "").
extern "C" HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);

namespace storetest {
namespace {

// Compares the whole structure byte for byte.
bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Two GUIDs are equal when every field and every byte of Data4 is.
TEST(KOVAGuidEquality, EveryFieldCounts) {
  const GUID base = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
  EXPECT_TRUE(nQVCKOVA100::isEqualKOVAGuid(base, base));
  // Eleven cases: one bit flipped in Data1, Data2 or Data3, or in one of the eight Data4 bytes.
  // Both argument orders are checked.
  for (int field = 0; field < 11; ++field) {
    GUID other = base;
    if (field == 0) other.Data1 ^= 0x80000000u;
    if (field == 1) other.Data2 ^= 1;
    if (field == 2) other.Data3 ^= 0x8000;
    if (field >= 3) other.Data4[field - 3] ^= 0x01;
    EXPECT_FALSE(nQVCKOVA100::isEqualKOVAGuid(base, other)) << field;
    EXPECT_FALSE(nQVCKOVA100::isEqualKOVAGuid(other, base)) << field;
  }
}

// len counts wide characters including the NUL, so "Abc" needs 4. A NULL buffer or one too short
// returns false with the needed length, and the short buffer is not written.
TEST_F(StoreTest, GetCableNameBufferProtocol) {
  GUID id = makeCable(L"Abc");
  tStatus st;
  tKOVAReaderWithLock r(session(), st);
  wchar_t buf[8];
  std::wmemset(buf, L'#', 8);
  size_t len = 0;
  EXPECT_FALSE(r.reader->getCableName(id, nullptr, &len, st));
  EXPECT_EQ(len, 4u);
  len = 3;  // the name's length: no room for the NUL
  EXPECT_FALSE(r.reader->getCableName(id, buf, &len, st));
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(buf[0], L'#');
  len = 4;
  EXPECT_TRUE(r.reader->getCableName(id, buf, &len, st));
  EXPECT_EQ(std::wstring(buf), L"Abc");
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(st.code, 0);
}

// With an empty store, a NULL buffer and any count succeed with count 0. Below, a count of 0
// against two cables returns false, reports 2 and writes no ID.
TEST_F(StoreTest, ListCablesBufferProtocol) {
  tStatus st;
  {
    tKOVAReaderWithLock r(session(), st);
    size_t count = 5;
    EXPECT_TRUE(r.reader->listCables(nullptr, &count, st));
    EXPECT_EQ(count, 0u);
  }
  GUID a = makeCable();
  GUID b = makeCable();
  tKOVAReaderWithLock r(session(), st);
  GUID ids[3] = {};
  size_t count = 0;
  EXPECT_FALSE(r.reader->listCables(ids, &count, st));
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(sameGuid(ids[0], GUID{}));
  count = 3;
  EXPECT_TRUE(r.reader->listCables(ids, &count, st));
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(sameGuid(ids[0], a));  // storage order: creation order
  EXPECT_TRUE(sameGuid(ids[1], b));
  EXPECT_EQ(st.code, 0);
}

// The match ignores case but must cover the whole name; a miss leaves found as it was.
TEST_F(StoreTest, FindCableByNameIgnoresCaseAndDoesNotTrim) {
  GUID a = makeCable();
  tStatus st;
  tKOVAReaderWithLock r(session(), st);
  GUID found{};
  EXPECT_TRUE(r.reader->findCableByName(L"kovacable0", &found, st));
  EXPECT_TRUE(sameGuid(found, a));
  GUID untouched{1, 2, 3, {4}};
  found = untouched;
  EXPECT_FALSE(r.reader->findCableByName(L" KOVACable0", &found, st));
  EXPECT_FALSE(r.reader->findCableByName(L"KOVACable", &found, st));
  EXPECT_TRUE(sameGuid(found, untouched));
  EXPECT_EQ(st.code, 0);
}

// Nothing is cached and every search reads every cable's name, also when the
// first cable already matches.
TEST_F(StoreTest, FindCableByNameReadsEveryName) {
  GUID a = makeCable(L"Abc");
  makeCable(L"Xyz");
  makeCable(L"Pqr");
  tStatus st;
  tKOVAReaderWithLock r(session(), st);
  // Counters are cleared after setup so only the search is counted.
  yxsSim_reset();
  GUID found{};
  EXPECT_TRUE(r.reader->findCableByName(L"ABC", &found, st));
  EXPECT_TRUE(sameGuid(found, a));
  // One read per cable, although the first cable already matches.
  EXPECT_EQ(yxsSim_callCount("GetString"), 3);
  EXPECT_EQ(yxsSim_callCount("OpenClass"), 1);
  EXPECT_EQ(st.code, 0);
}

// 0xA50000FF sets bits at both ends and in the top byte, so any truncation on the round trip would
// show.
TEST_F(StoreTest, LineReservationKeepsAllThirtyTwoBits) {
  GUID id = makeCable();
  tStatus st;
  {
    tKOVAReaderWithLock r(session(), st);
    EXPECT_EQ(r.reader->getLineReservation(id, st), 0u);  // a new cable's default
  }
  {
    tKOVAWriterWithLock w(session(), st);
    w.writer->setLineReservation(id, 0xA50000FFu, st);
    w.writer->commit(st);
  }
  tKOVAReaderWithLock r(session(), st);
  EXPECT_EQ(r.reader->getLineReservation(id, st), 0xA50000FFu);
  EXPECT_EQ(st.code, 0);
}

// Which failure reaches the caller how: the storage call that fails, the
// operation that meets it, the code the caller sees and the source named.
struct MappingCase {
  // Name of the storage method made to fail once.
  const char* method;
  int32_t injected;
  // An Op value selecting the call made in the switch.
  int operation;
  intptr_t code;
  const char* file;  // part of the file field; NULL: not checked
};

enum Op { kGetReservation, kGetName, kList, kFind, kCommit, kRevert, kCreate, kDelete, kSetReservation, kSetName };

class StatusMappingTest : public StoreTest, public ::testing::WithParamInterface<MappingCase> {};

// One storage method fails once, then one writer operation runs. The status must carry the mapped
// code, the component and a nonzero line.
TEST_P(StatusMappingTest, FailureReachesTheCallerAsMapped) {
  const MappingCase& c = GetParam();
  GUID id = makeCable(L"Abc");
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  ASSERT_EQ(st.code, 0);
  yxsSim_failNext(c.method, c.injected, 1);
  wchar_t buf[16];
  size_t len = 16;
  GUID ids[4];
  size_t count = 4;
  GUID out{};
  switch (c.operation) {
    // The value each operation yields on failure: reservation 0, true from getCableName and
    // listCables, false from findCableByName.
    case kGetReservation: EXPECT_EQ(w.writer->getLineReservation(id, st), 0u); break;
    case kGetName: EXPECT_TRUE(w.writer->getCableName(id, buf, &len, st)); break;
    case kList: EXPECT_TRUE(w.writer->listCables(ids, &count, st)); break;
    case kFind: EXPECT_FALSE(w.writer->findCableByName(L"abc", &out, st)); break;
    case kCommit: w.writer->commit(st); break;
    case kRevert: w.writer->revert(st); break;
    case kCreate: w.writer->createCable(&out, st); break;
    case kDelete: w.writer->deleteCable(id, st); break;
    case kSetReservation: w.writer->setLineReservation(id, 3, st); break;
    case kSetName: w.writer->setCableName(id, L"Xyz", st); break;
  }
  EXPECT_EQ(st.code, c.code);
  EXPECT_STREQ(st.component, "qvckovau");
  if (c.file != nullptr) {
    EXPECT_NE(std::strstr(st.file, c.file), nullptr) << st.file;
  }
  EXPECT_GT(st.line, 0u);
  // Failed reads write no out-argument.
  EXPECT_EQ(len, 16u);
  EXPECT_EQ(count, 4u);
}

constexpr int32_t kInjected = kYxsSimInjected;
const char kImpl[] = "cable/store/tKOVAWriterWithLockImpl.cpp";

// Lookup failures (GetObject, GetClassObject, ClassGetID, RemoveObject) give -229958, the same
// code as an ID that is not a cable. Every other failing call gives -52003. The last case shows
// setCableName reads names before it writes.
INSTANTIATE_TEST_SUITE_P(
    Mapping, StatusMappingTest,
    ::testing::Values(
        // Visible codes.
        MappingCase{"GetObject", kInjected, kGetReservation, -229958, kImpl},
        MappingCase{"GetClassObject", kInjected, kGetName, -229958, kImpl},
        MappingCase{"ClassGetID", kInjected, kSetReservation, -229958, kImpl},
        MappingCase{"RemoveObject", kInjected, kDelete, -229958, kImpl},
        // Internal failures: -52003 with the failing check's source.
        MappingCase{"GetU32", kInjected, kGetReservation, -52003, kImpl},
        MappingCase{"GetString", kInjected, kGetName, -52003, kImpl},
        MappingCase{"OpenClass", kInjected, kList, -52003, kImpl},
        MappingCase{"EnumObjects", kInjected, kList, -52003, kImpl},
        MappingCase{"Next", kInjected, kFind, -52003, kImpl},
        MappingCase{"Commit", kInjected, kCommit, -52003, kImpl},
        MappingCase{"Revert", kInjected, kRevert, -52003, kImpl},
        MappingCase{"CreateObject", kInjected, kCreate, -52003, kImpl},
        MappingCase{"SetU32", kInjected, kSetReservation, -52003, kImpl},
        MappingCase{"SetString", kInjected, kSetName, -52003, kImpl},
        MappingCase{"GetString", kInjected, kSetName, -52003, kImpl}));

TEST_F(StoreTest, OperationsReturnAtOnceOnAnEarlierError) {
  GUID id = makeCable(L"Abc");
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  tStatus failed;
  // A status that already failed, with an identity the test can check is kept.
  failed.setCode(-1, "caller", "caller.cpp", 7);
  yxsSim_reset();
  wchar_t buf[8];
  size_t len = 8;
  size_t count = 8;
  GUID out{};
  // Each operation returns its default value without touching storage: 0, true for getCableName
  // and listCables, false for find and rename.
  EXPECT_EQ(w.writer->getLineReservation(id, failed), 0u);
  EXPECT_TRUE(w.writer->getCableName(id, buf, &len, failed));
  EXPECT_TRUE(w.writer->listCables(&out, &count, failed));
  EXPECT_FALSE(w.writer->findCableByName(L"Abc", &out, failed));
  w.writer->commit(failed);
  w.writer->revert(failed);
  w.writer->createCable(&out, failed);
  w.writer->deleteCable(id, failed);
  w.writer->setLineReservation(id, 1, failed);
  w.writer->setCableName(id, L"New", failed);
  std::wstring other;
  EXPECT_FALSE(static_cast<tKOVAWriterWithLockImpl*>(w.writer)->renameResolvingConflict(id, L"New", other, failed));
  // No storage call was counted for any of the operations above.
  for (const char* m : {"GetObject", "OpenClass", "Commit", "Revert", "CreateObject", "RemoveObject"}) {
    EXPECT_EQ(yxsSim_callCount(m), 0) << m;
  }
  EXPECT_EQ(failed.code, -1);
  EXPECT_STREQ(failed.component, "caller");
  EXPECT_EQ(len, 8u);
  EXPECT_EQ(count, 8u);
}

TEST_F(StoreTest, NullPointerArgumentsReportInvalidArgument) {
  GUID id = makeCable(L"Abc");
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  // Each call gets its own status, because a failed status would make the next call return early.
  auto expectInvalid = [&](auto call) {
    tStatus s;
    call(s);
    EXPECT_EQ(s.code, -52005);
    EXPECT_STREQ(s.component, "qvckovau");
  };
  GUID out{};
  wchar_t buf[8];
  size_t big = 8;
  std::wstring other;
  expectInvalid([&](tStatus& s) { EXPECT_TRUE(w.writer->getCableName(id, buf, nullptr, s)); });
  expectInvalid([&](tStatus& s) { EXPECT_TRUE(w.writer->getCableName(id, nullptr, &big, s)); });
  expectInvalid([&](tStatus& s) { EXPECT_TRUE(w.writer->listCables(&out, nullptr, s)); });
  expectInvalid([&](tStatus& s) { EXPECT_TRUE(w.writer->listCables(nullptr, &big, s)); });
  expectInvalid([&](tStatus& s) { EXPECT_FALSE(w.writer->findCableByName(nullptr, &out, s)); });
  expectInvalid([&](tStatus& s) { EXPECT_FALSE(w.writer->findCableByName(L"Abc", nullptr, s)); });
  // createCable with a NULL out-argument creates nothing, so only the first cable remains at the
  // end.
  expectInvalid([&](tStatus& s) { w.writer->createCable(nullptr, s); });
  expectInvalid([&](tStatus& s) { w.writer->setCableName(id, nullptr, s); });
  expectInvalid([&](tStatus& s) {
    static_cast<tKOVAWriterWithLockImpl*>(w.writer)->renameResolvingConflict(id, nullptr, other, s);
  });
  EXPECT_EQ(cables().size(), 1u);
}

// An object of another class, created and committed directly, and an ID that exists nowhere are
// both reported as not a cable.
TEST_F(StoreTest, AnObjectOfAnotherClassIsNotACable) {
  GUID other{};
  {
    IyxsStorage* storage = nullptr;
    ASSERT_EQ(yxsGetConfiguration(L"", &storage), S_OK);
    IyxsObject* object = nullptr;
    ASSERT_EQ(storage->CreateObject(CYxConfigured::ID, 1, &object), S_OK);
    object->GetID(&other);
    object->Release();
    ASSERT_EQ(storage->Commit(0, 0), S_OK);
    storage->Release();
  }
  GUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  for (const GUID& id : {other, unknown}) {
    // Each ID gets its own writer, built on the fixture's status.
    tKOVAWriterWithLock w(session(), status_);
    auto expectNotCable = [&](auto call) {
      tStatus s;
      call(s);
      EXPECT_EQ(s.code, -229958);
    };
    wchar_t buf[8];
    size_t len = 8;
    std::wstring name;
    expectNotCable([&](tStatus& s) { w.writer->getLineReservation(id, s); });
    expectNotCable([&](tStatus& s) { w.writer->getCableName(id, buf, &len, s); });
    expectNotCable([&](tStatus& s) { w.writer->deleteCable(id, s); });
    expectNotCable([&](tStatus& s) { w.writer->setLineReservation(id, 1, s); });
    expectNotCable([&](tStatus& s) { w.writer->setCableName(id, L"X", s); });
    expectNotCable(
        [&](tStatus& s) { static_cast<tKOVAWriterWithLockImpl*>(w.writer)->renameResolvingConflict(id, L"X", name, s); });
  }
  EXPECT_TRUE(cables().empty());
}

// Failing the SetString that names a new cable makes createCable remove the object again. The ID
// is still written out, and no cable is listed or committed.
TEST_F(StoreTest, ANewCableWhoseNamingFailsIsRemovedAgain) {
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  GUID id{};
  yxsSim_failNext("SetString", 0, 1);
  w.writer->createCable(&id, st);
  EXPECT_EQ(st.code, -52003);
  EXPECT_FALSE(sameGuid(id, GUID{}));  // the ID of the object that was removed
  tStatus st2;
  size_t count = 0;
  w.writer->listCables(nullptr, &count, st2);
  EXPECT_EQ(count, 0u);
  w.writer->commit(st2);
  EXPECT_EQ(st2.code, 0);
  EXPECT_TRUE(cables().empty());
}

// Revert drops the first pending cable; only the second reaches the store through commit.
TEST_F(StoreTest, WritesArePendingUntilCommitAndRevertDropsThem) {
  tStatus st;
  GUID id{};
  {
    tKOVAWriterWithLock w(session(), st);
    w.writer->createCable(&id, st);
    w.writer->revert(st);
    size_t count = 9;
    w.writer->listCables(nullptr, &count, st);
    EXPECT_EQ(count, 0u);
    w.writer->createCable(&id, st);
    w.writer->commit(st);
  }
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(cables().size(), 1u);
}

// The destructor gives back the lock without calling Revert. The storage discards the pending
// cable on unlock.
TEST_F(StoreTest, WriterDestroyedWithoutCommitGivesTheLockBackWithoutReverting) {
  tStatus st;
  {
    tKOVAWriterWithLock w(session(), st);
    GUID id{};
    w.writer->createCable(&id, st);
    ASSERT_EQ(st.code, 0);
  }
  EXPECT_EQ(yxsSim_callCount("Revert"), 0);
  EXPECT_EQ(yxsSim_callCount("Unlock"), 1);
  // The storage dropped what was pending when the lock was given back.
  EXPECT_TRUE(cables().empty());
  EXPECT_GE(yxsSim_discardCount(), 1);
}

// The reader's constructor takes the lock and gives it back before returning. The writer holds it
// until destroyed.
TEST_F(StoreTest, ReaderTakesAndGivesBackTheLockAtOnce) {
  tStatus st;
  {
    tKOVAReaderWithLock r(session(), st);
    EXPECT_EQ(yxsSim_callCount("TryLock"), 1);
    EXPECT_EQ(yxsSim_callCount("Unlock"), 1);
  }
  EXPECT_EQ(yxsSim_callCount("Unlock"), 1);
  {
    tKOVAWriterWithLock w(session(), st);
    EXPECT_EQ(yxsSim_callCount("Unlock"), 1);
  }
  EXPECT_EQ(yxsSim_callCount("Unlock"), 2);
  EXPECT_EQ(st.code, 0);
}

// The lock object's virtual operations sit on their slots (destructor pair 0/1).
TEST_F(StoreTest, OperationsSitOnTheirSlots) {
  GUID id = makeCable(L"Slot");
  yxsSim_reset();
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  void* self = w.writer;
  // The first word of the object points to its table of virtual functions. Each slot is called
  // with the object as the first argument to check its place.
  void** table = *reinterpret_cast<void***>(self);
  using GetReservation = uint32_t (*)(void*, const GUID&, tStatus&);
  using GetName = bool (*)(void*, const GUID&, wchar_t*, size_t*, tStatus&);
  using List = bool (*)(void*, GUID*, size_t*, tStatus&);
  using Find = bool (*)(void*, const wchar_t*, GUID*, tStatus&);
  using StatusOnly = void (*)(void*, tStatus&);
  using Create = void (*)(void*, GUID*, tStatus&);
  using Delete = void (*)(void*, const GUID&, tStatus&);
  using SetReservation = void (*)(void*, const GUID&, uint32_t, tStatus&);
  using SetName = void (*)(void*, const GUID&, const wchar_t*, tStatus&);
  reinterpret_cast<SetReservation>(table[10])(self, id, 0x81, st);
  EXPECT_EQ(reinterpret_cast<GetReservation>(table[2])(self, id, st), 0x81u);
  reinterpret_cast<SetName>(table[11])(self, id, L"Renamed", st);
  wchar_t buf[16];
  size_t len = 16;
  EXPECT_TRUE(reinterpret_cast<GetName>(table[3])(self, id, buf, &len, st));
  EXPECT_EQ(std::wstring(buf), L"Renamed");
  size_t count = 0;
  // A count of 0 against one cable returns false and reports 1.
  EXPECT_FALSE(reinterpret_cast<List>(table[4])(self, nullptr, &count, st));
  EXPECT_EQ(count, 1u);
  GUID found{};
  EXPECT_TRUE(reinterpret_cast<Find>(table[5])(self, L"renamed", &found, st));
  GUID created{};
  // Renaming the Slot cable freed number 0, so the created cable is named KOVACable0.
  reinterpret_cast<Create>(table[8])(self, &created, st);
  reinterpret_cast<Delete>(table[9])(self, id, st);
  reinterpret_cast<StatusOnly>(table[6])(self, st);  // commit
  // Revert after a commit leaves the committed state: one cable, the created one, remains.
  reinterpret_cast<StatusOnly>(table[7])(self, st);  // revert
  EXPECT_EQ(yxsSim_callCount("Commit"), 1);
  EXPECT_EQ(yxsSim_callCount("Revert"), 1);
  EXPECT_EQ(st.code, 0);
  count = 0;
  w.writer->listCables(nullptr, &count, st);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(nameOf(created), L"KOVACable0");
}

}  // namespace
}  // namespace storetest
