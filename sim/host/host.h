// A stand-in for the system-configuration host, for tests of experts: it loads an
// expert library by its export (or adopts an expert object), holds the expert's
// interfaces, and brings the host's own objects: a recording notification sink, a
// recording bag collector, an independent property bag, a thread probe, and helpers
// for the host's side of BSTRs and enumerators.
//
// Everything here is written from the host's side of the interfaces only; it shares
// no code with the expert library, so a test through it proves the expert's tables,
// reference counts and BSTR blocks as the host sees them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "cable/expert_framework/yxsys_interfaces.h"

namespace simhost {

// ---- BSTRs as the host handles them: a malloc'd block holding a 32-bit count of
// characters, the characters and a NUL; the BSTR points at the first character; NULL
// is the empty text.

BSTR allocBStr(const wchar_t* text);
void freeBStr(BSTR text) noexcept;
uint32_t bstrLength(BSTR text) noexcept;
// The text of `text` (NULL gives ""), which is then freed and set to NULL.
std::wstring takeBStr(BSTR& text);

bool sameGuid(const GUID& a, const GUID& b) noexcept;
std::wstring guidText(const GUID& guid);

// Calls method `slot` of the interface table of `itf` directly, as the host's
// compiler would: proves the position of a method independently of any declaration.
template <class R, class... A>
R callSlot(void* itf, int slot, A... args) {
  using Fn = R (*)(void*, A...);
  void** table = *static_cast<void***>(itf);
  return reinterpret_cast<Fn>(table[slot])(itf, args...);
}

// Drains a name enumerator with Next(1) until it answers S_FALSE; frees each BSTR.
// Does not release the enumerator.
std::vector<std::wstring> drainNames(IyxSysEnumStringList* names);
// Drains a tag enumerator with Next(1); does not release it.
std::vector<uint32_t> drainTags(IyxSysEnumPropertyTag* tags);

// The reference count an object reports after one AddRef and one Release.
uint32_t refCountOf(IUnknown* object);

// ---- The expert object, loaded or adopted.
class ExpertHost {
 public:
  // Opens `libraryPath` (RTLD_NOW | RTLD_LOCAL), looks up `exportName`, calls it and
  // adopts the object. Null with `error` filled on any failure.
  static std::unique_ptr<ExpertHost> load(const std::string& libraryPath, const char* exportName,
                                          std::string* error);
  // Adopts one reference of `object` and asks it for the seven expert interfaces.
  explicit ExpertHost(IUnknown* object);
  // Releases every interface the host holds, then closes the library when loaded.
  ~ExpertHost();
  ExpertHost(const ExpertHost&) = delete;
  ExpertHost& operator=(const ExpertHost&) = delete;

  // Null when the object does not answer the interface.
  IUnknown* unknown() const { return unknown_; }
  IyxSysExpertInfo* info() const { return info_; }
  IyxSysExpert* expert1() const { return expert1_; }
  IyxSysExpert2* expert2() const { return expert2_; }
  IyxSysExpert3* expert() const { return expert3_; }
  IyxSysExpertPlugPlay* plugPlay() const { return plugPlay_; }
  IyxSysExpertCreateDelete* createDelete() const { return createDelete_; }
  IyxSysExpertImportExport* importExport() const { return importExport_; }

  // The resource names of ListResourceNames, with its result in `hr` when given.
  std::vector<std::wstring> listNames(HRESULT* hr = nullptr);
  // Releases all interfaces now (the object is destroyed when they were the last
  // references); the destructor then only closes the library.
  void releaseAll();

 private:
  void* library_ = nullptr;
  IUnknown* unknown_ = nullptr;
  IyxSysExpertInfo* info_ = nullptr;
  IyxSysExpert* expert1_ = nullptr;
  IyxSysExpert2* expert2_ = nullptr;
  IyxSysExpert3* expert3_ = nullptr;
  IyxSysExpertPlugPlay* plugPlay_ = nullptr;
  IyxSysExpertCreateDelete* createDelete_ = nullptr;
  IyxSysExpertImportExport* importExport_ = nullptr;
};

// ---- Notification sink.

struct Delivery {
  int32_t kind;
  std::vector<std::wstring> names;  // in the enumerator's order
  std::string threadName;           // the delivering thread's name, as the system shows it
  IUnknown* expert;                 // the notifying expert object (not referenced)
};

// Records every notification. Can hold deliveries at a gate (to prove that the
// notifying call does not wait, and that a sink change waits for a running
// delivery), notices overlapping deliveries, and answers with a chosen HRESULT.
// Created with one reference.
class RecordingSink final : public IyxSysExpertNotificationSink {
 public:
  static RecordingSink* create();

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT OnResourcesChanged(IUnknown* expert, int32_t kind, IyxSysEnumStringList* names) override;

  std::vector<Delivery> deliveries() const;
  std::size_t count() const;
  // Waits until `predicate` holds for the deliveries so far, or the time is up.
  bool waitFor(const std::function<bool(const std::vector<Delivery>&)>& predicate,
               std::chrono::milliseconds timeout) const;
  bool waitForCount(std::size_t n, std::chrono::milliseconds timeout) const;

  // Deliveries arriving while the gate is closed wait in the sink until it opens.
  void closeGate();
  void openGate();
  // Waits until a delivery is held at the closed gate.
  bool waitUntilHeld(std::chrono::milliseconds timeout) const;

