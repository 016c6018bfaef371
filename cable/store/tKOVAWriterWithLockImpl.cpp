#include "cable/store/tKOVAWriterWithLockImpl.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <vector>

#include "cable/store/cable_names.h"
#include "cable/store/storage_library.h"
#include "cable/store/store_errors.h"

namespace nQVCKOVA100 {
namespace {

constexpr long kLockPollNanoseconds = 10 * 1000 * 1000;  // 10 ms
const wchar_t kNewCableBase[] = L"KOVACable";
constexpr unsigned kUniqueNameCandidates = 65535;  // numbers 0 to 65534

// Sleeps 10 ms; a sleep that a signal interrupts goes on for the remaining time.
void sleepBetweenLockAttempts() {
  timespec request{0, kLockPollNanoseconds};
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

// Frees a text of the storage when it goes out of scope.
class tStorageText {
 public:
  ~tStorageText() {
    if (text_ != nullptr) freeStorageText(text_);
  }
  wchar_t** out() { return &text_; }
  const wchar_t* get() const { return text_; }

 private:
  wchar_t* text_ = nullptr;
};

}  // namespace

// ---- naming rules ----------------------------------------------------------------------
// Defined here rather than with the character rules so that their failures name
// the lock object's source file, as every failure of its operations does.

void checkNameRules(const std::wstring& name) {
  if (name.empty()) KOVA_RAISE(kKOVAErrorInvalidName);
  for (wchar_t c : name) {
    if (isForbiddenNameCharacter(c)) KOVA_RAISE(kKOVAErrorInvalidName);
  }
  if (name.front() == L'_') KOVA_RAISE(kKOVAErrorInvalidName);
}

// A candidate is the base and a number; a listed name equals it ignoring case
// exactly when the name starts with the base ignoring case and the rest is that
// number's digits (digits have no other case). So the taken numbers are collected
// once instead of comparing every candidate with every name.
std::wstring makeUniqueName(const std::wstring& base, const std::vector<std::wstring>& names) {
  std::vector<bool> taken(kUniqueNameCandidates, false);
  for (const std::wstring& name : names) {
    if (name.size() <= base.size() || name.size() > base.size() + 5) continue;
    const wchar_t* rest = name.data() + base.size();
    // The head is compared as a text of its own: the Windows comparison reads
    // NUL-terminated texts, not ranges.
    if (!namesEqualNoCase(name.substr(0, base.size()), base)) continue;
    size_t digits = name.size() - base.size();
    if (rest[0] == L'0' && digits > 1) continue;  // numbers have no leading zeros
    // Only digits are counted; the first other code unit ends the count and the
    // name takes no number. (wchar_t is signed: a unit far below '0' minus '0'
    // would overflow.)
    unsigned number = 0;
    size_t i = 0;
    for (; i < digits && rest[i] >= L'0' && rest[i] <= L'9'; ++i) {
      number = number * 10 + static_cast<unsigned>(rest[i] - L'0');
    }
    if (i == digits && number < kUniqueNameCandidates) taken[number] = true;
  }
  for (unsigned n = 0; n < kUniqueNameCandidates; ++n) {
    if (taken[n]) continue;
    wchar_t number[8];
    std::swprintf(number, sizeof(number) / sizeof(number[0]), L"%u", n);
    return base + number;
  }
  KOVA_RAISE_INTERNAL(kErrorUnexpected);
}

bool isEqualKOVAGuid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

tKOVAWriterWithLockImpl::tKOVAWriterWithLockImpl(IyxsStorage* storage, int mode) : storage_(storage), mode_(mode) {
  takeLock();
}

tKOVAWriterWithLockImpl::~tKOVAWriterWithLockImpl() {
  if (mode_ != kLockModeWriter) return;
  tComRef<IyxsStorageLock> lock;
  if (storage_->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())) >= 0 &&
      lock.get() != nullptr) {
    lock->Unlock();
  }
}

#ifdef _WIN32
void* tKOVAWriterWithLockImpl::destroy(unsigned flags) {
  this->~tKOVAWriterWithLockImpl();
  if ((flags & 1u) != 0) ::operator delete(this);
  return this;
}
#endif

void tKOVAWriterWithLockImpl::takeLock() {
  if (mode_ == kLockModeNone) return;
  tComRef<IyxsStorageLock> lock;
  HRESULT hr = storage_->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out()));
  if (hr == E_NOINTERFACE) KOVA_RAISE_INTERNAL(kKOVAErrorNoLockInterface);
  if (hr < 0 || lock.get() == nullptr) KOVA_RAISE_INTERNAL(kKOVAErrorLockFailed);
  int32_t acquired = 0;
  hr = lock->TryLock(&acquired);
  while (hr >= 0 && acquired == 0) {
    sleepBetweenLockAttempts();
    hr = lock->TryLock(&acquired);
  }
  if (hr < 0) KOVA_RAISE_INTERNAL(kKOVAErrorLockFailed);
  if (mode_ == kLockModeReader && lock->Unlock() < 0) KOVA_RAISE_INTERNAL(kKOVAErrorUnlock);
}

