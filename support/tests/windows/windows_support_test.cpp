// The Windows forms of the support library, run under Wine: the 32-bit status
// layout (the i386 tree; the x86_64 test tree checks only its record's own size), debug print, the COM task allocator, the locale-aware comparison, GUID
// text in 2-byte characters, the CRITICAL_SECTION lock and its one destructor
// slot, interlocked reference counts and aggregation, and the system BSTR.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/com/bstr.h"
#include "support/com/com_object.h"
#include "support/core/debug.h"
#include "support/core/status.h"
#include "support/kfl/cqv_cs.h"
#include "support/kfl/guid.h"
#include "support/kfl/memory.h"
#include "support/kfl/wide_text.h"

namespace {

using nQVOSTRAS100::tStatus;

// --- layouts ---

static_assert(sizeof(wchar_t) == 2, "the Windows build has 2-byte wide characters");
#if defined(__i386__)
static_assert(sizeof(void*) == 4, "the shipped Windows build is 32-bit");

TEST(WindowsLayout, StatusRecordIs164BytesWithItsOffsets) {
  EXPECT_EQ(sizeof(tStatus), 164u);
  EXPECT_EQ(offsetof(tStatus, structSize), 0u);
  EXPECT_EQ(offsetof(tStatus, code), 4u);
  EXPECT_EQ(offsetof(tStatus, component), 8u);
  EXPECT_EQ(offsetof(tStatus, file), 18u);
  EXPECT_EQ(offsetof(tStatus, line), 120u);
  EXPECT_EQ(offsetof(tStatus, extension), 124u);
  EXPECT_EQ(tStatus().structSize, 164u);
}
#else
TEST(WindowsLayout, StatusRecordCarriesItsOwnSize) {
  EXPECT_EQ(tStatus().structSize, sizeof(tStatus));
}
#endif

// --- debug print ---

std::string gCaptured;
void capture(const char* text) { gCaptured = text; }

TEST(WindowsDebugPrint, FormatsTruncatingInto511Bytes) {
  qvsdbg_OutputHook saved = qvsdbg_outputHook;
  qvsdbg_outputHook = &capture;
  const std::string longText(600, 'x');
  qvsdbg_printf("%s|%d", longText.c_str(), 7);
  qvsdbg_printf("%s", "");
  const std::string empty = gCaptured;
  qvsdbg_printf("%s|%d", longText.c_str(), 7);
  qvsdbg_outputHook = saved;
  EXPECT_EQ(empty, "");
  EXPECT_EQ(gCaptured, std::string(511, 'x'));
}

TEST(WindowsDebugPrint, DefaultOutputGoesToTheDebuggerWithoutFailing) {
  // No debugger is attached under the test runner: the text is dropped by the
  // system, and nothing reaches the standard streams.
  testing::internal::CaptureStderr();
  qvsdbg_printf("debug print %d\n", 42);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// --- allocation ---

TEST(WindowsMemory, BlocksComeFromTheComTaskAllocator) {
  IMalloc* allocator = nullptr;
  ASSERT_EQ(CoGetMalloc(1, &allocator), S_OK);
  void* block = qv::kfl::allocateMemory(64);
  EXPECT_EQ(allocator->DidAlloc(block), 1);
  block = qv::kfl::reallocateMemory(block, 4096);
  EXPECT_EQ(allocator->DidAlloc(block), 1);
  EXPECT_EQ(allocator->GetSize(block), 4096u);
  // A COM caller frees what it was handed with CoTaskMemFree.
  CoTaskMemFree(block);
  EXPECT_EQ(qv::kfl::reallocateMemory(qv::kfl::allocateMemory(0), 0), nullptr);
  allocator->Release();
}

TEST(WindowsMemory, ExhaustionThrowsAndKeepsTheBlock) {
  void* block = qv::kfl::allocateMemory(16);
  std::memset(block, 0x5A, 16);
  // More than any address space holds, in either tree.
  const size_t tooMuch = static_cast<size_t>(-16);
  EXPECT_THROW(qv::kfl::reallocateMemory(block, tooMuch), std::bad_alloc);
  EXPECT_EQ(qv::kfl::tryReallocateMemory(block, tooMuch), nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0x5A);
  qv::kfl::freeMemory(block);
  qv::kfl::freeMemory(nullptr);
}

// --- comparison ---

TEST(WindowsCompareNoCase, UsesTheSystemComparisonAndAnswersMinusOneZeroOrOne) {
  struct Row {
    const wchar_t* first;
    const wchar_t* second;
    long expected;
  } rows[] = {
      {L"kovacable0", L"KOVACable0", 0},
      {L"KOVACable0", L"KOVACable1", -1},
      {L"b", L"A", 1},
      {L"KOVACable", L"KOVACable10", -1},
      {L"\u00C4rger", L"\u00E4RGER", 0},  // case of a non-ASCII letter
      {L"", L"", 0},
      {nullptr, L"", 0},
      {nullptr, L"a", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.expected);
    const wchar_t* firstEnd = row.first != nullptr ? row.first + std::wcslen(row.first) : nullptr;
    const wchar_t* secondEnd = row.second + std::wcslen(row.second);
    EXPECT_EQ(qv::kfl::compareNoCase(row.first, firstEnd, row.second, secondEnd), row.expected);
  }
  // The whole texts are compared, not the ranges' common length.
  const wchar_t* longer = L"KOVACable12";
  EXPECT_EQ(qv::kfl::compareNoCase(longer, longer + 9, L"kovacable", L"kovacable" + 9), 1);
}

// --- GUID text ---

TEST(WindowsGuidText, WritesAndReadsTheBracedFormIn16BitCharacters) {
  const GUID cableClass = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
  qv::kfl::WideString text;
  qv::kfl::Guid(cableClass).toString(text);
  EXPECT_EQ(std::wstring(text.data()), L"{534F42D1-D94C-394B-2203-BE3A94D12CC9}");
  GUID back{};
  EXPECT_EQ(qv::kfl::guidFromWideString(L"{534f42d1-d94c-394b-2203-be3a94d12cc9}", back), 0);
  EXPECT_TRUE(IsEqualGUID(back, cableClass));
  EXPECT_EQ(qv::kfl::guidFromWideString(L"{534F42D1-D94C-394B-2203-BE3A94D12CC}", back), 1);
  EXPECT_TRUE(IsEqualGUID(back, GUID_NULL));
  // The system's own text form agrees.
  wchar_t system[39] = {};
  ASSERT_EQ(StringFromGUID2(cableClass, system, 39), 39);
  EXPECT_EQ(std::wstring(system), std::wstring(text.data()));
}

// --- lock ---

TEST(WindowsCqvCS, IsRecursiveAndExcludesOtherThreads) {
  Brisklet::CqvCS cs;
  ASSERT_TRUE(cs.lock(0));
  ASSERT_TRUE(cs.lock(-1));
  std::atomic<bool> entered{false};
  std::thread other([&] {
    Brisklet::CqvLock guard(cs);
    entered = true;
  });
  cs.unlock();
  // Still held once: the other thread cannot have entered.
  Sleep(20);
  EXPECT_FALSE(entered.load());
  cs.unlock();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(WindowsCqvCS, GuardsACounterAcrossThreads) {
  Brisklet::CqvCS cs;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        Brisklet::CqvLock guard(cs);
        counter = counter + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

// Slot 0 is the one destructor slot: calling it with flag 1 destroys and frees.
TEST(WindowsCqvCS, HasOneDestructorSlotFirst) {
  using tDestroy = void*(__thiscall*)(void* self, unsigned flags);
  using tSet = void(__thiscall*)(void* self, std::int32_t value);
  using tLock = bool(__thiscall*)(void* self, std::int32_t timeout);
  using tUnlock = void(__thiscall*)(void* self);
  auto* cs = new Brisklet::CqvCS;
  void** table = *reinterpret_cast<void***>(cs);
  reinterpret_cast<tSet>(table[1])(cs, 5);
  EXPECT_TRUE(reinterpret_cast<tLock>(table[2])(cs, -1));
  reinterpret_cast<tUnlock>(table[3])(cs);
  EXPECT_EQ(reinterpret_cast<tDestroy>(table[0])(cs, 1), cs);
}

// --- COM objects ---

struct IProbe : IUnknown {
  virtual int STDMETHODCALLTYPE value() = 0;
};
constexpr IID IID_IProbe = {0x7A1B2C3D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

int gProbesDestroyed = 0;

class Probe : public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS>, public IProbe {
 public:
  QV_BEGIN_COM_MAP(Probe)
  QV_COM_INTERFACE_ENTRY_IID(IID_IProbe, IProbe)
  QV_END_COM_MAP()
  ~Probe() { ++gProbesDestroyed; }
  int STDMETHODCALLTYPE value() override { return 42; }
};

TEST(WindowsComObject, CountsChangeInterlockedAcrossThreads) {
  CQVComObject<Probe>* object = nullptr;
  ASSERT_EQ(CQVComObject<Probe>::CreateInstance(&object), S_OK);
  EXPECT_EQ(object->AddRef(), 1u);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([object] {
      for (int i = 0; i < 5000; ++i) {
        object->AddRef();
        object->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(object->referenceCount(), 1);
  const int before = gProbesDestroyed;
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(gProbesDestroyed, before + 1);
}

// An outer object that aggregates a poly object and forwards nothing.
class Outer : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override { return --count; }
  ULONG count = 1;
};

TEST(WindowsComPolyObject, AggregatedObjectDelegatesItsCountsToTheOuterObject) {
  Outer outer;
  CQVComPolyObject<Probe>* poly = nullptr;
  ASSERT_EQ(CQVComPolyObject<Probe>::CreateInstance(&outer, &poly), S_OK);
  EXPECT_EQ(poly->referenceCount(), 0);
  EXPECT_EQ(poly->AddRef(), 1u);  // the inner, non-delegating IUnknown
  void* probe = nullptr;
  // The outer object does not forward IProbe; the contained object answers it.
  ASSERT_EQ(poly->contained().QueryInterface(IID_IProbe, &probe), S_OK);
  EXPECT_EQ(static_cast<IProbe*>(probe)->value(), 42);
  EXPECT_EQ(outer.count, 2u);  // the reference went to the outer object
  static_cast<IProbe*>(probe)->Release();
  EXPECT_EQ(outer.count, 1u);
  void* unknown = nullptr;
  ASSERT_EQ(poly->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(poly));
  EXPECT_EQ(poly->Release(), 1u);
  const int before = gProbesDestroyed;
  EXPECT_EQ(poly->Release(), 0u);
  EXPECT_EQ(gProbesDestroyed, before + 1);
  EXPECT_EQ(poly->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// --- BSTR ---

TEST(WindowsBStr, IsTheSystemBStr) {
  BSTR value = allocBStr(L"abc");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(bstrLength(value), 3u);
  EXPECT_EQ(SysStringLen(value), 3u);
  EXPECT_EQ(SysStringByteLen(value), 6u);  // the system prefix counts bytes
  EXPECT_EQ(value[3], L'\0');
  SysFreeString(value);  // a host frees it with the system function

  BSTR zeros = allocBStrLen(nullptr, 3);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(zeros[0], L'\0');
  EXPECT_EQ(zeros[2], L'\0');
  EXPECT_EQ(bstrLength(zeros), 3u);
  freeBStr(zeros);

  EXPECT_EQ(allocBStr(nullptr), nullptr);
  EXPECT_EQ(bstrLength(nullptr), 0u);
  EXPECT_EQ(allocBStrLen(L"x", 0x3FFFFFFFu), nullptr);
  EXPECT_EQ(allocBStrLen(L"x", 0xFFFFFFFFu), nullptr);
  freeBStr(nullptr);
}

TEST(WindowsBStr, OwnerTakesOverAttachedStringsAndCopiesOthers) {
  BSTR system = SysAllocString(L"attached");
  {
    CqvBStr owner(system, true);
    EXPECT_EQ(owner.get(), system);
    CqvBStr copy(owner);
    EXPECT_NE(copy.get(), system);
    EXPECT_EQ(std::wstring(copy.get()), L"attached");
    EXPECT_EQ(copy.length(), 8u);
    copy = copy;
    EXPECT_EQ(copy.length(), 8u);
  }
  CqvBStr out;
  *&out = SysAllocString(L"from a call");
  EXPECT_EQ(out.length(), 11u);
  BSTR detached = out.detach();
  EXPECT_EQ(out.get(), nullptr);
  SysFreeString(detached);
}

}  // namespace
