// COM emulation: interface maps with offset and function rows, reference counts,
// creation, aggregation, misuse that ends the process, and the emulated BSTR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "support/com/bstr.h"
#include "support/com/com_object.h"

namespace {

// --- interfaces and classes of the tests ---

struct IAlpha : IUnknown {
  virtual int alpha() = 0;
};
struct IBeta : IUnknown {
  virtual int beta() = 0;
};
struct IGamma : IUnknown {
  virtual int gamma() = 0;
};

// Each id has its own distinct value, so a map row matches only its own id; IID_IAbsent appears in
// no map at all.
constexpr IID IID_IAlpha = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr IID IID_IBeta = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr IID IID_IGamma = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr IID IID_IFailing = {0x44444444, 0x4444, 0x4444, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr IID IID_IAbsent = {0x66666666, 0x6666, 0x6666, {6, 6, 6, 6, 6, 6, 6, 6}};
constexpr IID IID_ISkipped = {0x55555555, 0x5555, 0x5555, {5, 5, 5, 5, 5, 5, 5, 5}};

// Counts Pair destructions; each test that checks it sets it to 0 first.
int gDestroyed = 0;

// IAlpha is the first row of the map, so a query for IUnknown through either interface answers the
// IAlpha pointer.
class Pair : public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS>,
             public IAlpha,
             public IBeta {
 public:
  QV_BEGIN_COM_MAP(Pair)
  QV_COM_INTERFACE_ENTRY_IID(IID_IAlpha, IAlpha)
  QV_COM_INTERFACE_ENTRY_IID(IID_IBeta, IBeta)
  QV_END_COM_MAP()

  ~Pair() { ++gDestroyed; }
  int alpha() override { return 1; }
  int beta() override { return 2; }
};

// Function rows: one that fails for its id, one that answers S_FALSE for its id
// (the walk goes on), a blind row that declines everything, then the chain to Pair.
int gBlindCalls = 0;
// Returns the value stored in its map row, so Triple's E_UNEXPECTED row becomes the result of
// QueryInterface.
HRESULT failingRow(void*, REFIID, void**, std::uintptr_t value) {
  return static_cast<HRESULT>(value);
}
HRESULT declineRow(void*, REFIID, void**, std::uintptr_t) { return S_FALSE; }
// The call count shows whether a QueryInterface walk reached the blind row.
HRESULT blindRow(void*, REFIID, void**, std::uintptr_t) {
  ++gBlindCalls;
  return E_FAIL;  // a failure of a row without id does not end the walk
}

// Map order is: the IGamma offset row, the failing row, the declining row, the blind row, then the
// chain into Pair's map.
class Triple : public Pair, public IGamma {
 public:
  QV_BEGIN_COM_MAP(Triple)
  QV_COM_INTERFACE_ENTRY_IID(IID_IGamma, IGamma)
  QV_COM_INTERFACE_ENTRY_FUNC(IID_IFailing, static_cast<std::uint32_t>(E_UNEXPECTED), failingRow)
  QV_COM_INTERFACE_ENTRY_FUNC(IID_ISkipped, 0, declineRow)
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, blindRow)
  QV_COM_INTERFACE_ENTRY_CHAIN(Pair)
  QV_END_COM_MAP()

  int gamma() override { return 3; }
};

// CreateInstance hands back an object whose count is 0, so each test adds its own reference before
// using it.
template <class T>
CQVComObject<T>* create() {
  CQVComObject<T>* object = nullptr;
  EXPECT_EQ(CQVComObject<T>::CreateInstance(&object), S_OK);
  return object;
}

// --- objects and maps ---

TEST(ComObjectTest, NewObjectCountsFromZeroAndDiesAtTheLastRelease) {
  gDestroyed = 0;
  CQVComObject<Pair>* object = create<Pair>();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->referenceCount(), 0);
  EXPECT_EQ(object->AddRef(), 1u);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(gDestroyed, 0);
  // The release that brings the count to 0 destroys the object.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(gDestroyed, 1);
}