// ---- storage access ------------------------------------------------------------------

void tKOVAWriterWithLockImpl::checkCable(const GUID& cable) {
  tComRef<IyxsObject> object;
  if (storage_->GetObject(cable, object.out()) < 0 || object.get() == nullptr) KOVA_RAISE(kKOVAErrorNotCable);
  tComRef<IyxsClass> classObject;
  if (object->GetClassObject(classObject.out()) < 0 || classObject.get() == nullptr) KOVA_RAISE(kKOVAErrorNotCable);
  GUID classId{};
  if (classObject->GetID(&classId) < 0) KOVA_RAISE(kKOVAErrorNotCable);
  if (!isEqualKOVAGuid(classId, kCableClassId)) KOVA_RAISE(kKOVAErrorNotCable);
}

void tKOVAWriterWithLockImpl::getCableObject(const GUID& cable, tComRef<IyxsObject>& object) {
  if (storage_->GetObject(cable, object.out()) < 0 || object.get() == nullptr) KOVA_RAISE(kKOVAErrorNotCable);
}

std::wstring tKOVAWriterWithLockImpl::readName(const GUID& cable) {
  checkCable(cable);
  tComRef<IyxsObject> object;
  getCableObject(cable, object);
  tStorageText text;
  if (object->GetString(kCableNameMember, text.out()) < 0) KOVA_RAISE_INTERNAL(kKOVAErrorRead);
  return text.get() != nullptr ? std::wstring(text.get()) : std::wstring();
}

std::vector<GUID> tKOVAWriterWithLockImpl::listIds() {
  tComRef<IUnknown> handle;
  if (storage_->OpenClass(kCableClassId, 1, 0, handle.out()) < 0) KOVA_RAISE_INTERNAL(kKOVAErrorEnumerate);
  tComRef<IyxsEnumObjectIds> enumerator;
  if (storage_->EnumObjects(handle.get(), enumerator.out()) < 0 || enumerator.get() == nullptr) {
    KOVA_RAISE_INTERNAL(kKOVAErrorEnumerate);
  }
  std::vector<GUID> ids;
  for (;;) {
    GUID id{};
    uint32_t fetched = 0;
    if (enumerator->Next(1, &id, &fetched) < 0) KOVA_RAISE_INTERNAL(kKOVAErrorEnumerate);
    if (fetched == 0) break;
    ids.push_back(id);
  }
  return ids;
}

std::vector<std::pair<GUID, std::wstring>> tKOVAWriterWithLockImpl::listNamed() {
  std::vector<std::pair<GUID, std::wstring>> named;
  for (const GUID& id : listIds()) named.emplace_back(id, readName(id));
  return named;
}

void tKOVAWriterWithLockImpl::validateAndSetName(const GUID& cable, const std::wstring& name) {
  checkNameRules(name);
  std::wstring current = readName(cable);
  if (!namesEqualNoCase(name, current)) {
    for (const auto& entry : listNamed()) {
      if (namesEqualNoCase(entry.second, name)) KOVA_RAISE(kKOVAErrorNameInUse);
    }
  }
  tComRef<IyxsObject> object;
  getCableObject(cable, object);
  if (object->SetString(kCableNameMember, name.c_str()) < 0) KOVA_RAISE_INTERNAL(kKOVAErrorWrite);
}

// ---- reader operations -----------------------------------------------------------------

uint32_t tKOVAWriterWithLockImpl::getLineReservation(const GUID& cable, tStatus& status) {
  if (status.code < 0) return 0;
  uint32_t result = 0;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    checkCable(cable);
    tComRef<IyxsObject> object;
    getCableObject(cable, object);
    uint32_t value = 0;
    if (object->GetU32(kLineReservationMember, &value) < 0) KOVA_RAISE_INTERNAL(kKOVAErrorRead);
    result = value;
  });
  return result;
}

bool tKOVAWriterWithLockImpl::getCableName(const GUID& cable, wchar_t* buffer, size_t* length, tStatus& status) {
  if (status.code < 0) return true;
  bool result = true;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (length == nullptr) KOVA_RAISE(kErrorInvalidArgument);
    std::wstring name = readName(cable);
    size_t needed = name.size() + 1;
    if (*length >= needed) {
      if (buffer == nullptr) KOVA_RAISE(kErrorInvalidArgument);
      std::wmemcpy(buffer, name.c_str(), needed);
    }
    result = *length >= needed;
    *length = needed;
  });
  return result;
}

