// The one lock object behind tKOVAReaderWithLock and tKOVAWriterWithLock: takes the
// storage lock according to its mode and reads and writes cable objects.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cable/store/kova_store.h"

namespace nQVCKOVA100 {

// Lock modes.
enum tKOVALockMode : int {
  kLockModeWriter = 1000,  // the storage lock is held from construction to destruction
  kLockModeReader = 1001,  // taken and given back during construction
  kLockModeNone = 1002,    // the caller supplied the storage and locks as needed
};

// GUID equality over Data1, Data2, Data3 and all eight bytes of Data4.
bool isEqualKOVAGuid(const GUID& a, const GUID& b);

// Owns one reference to a COM-style interface.
template <class T>
class tComRef {
 public:
  tComRef() = default;
  ~tComRef() { reset(); }
  tComRef(const tComRef&) = delete;
  tComRef& operator=(const tComRef&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

class tKOVAWriterWithLockImpl : public iKOVAWriterWithLock {
 public:
  // Takes the storage lock as `mode` says (waiting without a time-out). Throws the
  // store's failures (-229962 no lock interface, -229950 lock failed, -229963
  // release failed).
  tKOVAWriterWithLockImpl(IyxsStorage* storage, int mode);
  // In writer mode gives the storage lock back; neither commits nor reverts.
#ifdef _WIN32
  ~tKOVAWriterWithLockImpl();
  void* destroy(unsigned flags) override;
#else
  ~tKOVAWriterWithLockImpl() override;
#endif

  uint32_t getLineReservation(const GUID& cable, tStatus& status) override;
  bool getCableName(const GUID& cable, wchar_t* buffer, size_t* length, tStatus& status) override;
  bool listCables(GUID* buffer, size_t* count, tStatus& status) override;
  bool findCableByName(const wchar_t* name, GUID* cable, tStatus& status) override;
  void commit(tStatus& status) override;
  void revert(tStatus& status) override;
  void createCable(GUID* cable, tStatus& status) override;
  void deleteCable(const GUID& cable, tStatus& status) override;
  void setLineReservation(const GUID& cable, uint32_t mask, tStatus& status) override;
  void setCableName(const GUID& cable, const wchar_t* name, tStatus& status) override;

  // Renames `cable` to `newName` (not trimmed). When another cable already has the
  // name ignoring case, that cable is first renamed to newName + "_" + the first
  // free number, which is stored into `otherName`, and the result is true. When the
  // only cable holding the name is `cable` itself (a change of case), it is renamed
  // in place and the result is false. On failure the status is set and the result
  // reached so far is returned (`otherName` holds the name chosen for the other
  // cable as soon as it is chosen, even when giving it to that cable then fails).
  bool renameResolvingConflict(const GUID& cable, const wchar_t* newName, std::wstring& otherName,
                               tStatus& status);

  int lockMode() const { return mode_; }

 private:
  void takeLock();
  // Raises -229958 unless `cable` is an object of the cable class.
  void checkCable(const GUID& cable);
  void getCableObject(const GUID& cable, tComRef<IyxsObject>& object);
  std::wstring readName(const GUID& cable);
  std::vector<GUID> listIds();
  std::vector<std::pair<GUID, std::wstring>> listNamed();
  // Checks `name` by the naming rules and the uniqueness rule and writes it.
  void validateAndSetName(const GUID& cable, const std::wstring& name);

  IyxsStorage* storage_;
  int mode_;
};

}  // namespace nQVCKOVA100
