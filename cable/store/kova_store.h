// The cable store (libqvckovau): cable sessions over the configuration storage, and
// the locked reader and writer through which every cable is read and written.
//
// A cable is a storage object of the cable record class, identified by its object
// ID (a GUID), with a name and a 32-bit line-reservation mask whose bits 0 to 7
// reserve the eight reservable trigger lines.
//
// Status convention: every operation takes a tStatus last. The operations of the
// reader and writer return at once when the status already holds an error; the
// session constructors too, but the reader and writer constructors take their lock
// even then. Codes the caller sees as themselves: -229958 (not a cable, or no such
// object), -229953 (invalid name), -229952 (name in use), -52010 (storage not
// opened), -52005 (a NULL pointer argument), -52000 (out of memory); every other
// failure inside the store reaches the caller as -52003 with the component
// "qvckovau" and the source file and line of the failing check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cable/store/yxs_storage.h"
#include "support/core/export.h"
#include "support/core/status.h"

namespace nQVCKOVA100 {

using nQVOSTRAS100::tStatus;

// The cable record class {534F42D1-D94C-394B-2203-BE3A94D12CC9} and its members.
inline constexpr GUID kCableClassId = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
constexpr uint32_t kCableNameMember = 0xB8C0001E;
constexpr uint32_t kLineReservationMember = 0x58C0001F;

// Codes of the cable store.
enum : intptr_t {
  kKOVAErrorLockFailed = -229950,
  kKOVAErrorNotOpen = -229951,
  kKOVAErrorNameInUse = -229952,
  kKOVAErrorInvalidName = -229953,
  kKOVAErrorCommit = -229954,
  kKOVAErrorRevert = -229955,
  kKOVAErrorCreate = -229956,
  kKOVAErrorNotCable = -229958,
  kKOVAErrorWrite = -229959,
  kKOVAErrorRead = -229960,
  kKOVAErrorEnumerate = -229961,
  kKOVAErrorNoLockInterface = -229962,
  kKOVAErrorUnlock = -229963,
};

// Read access to the cables of a storage. Slots (64-bit Linux): 0/1 destructor,
// 2 getLineReservation, 3 getCableName, 4 listCables, 5 findCableByName. The
// Windows build has one destructor slot, so every later slot there is one lower:
// the compiler here gives a virtual destructor two slots, so slot 0 is destroy()
// and the destructor is not virtual (lock objects are destroyed through
// destroyLockObject).
class iKOVAReaderWithLock {
 public:
#ifdef _WIN32
  // Slot 0: runs the lock object's destructor and, when bit 0 of `flags` is set,
  // frees it. Returns its address.
  virtual void* destroy(unsigned flags) = 0;
#else
  virtual ~iKOVAReaderWithLock() = default;
#endif

  // The cable's stored line-reservation mask (all 32 bits); 0 on failure.
  virtual uint32_t getLineReservation(const GUID& cable, tStatus& status) = 0;

  // Copies the cable's name and its NUL into `buffer` when *length (characters,
  // with the NUL) is enough, and returns true; otherwise copies nothing and returns
  // false. Stores the needed length into *length in both cases, so a caller can ask
  // with *length 0. On failure returns true and writes nothing.
  virtual bool getCableName(const GUID& cable, wchar_t* buffer, size_t* length, tStatus& status) = 0;

  // Copies the IDs of all cables, in storage order, when *count is enough and
  // returns true; otherwise copies nothing and returns false. Stores the number of
  // cables into *count in both cases. On failure returns true and writes nothing.
  virtual bool listCables(GUID* buffer, size_t* count, tStatus& status) = 0;

  // Finds the first cable whose name equals `name` ignoring case (not trimmed):
  // writes its ID and returns true. No match: false, status untouched.
  virtual bool findCableByName(const wchar_t* name, GUID* cable, tStatus& status) = 0;

#ifdef _WIN32
 protected:
  ~iKOVAReaderWithLock() = default;
#endif
};

// Destroys and frees a lock object made with new (NULL allowed).
inline void destroyLockObject(iKOVAReaderWithLock* object) {
#ifdef _WIN32
  if (object != nullptr) object->destroy(1);
#else
  delete object;
#endif
}

// Read and write access. Writes are pending in the storage until commit. Slots
// continue: 6 commit, 7 revert, 8 createCable, 9 deleteCable, 10
// setLineReservation, 11 setCableName (on Windows 5 to 10).
class iKOVAWriterWithLock : public iKOVAReaderWithLock {
 public:
  virtual void commit(tStatus& status) = 0;
  virtual void revert(tStatus& status) = 0;
  // Creates a cable named "KOVACable" and the first free number and stores its ID.
  // When naming it fails the new object is removed again (*cable keeps its ID).
  virtual void createCable(GUID* cable, tStatus& status) = 0;
  virtual void deleteCable(const GUID& cable, tStatus& status) = 0;
  // Writes all 32 bits of `mask`.
  virtual void setLineReservation(const GUID& cable, uint32_t mask, tStatus& status) = 0;
  // Trims leading and trailing white space, checks the naming rules (-229953) and
  // that no other cable has the name ignoring case (-229952), and writes it.
  virtual void setCableName(const GUID& cable, const wchar_t* name, tStatus& status) = 0;
};

struct tKOVASessionRecord;

// A session on one configuration storage.
class tKOVASession {
 public:
  // Opens the storage of the target named by `path` ("" is the local
  // configuration). On failure the session stays not open and `status` holds the
  // error (-52010 when the storage library could not be loaded or the storage could
  // not be opened). Does nothing when `status` already holds an error.
  QV_EXPORT tKOVASession(const wchar_t* path, tStatus& status);
  // Adopts a storage that the caller owns and locks as it needs (one reference is
  // added and released again by the destructor). Readers and writers of such a
  // session take no lock.
  QV_EXPORT tKOVASession(IyxsStorage* storage, tStatus& status);
  // Releases the storage; commits nothing.
  QV_EXPORT ~tKOVASession();
  tKOVASession(const tKOVASession&) = delete;
  tKOVASession& operator=(const tKOVASession&) = delete;

  // The session's storage without a new reference; a session that is not open
  // raises an internal failure (-229951). For use inside the library.
  IyxsStorage* getStorage();
  bool isOpen() const { return record_ != nullptr; }
  bool isExternal() const;

 private:
  tKOVASessionRecord* record_;
};

// Holds read access: construction waits while a writer of the storage lives, then
// gives the lock back at once. Destroy it before its session.
class tKOVAReaderWithLock {
 public:
  QV_EXPORT tKOVAReaderWithLock(tKOVASession& session, tStatus& status);
  QV_EXPORT ~tKOVAReaderWithLock();
  tKOVAReaderWithLock(const tKOVAReaderWithLock&) = delete;
  tKOVAReaderWithLock& operator=(const tKOVAReaderWithLock&) = delete;

  // The lock object; NULL when construction failed.
  iKOVAReaderWithLock* reader;
};

// Holds the storage lock from construction to destruction (polling every 10 ms,
// without a time-out). The destructor neither commits nor reverts. Destroy it
// before its session.
class tKOVAWriterWithLock {
 public:
  QV_EXPORT tKOVAWriterWithLock(tKOVASession& session, tStatus& status);
  QV_EXPORT ~tKOVAWriterWithLock();
  tKOVAWriterWithLock(const tKOVAWriterWithLock&) = delete;
  tKOVAWriterWithLock& operator=(const tKOVAWriterWithLock&) = delete;

  // The lock object (a tKOVAWriterWithLockImpl); NULL when construction failed.
  iKOVAWriterWithLock* writer;
};

}  // namespace nQVCKOVA100