bool tKOVAWriterWithLockImpl::listCables(GUID* buffer, size_t* count, tStatus& status) {
  if (status.code < 0) return true;
  bool result = true;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (count == nullptr) KOVA_RAISE(kErrorInvalidArgument);
    std::vector<GUID> ids = listIds();
    bool fits = *count >= ids.size();
    if (fits && !ids.empty()) {
      if (buffer == nullptr) KOVA_RAISE(kErrorInvalidArgument);
      std::memcpy(buffer, ids.data(), ids.size() * sizeof(GUID));
    }
    result = fits;
    *count = ids.size();
  });
  return result;
}

bool tKOVAWriterWithLockImpl::findCableByName(const wchar_t* name, GUID* cable, tStatus& status) {
  if (status.code < 0) return false;
  bool result = false;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (name == nullptr || cable == nullptr) KOVA_RAISE(kErrorInvalidArgument);
    std::wstring wanted(name);
    // Every name is read first (nothing is cached), so a cable whose name cannot
    // be read fails the search wherever it stands in the list.
    for (const auto& entry : listNamed()) {
      if (namesEqualNoCase(entry.second, wanted)) {
        *cable = entry.first;
        result = true;
        return;
      }
    }
  });
  return result;
}

// ---- writer operations -----------------------------------------------------------------

void tKOVAWriterWithLockImpl::commit(tStatus& status) {
  if (status.code < 0) return;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (storage_->Commit(0, 0) < 0) KOVA_RAISE_INTERNAL(kKOVAErrorCommit);
  });
}

void tKOVAWriterWithLockImpl::revert(tStatus& status) {
  if (status.code < 0) return;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (storage_->Revert() < 0) KOVA_RAISE_INTERNAL(kKOVAErrorRevert);
  });
}

void tKOVAWriterWithLockImpl::createCable(GUID* cable, tStatus& status) {
  if (status.code < 0) return;
  bool created = false;
  std::wstring name;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (cable == nullptr) KOVA_RAISE(kErrorInvalidArgument);
    std::vector<std::wstring> names;
    for (auto& entry : listNamed()) names.push_back(std::move(entry.second));
    name = makeUniqueName(kNewCableBase, names);
    tComRef<IyxsObject> object;
    if (storage_->CreateObject(kCableClassId, 1, object.out()) < 0 || object.get() == nullptr) {
      KOVA_RAISE_INTERNAL(kKOVAErrorCreate);
    }
    // The object exists (pending) from here on; it is removed again when naming it
    // fails (below). Without its ID it cannot be named or removed.
    GUID id{};
    HRESULT hr = object->GetID(&id);
    if (hr < 0) KOVA_RAISE_INTERNAL(kKOVAErrorCreate);
    *cable = id;
    created = true;
  });
  if (!created) return;
  setCableName(*cable, name.c_str(), status);
  if (status.code < 0) storage_->RemoveObject(*cable, nullptr);
}

void tKOVAWriterWithLockImpl::deleteCable(const GUID& cable, tStatus& status) {
  if (status.code < 0) return;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    checkCable(cable);
    if (storage_->RemoveObject(cable, nullptr) < 0) KOVA_RAISE(kKOVAErrorNotCable);
  });
}

void tKOVAWriterWithLockImpl::setLineReservation(const GUID& cable, uint32_t mask, tStatus& status) {
  if (status.code < 0) return;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    checkCable(cable);
    tComRef<IyxsObject> object;
    getCableObject(cable, object);
    if (object->SetU32(kLineReservationMember, mask) < 0) KOVA_RAISE_INTERNAL(kKOVAErrorWrite);
  });
}

void tKOVAWriterWithLockImpl::setCableName(const GUID& cable, const wchar_t* name, tStatus& status) {
  if (status.code < 0) return;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (name == nullptr) KOVA_RAISE(kErrorInvalidArgument);
    checkCable(cable);
    std::wstring trimmed(name);
    tStatus trimStatus;
    trimName(trimmed, trimStatus);
    throwIfStatusError(trimStatus);
    validateAndSetName(cable, trimmed);
  });
}

bool tKOVAWriterWithLockImpl::renameResolvingConflict(const GUID& cable, const wchar_t* newName,
                                                      std::wstring& otherName, tStatus& status) {
  if (status.code < 0) return false;
  bool result = false;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (newName == nullptr) KOVA_RAISE(kErrorInvalidArgument);
    checkCable(cable);
    std::wstring wanted(newName);
    std::vector<std::pair<GUID, std::wstring>> named = listNamed();
    for (const auto& entry : named) {
      if (!namesEqualNoCase(entry.second, wanted)) continue;
      // The target itself holding the name (a change of case only) needs no room
      // made: it is renamed in place below.
      if (!isEqualKOVAGuid(entry.first, cable)) {
        std::vector<std::wstring> names;
        for (const auto& n : named) names.push_back(n.second);
        otherName = makeUniqueName(wanted + L"_", names);
        validateAndSetName(entry.first, otherName);
        result = true;
      }
      break;
    }
    validateAndSetName(cable, wanted);
  });
  return result;
}

}  // namespace nQVCKOVA100