TEST(ComObjectTest, QueryInterfaceForIUnknownAnswersTheFirstInterface) {
  CQVComObject<Pair>* object = create<Pair>();
  object->AddRef();
  IAlpha* alpha = object;
  IBeta* beta = object;
  void* viaAlpha = nullptr;
  void* viaBeta = nullptr;
  ASSERT_EQ(alpha->QueryInterface(IID_IUnknown, &viaAlpha), S_OK);
  ASSERT_EQ(beta->QueryInterface(IID_IUnknown, &viaBeta), S_OK);
  EXPECT_EQ(viaAlpha, viaBeta);
  EXPECT_EQ(viaAlpha, static_cast<void*>(static_cast<IAlpha*>(object)));
  // Three references: the test's own AddRef plus one for each successful QueryInterface.
  EXPECT_EQ(object->referenceCount(), 3);
  // The id with 0x0000C000 as its third 32-bit word is IUnknown too.
  IID odd = IID_IUnknown;
  const std::uint32_t third = 0x0000C000u;
  std::memcpy(odd.Data4, &third, sizeof(third));
  void* viaOdd = nullptr;
  ASSERT_EQ(beta->QueryInterface(odd, &viaOdd), S_OK);
  EXPECT_EQ(viaOdd, viaAlpha);
  static_cast<IUnknown*>(viaAlpha)->Release();
  static_cast<IUnknown*>(viaBeta)->Release();
  static_cast<IUnknown*>(viaOdd)->Release();
  EXPECT_EQ(object->Release(), 0u);
}

TEST(ComObjectTest, QueryInterfaceAnswersEachMappedInterface) {
  CQVComObject<Pair>* object = create<Pair>();
  object->AddRef();
  void* out = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IBeta, &out), S_OK);
  EXPECT_EQ(static_cast<IBeta*>(out)->beta(), 2);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IBeta*>(object)));
  EXPECT_EQ(object->referenceCount(), 2);
  static_cast<IBeta*>(out)->Release();
  // A non-null value here shows that a failed query writes NULL to the out pointer.
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(object->QueryInterface(IID_IGamma, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The failed query added no reference, so only the test's own reference is left.
  EXPECT_EQ(object->referenceCount(), 1);
  object->Release();
}

TEST(ComObjectTest, FunctionRowsChainAndDecide) {
  CQVComObject<Triple>* object = create<Triple>();
  object->AddRef();
  void* out = nullptr;
  // The blindCalls column traces the walk. The failing row stops it before the blind row, giving
  // 0. The declining row's S_FALSE lets the walk reach the blind row, giving 1. The blind row's
  // E_FAIL does not stop the walk either, so the chain to Pair still answers IBeta and IAlpha.
  struct Row {
    const char* name;
    const IID* iid;
    HRESULT result;
    int blindCalls;  // how often the blind row was asked
  } rows[] = {
      {"own offset row before the function rows", &IID_IGamma, S_OK, 0},
      {"a row with an id returns its failure at once", &IID_IFailing, E_UNEXPECTED, 0},
      {"S_FALSE of a row with an id goes on", &IID_ISkipped, E_NOINTERFACE, 1},
      {"chained to the base map", &IID_IBeta, S_OK, 1},
      {"chained: the base map's first interface", &IID_IAlpha, S_OK, 1},
      {"absent everywhere", &IID_IAbsent, E_NOINTERFACE, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset for each row, so each count covers one query only.
    gBlindCalls = 0;
    out = nullptr;
    EXPECT_EQ(object->QueryInterface(*row.iid, &out), row.result);
    EXPECT_EQ(gBlindCalls, row.blindCalls);
    if (row.result == S_OK) {
      ASSERT_NE(out, nullptr);
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  // IUnknown is the first row of Triple's own map.
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IGamma*>(object)));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(object->Release(), 0u);
}

// --- misuse ends the process ---

class BadMap : public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS>, public IAlpha {
 public:
  QV_BEGIN_COM_MAP(BadMap)
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, blindRow)
  QV_END_COM_MAP()
  int alpha() override { return 0; }
};

TEST(ComObjectDeathTest, MisuseAborts) {
  // The threadsafe style runs each death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Releasing an object whose count is 0 ends the process.
  EXPECT_DEATH(
      {
        CQVComObject<Pair>* object = create<Pair>();
        object->Release();  // count 0
      },
      "");
  // A null out pointer ends the process on a plain object, while the poly object returns E_POINTER
  // for it.
  EXPECT_DEATH(
      {
        CQVComObject<Pair>* object = create<Pair>();
        object->AddRef();
        object->QueryInterface(IID_IAlpha, nullptr);
      },
      "");
  // A map whose first row is not an offset row ends the process on the first query.
  EXPECT_DEATH(
      {
        CQVComObject<BadMap>* object = create<BadMap>();
        void* out = nullptr;
        object->QueryInterface(IID_IAlpha, &out);  // first row is not an offset row
      },
      "");
  // A hand-built map whose second offset row has no id; the all-zero row ends the map.
  static const CQVComInterfaceEntry noIdOffset[] = {
      {&IID_IAlpha, 0, kQVComOffsetEntry}, {nullptr, 8, kQVComOffsetEntry}, {nullptr, 0, 0}};
  // IID_IBeta fails to match the first row, so the walk reaches the offset row without an id,
  // which ends the process.
  EXPECT_DEATH(
      {
        Pair* object = create<Pair>();
        void* out = nullptr;
        CQVComObjectRootBase::internalQueryInterface(object, noIdOffset, IID_IBeta, &out);
      },
      "");
  // A null result pointer passed to either CreateInstance ends the process.
  EXPECT_DEATH(CQVComObject<Pair>::CreateInstance(nullptr), "");
  EXPECT_DEATH(CQVComPolyObject<Pair>::CreateInstance(nullptr, nullptr), "");
}

// --- aggregation ---

// An aggregating object that answers only IUnknown itself.
class Outer final : public IUnknown {
 public:
  // Counts every query so a test can prove it was asked first; it answers IUnknown only.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    ++queries;
    if (CQVComObjectRootBase::isIUnknownId(iid)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  // Starts at 1 and Release never deletes, so the object can live on the stack and its count can
  // be checked.
  ULONG count = 1;
  int queries = 0;
};

TEST(ComPolyObjectTest, StandaloneAnswersItselfAndTsInterfaces) {
  gDestroyed = 0;
  CQVComPolyObject<Pair>* poly = nullptr;
  ASSERT_EQ(CQVComPolyObject<Pair>::CreateInstance(nullptr, &poly), S_OK);
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->referenceCount(), 0);
  // Without an outer object, the poly object serves as its own controlling IUnknown.
  EXPECT_EQ(poly->contained().outerUnknown(), static_cast<IUnknown*>(poly));
  poly->AddRef();
  void* out = nullptr;
  ASSERT_EQ(poly->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IUnknown*>(poly)));
  static_cast<IUnknown*>(out)->Release();
  ASSERT_EQ(poly->QueryInterface(IID_IBeta, &out), S_OK);
  auto* beta = static_cast<IBeta*>(out);
  EXPECT_EQ(beta->beta(), 2);
  // Two references: the test's AddRef plus the one for beta.
  EXPECT_EQ(poly->referenceCount(), 2);  // the contained object counts on the poly object
  // Through the contained object's delegating IUnknown: asks the poly object.
  void* alpha = nullptr;
  ASSERT_EQ(beta->QueryInterface(IID_IAlpha, &alpha), S_OK);
  static_cast<IAlpha*>(alpha)->Release();
  beta->Release();
  EXPECT_EQ(poly->QueryInterface(IID_IGamma, &out), E_NOINTERFACE);
  // A null out pointer is reported as E_POINTER here rather than ending the process.
  EXPECT_EQ(poly->QueryInterface(IID_IBeta, nullptr), E_POINTER);
  EXPECT_EQ(poly->Release(), 0u);
  EXPECT_EQ(gDestroyed, 1);
}

