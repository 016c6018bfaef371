// COM emulation: reference-counted objects with static interface maps.
//
// A class T that implements interfaces derives from them and (virtually) from
// CQVComObjectRootEx<CQVComMultiThreadModelNoCS>, declares its map with the
// QV_BEGIN_COM_MAP / QV_END_COM_MAP macros, and is instantiated as
// CQVComObject<T> (or, for aggregation, CQVComPolyObject<T>):
//
//   class Thing : public CQVComObjectRootEx<CQVComMultiThreadModelNoCS>, public IThing {
//    public:
//     QV_BEGIN_COM_MAP(Thing)
//       QV_COM_INTERFACE_ENTRY_IID(IID_IThing, IThing)
//     QV_END_COM_MAP()
//     ...
//   };
//
// Reference counts of every object change under the library's one CQVMutex (on
// Windows: with the system's interlocked operations); an object deletes itself
// after that mutex is released. Misuse (a Release on a dead
// object, an AddRef past 0xFFFFFFFF, a malformed map, NULL object or out pointers)
// is a programming error that ends the process with abort(); nothing is reported
// through HRESULT for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "support/com/com_base.h"

// Reference counts change by one atomically: with the system's interlocked
// operations on Windows. Both return the new value.
inline std::int32_t qvComIncrement(std::atomic<std::int32_t>* count) noexcept {
#ifdef _WIN32
  static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(LONG) &&
                std::atomic<std::int32_t>::is_always_lock_free);
  return InterlockedIncrement(reinterpret_cast<volatile LONG*>(count));
#else
  return count->fetch_add(1) + 1;
#endif
}
inline std::int32_t qvComDecrement(std::atomic<std::int32_t>* count) noexcept {
#ifdef _WIN32
  return InterlockedDecrement(reinterpret_cast<volatile LONG*>(count));
#else
  return count->fetch_sub(1) - 1;
#endif
}
// Adds one to `count` only while it is above 0: an object whose last reference is
// gone (its destruction may be under way) is never brought back. True when one
// was added.
inline bool qvComIncrementIfAlive(std::atomic<std::int32_t>* count) noexcept {
#ifdef _WIN32
  volatile LONG* value = reinterpret_cast<volatile LONG*>(count);
  LONG seen = *value;
  while (seen > 0) {
    LONG before = InterlockedCompareExchange(value, seen + 1, seen);
    if (before == seen) return true;
    seen = before;
  }
  return false;
#else
  std::int32_t seen = count->load();
  while (seen > 0) {
    if (count->compare_exchange_weak(seen, seen + 1)) return true;
  }
  return false;
#endif
}

// A function row of an interface map: (object, requested id, out pointer, the
// row's value) -> HRESULT. `object` points at the map's class.
using CQVComMapFunction = HRESULT (*)(void* object, REFIID iid, void** out, std::uintptr_t value);

// One row of an interface map. `entry` is 0 on the end row, 1 on an offset row
// (`value` is the byte offset of the interface's pointer inside the object), else a
// CQVComMapFunction. The first row must be an offset row; its interface also
// serves as the object's IUnknown.
struct CQVComInterfaceEntry {
  const IID* iid;
  std::uintptr_t value;
  std::uintptr_t entry;
};

inline constexpr std::uintptr_t kQVComEndEntry = 0;
inline constexpr std::uintptr_t kQVComOffsetEntry = 1;

// The root of COM-style classes: the query algorithm over an interface map.
class CQVComObjectRootBase {
 public:
  // Answers `iid` from `map` for `object` (a pointer to the map's class):
  // IUnknown is the first row's interface; other ids are looked up row by row.
  // An offset row that matches answers with a reference added; a function row
  // (matching id, or no id) is called: S_OK ends the walk, a failure of a row with
  // an id is returned, any other result continues. No match: E_NOINTERFACE with
  // *out NULL. Aborts on a NULL object or out pointer, on a map whose first row is
  // not an offset row, and on an offset row without an id.
  static HRESULT internalQueryInterface(void* object, const CQVComInterfaceEntry* map, REFIID iid,
                                        void** out);

  // True for the IUnknown id, also when its third 32-bit word reads 0x0000C000
  // instead of 0x000000C0.
  static bool isIUnknownId(REFIID iid) noexcept;
};

// The threading model of every COM-emulation object here: no lock of its own
// (counts change under the library's CQVMutex).
struct CQVComMultiThreadModelNoCS {};

// Holds the reference count (signed 32-bit, starting at 0). Derive from it
// virtually so that every interface pointer of an object reaches the one count.
template <class ThreadModel>
class CQVComObjectRootEx : public CQVComObjectRootBase {
 public:
  CQVComObjectRootEx() noexcept = default;
  CQVComObjectRootEx(const CQVComObjectRootEx&) = delete;
  CQVComObjectRootEx& operator=(const CQVComObjectRootEx&) = delete;

