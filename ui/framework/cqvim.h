// The explorer's item record CQVIM: by it the host, the framework and the providers
// identify an item. It is the host's structure with its operations: deep copy,
// order, moniker text, filling from a storage object and the remote-name rule.
#pragma once

#include <cstdint>
#include <string>

#include "cable/store/yxs_storage.h"
#include "ui/framework/platform/yx_platform.h"

// Order of GUIDs: Data1, Data2, Data3 as unsigned numbers, then the eight bytes of
// Data4 as unsigned bytes.
bool guidLess(const GUID& a, const GUID& b) noexcept;

// {01FB7F2C-69E3-4DBC-B3DB-5BD35B8B6F76}: the class of every record filled from a
// storage object.
inline constexpr GUID kYxStorageRecordClass = {0x01FB7F2C, 0x69E3, 0x4DBC,
                                               {0xB3, 0xDB, 0x5B, 0xD3, 0x5B, 0x8B, 0x6F, 0x76}};

// True for the name of a remote target: false for a null or empty name and for a
// name that contains "127.0.0.1" but not "127.0.0.1::RT::" (the local system).
bool yxIsRemoteTargetName(const wchar_t* name) noexcept;

// The record size the host expects in cbSize (the size of its 32-bit layout).
inline constexpr std::uint32_t kYxQvimSize = 52;

// The item record. Owns its name (BSTR) and its array of further classes
// (CoTaskMem). Copies are deep; an empty name is kept as null.
class CQVIM {
 public:
  std::uint32_t cbSize;   // always kYxQvimSize
  BSTR name;              // target name of the item's system; null: the local system
  GUID identity;          // storage object id, or an identity of the provider's
  std::uint32_t value;    // 0 by default
  GUID itemClass;         // the item's class; GUID_NULL in an empty record
  GUID* classes;          // further classes, most specific first (may be null)
  std::uint32_t classCount;

  // cbSize set, every other field cleared.
  CQVIM() noexcept;
  // Deep copy; throws std::bad_alloc when it cannot be made.
  CQVIM(const CQVIM& other);
  CQVIM(CQVIM&& other) noexcept;
  CQVIM& operator=(const CQVIM& other);
  CQVIM& operator=(CQVIM&& other) noexcept;
  ~CQVIM();

  // Frees the name and the array; back to the constructed state.
  void Clear() noexcept;
  // Makes this record a deep copy of `other` (self-assignment leaves it as it is).
  // The copy is made first: on failure (E_OUTOFMEMORY, also for a class count
  // whose byte size overflows) this record is unchanged.
  HRESULT Assign(const CQVIM& other) noexcept;
  // Writes a deep copy of `from` into *out, which is taken as a fresh record
  // (what it held before is not freed, as for any COM out-parameter). E_POINTER for
  // a null out, E_OUTOFMEMORY (with *out an empty record) when the copy fails.
  static HRESULT CopyOut(const CQVIM& from, CQVIM* out) noexcept;
  // -1, 0, 1: class (guidLess), identity, name (null and empty equal and first;
  // otherwise by code unit, a shorter common prefix first), value (signed). The
  // further classes do not take part.
  static int Compare(const CQVIM& a, const CQVIM& b) noexcept;
  bool operator==(const CQVIM& other) const noexcept { return Compare(*this, other) == 0; }

  // "QVIM::52~~name~~{IDENTITY}~~value~~{CLASS}[~~{C}...]": parts other than the
  // size are empty when null or zero.
  std::wstring MonikerText() const;

  // Fills an empty record from a storage object: class kYxStorageRecordClass, the
  // object's id, its class chain (at most kYxMaxClassChain classes; a cycle ends
  // the walk), and, when the record has no name, the storage's target name by the
  // remote-name rule. S_OK without doing anything when the class is already set;
  // a failed call returns its HRESULT.
  static HRESULT FillFromObject(CQVIM& record, IyxsObject* object);
  // Replaces the record's name by a copy of `text` unless it is null, empty or a
  // local name (yxIsRemoteTargetName false). E_OUTOFMEMORY when the copy fails.
  static HRESULT SetRemoteName(const wchar_t* text, CQVIM& record);
};

inline constexpr int kYxMaxClassChain = 64;

// Order of records for ordered containers (CQVIM::Compare < 0).
struct CQVIMLess {
  bool operator()(const CQVIM& a, const CQVIM& b) const noexcept { return CQVIM::Compare(a, b) < 0; }
};

#if YX_WIN32_LAYOUT
static_assert(sizeof(CQVIM) == 52, "item record layout");
#endif