TEST(ComPolyObjectTest, ContainedInAnOuterObjectDelegatesAndFallsBackToItsMap) {
  gDestroyed = 0;
  Outer outer;
  CQVComPolyObject<Pair>* poly = nullptr;
  ASSERT_EQ(CQVComPolyObject<Pair>::CreateInstance(&outer, &poly), S_OK);
  poly->AddRef();  // the outer object's reference to the inner one
  CQVComContainedObject<Pair>& inner = poly->contained();
  EXPECT_EQ(inner.outerUnknown(), &outer);
  // AddRef and Release of the contained object are the outer object's.
  EXPECT_EQ(static_cast<IAlpha&>(inner).AddRef(), 2u);
  EXPECT_EQ(static_cast<IAlpha&>(inner).Release(), 1u);
  // IUnknown comes from the outer object.
  void* out = nullptr;
  ASSERT_EQ(static_cast<IAlpha&>(inner).QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(&outer));
  // Drops the reference that the outer object's QueryInterface added.
  outer.Release();
  // The outer object does not forward IBeta: the contained object's map answers.
  outer.queries = 0;
  ASSERT_EQ(static_cast<IAlpha&>(inner).QueryInterface(IID_IBeta, &out), S_OK);
  // One query shows the outer object was asked before the contained map answered.
  EXPECT_EQ(outer.queries, 1);
  EXPECT_EQ(static_cast<IBeta*>(out)->beta(), 2);
  // The IBeta handed out by the contained map added its reference to the outer object's count.
  EXPECT_EQ(outer.count, 2u);
  static_cast<IBeta*>(out)->Release();
  EXPECT_EQ(static_cast<IAlpha&>(inner).QueryInterface(IID_IGamma, &out), E_NOINTERFACE);
  // Drops the poly object's own count, which destroys Pair once.
  EXPECT_EQ(poly->Release(), 0u);
  EXPECT_EQ(gDestroyed, 1);
}