  // Change the count by one under the library's CQVMutex; return the new value.
  static std::int32_t internalAddRef(std::atomic<std::int32_t>* count) noexcept;
  static std::int32_t internalRelease(std::atomic<std::int32_t>* count) noexcept;

  // The current count (for checks; it may change at once on other threads).
  std::int32_t referenceCount() const noexcept { return m_count.load(std::memory_order_relaxed); }

 protected:
  ~CQVComObjectRootEx() = default;

  // Read without the mutex only for the misuse checks; changed under it.
  std::atomic<std::int32_t> m_count{0};

  template <class T>
  friend class CQVComObject;
};

extern template class CQVComObjectRootEx<CQVComMultiThreadModelNoCS>;

// Byte offset of the `Interface` subobject inside `Class`.
template <class Interface, class Class>
std::uintptr_t qvComOffsetOf() noexcept {
  // A properly aligned stand-in address; only the pointer adjustment is used.
  alignas(Class) static unsigned char storage[sizeof(Class)];
  Class* object = reinterpret_cast<Class*>(storage);
  return reinterpret_cast<std::uintptr_t>(static_cast<Interface*>(object)) -
         reinterpret_cast<std::uintptr_t>(object);
}

// Function row that walks the interface map of `Base`, a base class of `Derived`.
template <class Derived, class Base>
HRESULT qvComChainToBase(void* object, REFIID iid, void** out, std::uintptr_t /*value*/) {
  Base* base = static_cast<Base*>(static_cast<Derived*>(object));
  return CQVComObjectRootBase::internalQueryInterface(base, Base::getEntries(), iid, out);
}

// The entry value of a function row.
inline std::uintptr_t qvComFunctionEntry(CQVComMapFunction function) noexcept {
  return reinterpret_cast<std::uintptr_t>(function);
}

// Interface map macros. The map is built on first use and lives as long as the
// library.
#define QV_BEGIN_COM_MAP(Class)                              \
  using QvComMapClass = Class;                               \
  static const CQVComInterfaceEntry* getEntries() noexcept { \
    static const CQVComInterfaceEntry entries[] = {
// An offset row: `iid` (an IID object) answered by the `Interface` base.
#define QV_COM_INTERFACE_ENTRY_IID(iid, Interface) \
  {&(iid), qvComOffsetOf<Interface, QvComMapClass>(), kQVComOffsetEntry},
// A function row for `iid` (an IID object), or without id (for every id:
// QV_COM_INTERFACE_ENTRY_FUNC_BLIND).
#define QV_COM_INTERFACE_ENTRY_FUNC(iid, value, function) \
  {&(iid), static_cast<std::uintptr_t>(value), qvComFunctionEntry(function)},
#define QV_COM_INTERFACE_ENTRY_FUNC_BLIND(value, function) \
  {nullptr, static_cast<std::uintptr_t>(value), qvComFunctionEntry(function)},
// A function row without id that continues with the map of the base class `Base`.
#define QV_COM_INTERFACE_ENTRY_CHAIN(Base) \
  {nullptr, 0, qvComFunctionEntry(&qvComChainToBase<QvComMapClass, Base>)},
#define QV_END_COM_MAP()         \
  { nullptr, 0, kQVComEndEntry } \
  }                              \
  ;                              \
  return entries;                \
  }

// The concrete object around a class T that declares its interface map: adds the
// IUnknown operations. The last Release deletes it.
template <class T>
class CQVComObject final : public T {
 public:
  template <class... Args>
  explicit CQVComObject(Args&&... args) : T(std::forward<Args>(args)...) {}
  virtual ~CQVComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    const CQVComInterfaceEntry* map = T::getEntries();
    if (map[0].entry != kQVComOffsetEntry) {
      std::abort();
    }
    return CQVComObjectRootBase::internalQueryInterface(static_cast<T*>(this), map, iid, out);
  }

  ULONG STDMETHODCALLTYPE AddRef() override {
    if (static_cast<std::uint32_t>(this->m_count.load(std::memory_order_relaxed)) == 0xFFFFFFFFu) {
      std::abort();
    }
    return static_cast<ULONG>(T::internalAddRef(&this->m_count));
  }

  ULONG STDMETHODCALLTYPE Release() override {
    if (this->m_count.load(std::memory_order_relaxed) <= 0) {
      std::abort();
    }
    std::int32_t count = T::internalRelease(&this->m_count);
    if (count == 0) {
      delete this;
      return 0;
    }
    return static_cast<ULONG>(count);
  }

  // Creates an object with count 0 in *out (the creator takes the first reference
  // with AddRef). E_OUTOFMEMORY with *out NULL when it cannot be allocated; an
  // exception from T's constructor propagates. A NULL `out` aborts.
  template <class... Args>
  static HRESULT CreateInstance(CQVComObject<T>** out, Args&&... args) {
    if (out == nullptr) {
      std::abort();
    }
    *out = nullptr;
    void* memory = ::operator new(sizeof(CQVComObject<T>), std::nothrow);
    if (memory == nullptr) {
      return E_OUTOFMEMORY;
    }
    CQVComObject<T>* object = nullptr;
    try {
      object = new (memory) CQVComObject<T>(std::forward<Args>(args)...);
    } catch (...) {
      ::operator delete(memory);
      throw;
    }
    if (object->m_count.load(std::memory_order_relaxed) != 0) {
      std::abort();
    }
    *out = object;
    return S_OK;
  }
};