  // The HRESULT every delivery answers (S_OK at first).
  void setResult(HRESULT hr) { result_ = hr; }
  // True when a delivery began while another was still running.
  bool overlapped() const { return overlapped_; }
  // When set, each delivery also clones the enumerator and checks the clone reads
  // the same names; a mismatch is counted.
  void setCheckClones(bool on) { checkClones_ = on; }
  int cloneMismatches() const { return cloneMismatches_; }
  uint32_t references() const { return refs_; }

 private:
  RecordingSink() = default;
  ~RecordingSink() = default;

  std::atomic<uint32_t> refs_{1};
  std::atomic<HRESULT> result_{0};
  std::atomic<bool> inDelivery_{false};
  std::atomic<bool> overlapped_{false};
  std::atomic<bool> checkClones_{false};
  std::atomic<int> cloneMismatches_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Delivery> deliveries_;
  bool gateClosed_ = false;
  int held_ = 0;
};

// ---- Bag collector: keeps one reference to every bag it receives. Created with
// one reference.
class RecordingCollector final : public IyxSysPropertyBagCollector {
 public:
  static RecordingCollector* create();

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Reserved3() override;
  HRESULT Reserved4() override;
  HRESULT AddBag(IyxSysPropertyBag4* bag) override;

  // The bags received, in order (the collector keeps its references).
  std::vector<IyxSysPropertyBag4*> bags() const;
  void setResult(HRESULT hr) { result_ = hr; }

 private:
  RecordingCollector() = default;
  ~RecordingCollector();

  std::atomic<uint32_t> refs_{1};
  std::atomic<HRESULT> result_{0};
  mutable std::mutex mutex_;
  std::vector<IyxSysPropertyBag4*> bags_;
};

// ---- The host's own property bag: a minimal, independent implementation of the
// bag interfaces (one mutex, a map of typed values and a modified set). With
// `levels` below 4 it answers only the bag interfaces up to that level (1: only
// IyxSysPropertyBag), to stand for a bag the expert cannot use. Created with one
// reference.
class HostBag final : public IyxSysPropertyBag4 {
 public:
  static HostBag* create(int levels = 4);

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTags(IyxSysEnumPropertyTag** out) override;
  HRESULT HasProperty(uint32_t tag) override;
  HRESULT GetPropertyType(uint32_t tag, int32_t* type) override;
  HRESULT RemoveProperty(uint32_t tag) override;
  HRESULT Clear() override;
  HRESULT SetBool(uint32_t tag, int32_t value) override;
  HRESULT SetInt(uint32_t tag, int32_t value) override;
  HRESULT SetUnsigned(uint32_t tag, uint32_t value) override;
  HRESULT SetDouble(uint32_t tag, double value) override;
  HRESULT SetGuid(uint32_t tag, GUID value) override;
  HRESULT SetString(uint32_t tag, BSTR text) override;
  HRESULT Reserved14() override;
  HRESULT GetBool(uint32_t tag, int32_t* out) override;
  HRESULT GetInt(uint32_t tag, int32_t* out) override;
  HRESULT GetUnsigned(uint32_t tag, uint32_t* out) override;
  HRESULT GetDouble(uint32_t tag, double* out) override;
  HRESULT GetGuid(uint32_t tag, GUID* out) override;
  HRESULT GetString(uint32_t tag, BSTR* out) override;
  HRESULT GetLocalTime(uint32_t tag, yxSysLocalTime* out) override;
  HRESULT Copy(IyxSysPropertyBag4** out) override;
  HRESULT ClearModified() override;
  HRESULT GetModifiedTags(IyxSysEnumPropertyTag** out) override;
  HRESULT GetTimestamp(uint32_t tag, yxSysAttrTimestampUTC* out) override;
  HRESULT SetTimestamp(uint32_t tag, const yxSysAttrTimestampUTC* value) override;
  HRESULT Lock() override;
  HRESULT Unlock() override;  // E_FAIL when no Lock is outstanding
  HRESULT ClearModifiedTag(uint32_t tag, int32_t* anyLeft) override;
  HRESULT MarkModified(uint32_t tag) override;

 private:
  using Value = std::variant<bool, int32_t, uint32_t, double, GUID, std::wstring,
                             yxSysAttrTimestampUTC>;
  explicit HostBag(int levels) : levels_(levels) {}
  ~HostBag() = default;
  template <class T>
  HRESULT set(uint32_t tag, const T& value);
  template <class T>
  HRESULT get(uint32_t tag, T* out);

  std::atomic<uint32_t> refs_{1};
  const int levels_;
  std::recursive_mutex mutex_;
  std::map<uint32_t, Value> values_;
  std::set<uint32_t> modified_;
  int clientLocks_ = 0;  // Locks not yet matched by an Unlock; guarded by mutex_
};

// ---- Threads of this process by the names the system shows (15 characters).
struct ThreadProbe {
  static std::vector<std::string> names();
  static int count(const std::string& name);
  // Waits until exactly `n` threads carry `name`.
  static bool waitForCount(const std::string& name, int n, std::chrono::milliseconds timeout);
  // The calling thread's name as the system shows it.
  static std::string currentName();
};

}  // namespace simhost