// --- BSTR ---

std::uint32_t storedCount(BSTR value) {
  std::uint32_t count = 0;
  // Reads the 4-byte length prefix stored just before the first character.
  std::memcpy(&count, reinterpret_cast<unsigned char*>(value) - 4, sizeof(count));
  return count;
}

TEST(BStrTest, AllocBStrCopiesWithCountAndTerminator) {
  BSTR value = allocBStr(L"abc");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(bstrLength(value), 3u);
  EXPECT_EQ(storedCount(value), 3u);  // characters, not bytes
  EXPECT_EQ(std::wmemcmp(value, L"abc", 3), 0);
  EXPECT_EQ(value[3], L'\0');
  freeBStr(value);
  // A null source gives a null BSTR; a null BSTR has length 0 and may be freed.
  EXPECT_EQ(allocBStr(nullptr), nullptr);
  EXPECT_EQ(bstrLength(nullptr), 0u);
  freeBStr(nullptr);
  BSTR empty = allocBStr(L"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(bstrLength(empty), 0u);
  EXPECT_EQ(empty[0], L'\0');
  freeBStr(empty);
}

TEST(BStrTest, AllocBStrLenCountsAndLimits) {
  const wchar_t text[] = {L'a', L'\0', L'b', L'c'};
  BSTR value = allocBStrLen(text, 4);  // embedded NUL kept
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(bstrLength(value), 4u);
  EXPECT_EQ(value[2], L'b');
  EXPECT_EQ(value[4], L'\0');
  // A host frees it with the C heap.
  std::free(reinterpret_cast<unsigned char*>(value) - 4);

  BSTR zeroed = allocBStrLen(nullptr, 5);  // room for n characters, all 0
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(bstrLength(zeroed), 5u);
  // The loop runs up to i = 5, so the terminator after the five characters is checked too.
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(zeroed[i], L'\0');
  freeBStr(zeroed);

  // Each of these lengths is refused with a null result.
  EXPECT_EQ(allocBStrLen(L"x", 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(allocBStrLen(L"x", 0x3FFFFFFFu), nullptr);
  EXPECT_EQ(allocBStrLen(L"x", 0x40000000u), nullptr);
}

TEST(CqvBStrTest, OwnsCopiesAttachesAndDetaches) {
  CqvBStr empty;
  EXPECT_EQ(empty.get(), nullptr);
  EXPECT_EQ(empty.length(), 0u);

  CqvBStr copy(L"hello");
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_EQ(copy.length(), 5u);

  BSTR raw = allocBStr(L"owned");
  {
    CqvBStr attached(raw, true);  // takes over the pointer and frees it
    EXPECT_EQ(attached.get(), raw);
  }

  CqvBStr second(copy);
  // The copy holds its own allocation with the same text.
  EXPECT_NE(second.get(), copy.get());
  EXPECT_EQ(std::wcscmp(second.get(), L"hello"), 0);

  CqvBStr assigned(L"old");
  assigned = copy;
  EXPECT_EQ(std::wcscmp(assigned.get(), L"hello"), 0);
  BSTR before = assigned.get();
  const CqvBStr& itself = assigned;
  // Assigning the object to itself keeps the same pointer.
  assigned = itself;
  EXPECT_EQ(assigned.get(), before);
  // Assigning an empty object leaves a null pointer.
  assigned = empty;
  EXPECT_EQ(assigned.get(), nullptr);

  CqvBStr nullCopy(empty);
  EXPECT_EQ(nullCopy.get(), nullptr);

  // Detaching gives up ownership, so the caller must free the string.
  BSTR detached = copy.detach();
  EXPECT_EQ(copy.get(), nullptr);
  freeBStr(detached);
}

TEST(CqvBStrTest, OutParameterAndFreeStringClearTheHeldPointer) {
  CqvBStr out;
  // Taking the address yields a BSTR* slot, and a write through it is then held and owned by the
  // object.
  BSTR* slot = &out;
  *slot = allocBStr(L"result");
  EXPECT_EQ(out.length(), 6u);
  out.freeString();
  EXPECT_EQ(out.get(), nullptr);  // a later destruction does not free twice
  // A second call with nothing held is allowed.
  out.freeString();
}

}  // namespace