// T inside a CQVComPolyObject: its IUnknown delegates to the outer object (the
// aggregating object, or the poly object itself when there is none).
template <class T>
class CQVComContainedObject : public T {
 public:
  explicit CQVComContainedObject(IUnknown* outer) : m_outer(outer) {}

  // Asks the outer object first; when that fails and the outer object is not
  // this object itself, T's own map answers, so a contained object answers its
  // own interfaces even when the aggregating object does not forward them.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    HRESULT hr = m_outer->QueryInterface(iid, out);
    if (FAILED(hr) && m_outer != identity()) {
      hr = CQVComObjectRootBase::internalQueryInterface(static_cast<T*>(this), T::getEntries(), iid,
                                                        out);
    }
    return hr;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_outer->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_outer->Release(); }

  IUnknown* outerUnknown() const noexcept { return m_outer; }

 private:
  // The first interface of T's map, which stands for T's IUnknown.
  IUnknown* identity() noexcept {
    return reinterpret_cast<IUnknown*>(reinterpret_cast<unsigned char*>(static_cast<T*>(this)) +
                                       T::getEntries()[0].value);
  }

  IUnknown* m_outer;
};

// An aggregatable object around T: its own non-delegating IUnknown and count
// (starting at 0), then T as a CQVComContainedObject.
template <class T>
class CQVComPolyObject final : public IUnknown {
 public:
  explicit CQVComPolyObject(IUnknown* outer) : m_contained(outer != nullptr ? outer : this) {}
  virtual ~CQVComPolyObject() = default;
  CQVComPolyObject(const CQVComPolyObject&) = delete;
  CQVComPolyObject& operator=(const CQVComPolyObject&) = delete;

  // IUnknown answers this poly object; every other id comes from T's map on the
  // contained object. E_POINTER for a NULL `out`.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    if (CQVComObjectRootBase::isIUnknownId(iid)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return CQVComObjectRootBase::internalQueryInterface(static_cast<T*>(&m_contained),
                                                        T::getEntries(), iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(qvComIncrement(&m_count)); }
  // A reference added only while the count is above 0 (see qvComIncrementIfAlive);
  // true when one was added (give it back with Release).
  bool AddRefIfAlive() noexcept { return qvComIncrementIfAlive(&m_count); }
  ULONG STDMETHODCALLTYPE Release() override {
    std::int32_t count = qvComDecrement(&m_count);
    if (count == 0) {
      delete this;
    }
    return static_cast<ULONG>(count);
  }

  // Creates a poly object whose contained T uses `outer` (NULL: the poly object
  // itself) as its outer object; count 0. E_OUTOFMEMORY with *out NULL when it
  // cannot be allocated. A NULL `out` aborts.
  static HRESULT CreateInstance(IUnknown* outer, CQVComPolyObject<T>** out) {
    if (out == nullptr) {
      std::abort();
    }
    *out = nullptr;
    void* memory = ::operator new(sizeof(CQVComPolyObject<T>), std::nothrow);
    if (memory == nullptr) {
      return E_OUTOFMEMORY;
    }
    CQVComPolyObject<T>* object = nullptr;
    try {
      object = new (memory) CQVComPolyObject<T>(outer);
    } catch (...) {
      ::operator delete(memory);
      throw;
    }
    // One reference taken and given back: the count returns to 0, the object stays.
    qvComIncrement(&object->m_count);
    qvComDecrement(&object->m_count);
    *out = object;
    return S_OK;
  }

  CQVComContainedObject<T>& contained() noexcept { return m_contained; }
  std::int32_t referenceCount() const noexcept { return m_count.load(); }

 private:
  std::atomic<std::int32_t> m_count{0};
  CQVComContainedObject<T> m_contained;
};
