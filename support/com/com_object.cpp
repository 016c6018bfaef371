/*
 * Answers interface queries and counts references for the COM-emulation objects.
 * internalQueryInterface takes IUnknown from the first row of an interface map, then walks the
 * later rows. Offset rows give back a pointer with a reference added, and function rows decide for
 * themselves. Reference counts change through the interlocked helpers on Windows, and under the
 * one process-wide CQVMutex elsewhere. The explicit instantiation at the end provides these
 * members for the single threading model.
 */
#include "support/com/com_object.h"

#include <cstring>

#ifndef _WIN32
#include "support/kfl/cqv_mutex.h"
#endif

namespace {

// Copies the GUID out as four 32-bit words in memory order, so nothing is read through a pointer
// of another type; index must be 0 to 3.
std::uint32_t word(REFIID iid, int index) noexcept {
  std::uint32_t words[4];
  std::memcpy(words, &iid, sizeof(words));
  return words[index];
}

// The interface pointer that an offset row answers, with a reference added.
HRESULT answerOffsetRow(void* object, const CQVComInterfaceEntry& row, void** out) {
  // row.value is a byte offset from the start of the object; with offset 8, the interface pointer
  // lies 8 bytes into the object.
  auto* unknown = reinterpret_cast<IUnknown*>(static_cast<unsigned char*>(object) + row.value);
  unknown->AddRef();
  *out = unknown;
  return S_OK;
}

}  // namespace

bool CQVComObjectRootBase::isIUnknownId(REFIID iid) noexcept {
  // The first two words must be zero and the fourth must equal IUnknown's before the third word is
  // looked at.
  if (word(iid, 0) != 0 || word(iid, 1) != 0 || word(iid, 3) != word(IID_IUnknown, 3)) {
    return false;
  }
  std::uint32_t third = word(iid, 2);
  return third == word(IID_IUnknown, 2) || third == 0x0000C000u;
}

HRESULT CQVComObjectRootBase::internalQueryInterface(void* object, const CQVComInterfaceEntry* map,
                                                     REFIID iid, void** out) {
  if (object == nullptr || out == nullptr || map == nullptr || map[0].entry != kQVComOffsetEntry) {
    std::abort();
  }
  *out = nullptr;
  // IUnknown is answered before the walk, always from the first row, so every interface of one
  // object gives the same identity pointer.
  if (isIUnknownId(iid)) {
    return answerOffsetRow(object, map[0], out);
  }
  for (const CQVComInterfaceEntry* row = map; row->entry != kQVComEndEntry; ++row) {
    // Rows without an id (blind and chain rows) match every requested id.
    if (row->iid != nullptr && !IsEqualGUID(*row->iid, iid)) {
      continue;
    }
    if (row->entry == kQVComOffsetEntry) {
      // An offset row must carry an id; without one the map counts as malformed.
      if (row->iid == nullptr) {
        std::abort();
      }
      return answerOffsetRow(object, *row, out);
    }
    auto function = reinterpret_cast<CQVComMapFunction>(row->entry);
    HRESULT hr = function(object, iid, out, row->value);
    if (hr == S_OK) {
      return S_OK;
    }
    // A failing row without an id, such as a chain to a base that lacks the interface, lets the
    // walk go on to later rows.
    if (row->iid != nullptr && FAILED(hr)) {
      return hr;
    }
  }
  return E_NOINTERFACE;
}

#ifdef _WIN32
// The system's interlocked operations; there is no process-wide mutex.
template <class ThreadModel>
std::int32_t CQVComObjectRootEx<ThreadModel>::internalAddRef(
    std::atomic<std::int32_t>* count) noexcept {
  return qvComIncrement(count);
}

template <class ThreadModel>
std::int32_t CQVComObjectRootEx<ThreadModel>::internalRelease(
    std::atomic<std::int32_t>* count) noexcept {
  return qvComDecrement(count);
}
#else
template <class ThreadModel>
std::int32_t CQVComObjectRootEx<ThreadModel>::internalAddRef(
    std::atomic<std::int32_t>* count) noexcept {
  // All objects share this one mutex, so relaxed ordering is enough; a count of 2 returns 3.
  CQVMutexLock lock(CQVMutex::instance());
  return count->fetch_add(1, std::memory_order_relaxed) + 1;
}

template <class ThreadModel>
std::int32_t CQVComObjectRootEx<ThreadModel>::internalRelease(
    std::atomic<std::int32_t>* count) noexcept {
  CQVMutexLock lock(CQVMutex::instance());
  // A count of 1 returns 0; CQVComObject::Release deletes the object only after this returns, so
  // the lock is already released.
  return count->fetch_sub(1, std::memory_order_relaxed) - 1;
}
#endif

// Matches the extern template declaration in the header, so these members are defined in this one
// place.
template class CQVComObjectRootEx<CQVComMultiThreadModelNoCS>;
