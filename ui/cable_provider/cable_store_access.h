// The cable store as the cable UI provider reaches it: sessions, readers and writers
// of libqvckovau built through its exported constructors and used through the reader
// and writer interfaces; every call gets a fresh status that is checked at once.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "cable/store/kova_store.h"

namespace nQVKOVAUIU100 {

using nQVOSTRAS100::tStatus;

// A failed cable-store call: a copy of its status record.
class tStatusException : public std::exception {
 public:
  explicit tStatusException(const tStatus& status) noexcept : status_(status) {}
  const char* what() const noexcept override { return "cable store call failed"; }
  const tStatus& status() const noexcept { return status_; }

 private:
  tStatus status_;
};

// Throws a tStatusException built from `status` when its code is negative and no
// exception is already propagating; a warning (positive code) is not raised.
void checkStatus(const tStatus& status);

// True when the cable store library is loaded, loading it if need be; it then stays
// loaded for the life of the process. The Windows provider imports qvckovau.dll
// delay-loaded (QV_STORE_DELAY_LOADED), so that the provider loads without it; but
// the first call into a missing library would raise a structured exception that no
// C++ handler catches, ending the explorer. Every session asks this first, which
// turns a missing library into an ordinary store failure. Where the store is linked
// at load time (Linux) it is always there.
bool cableStoreLoaded();

// A session on the storage of a target ("" the local system); a store library that
// cannot be loaded fails it with -52010, as storage libraries that cannot be do.
class tCableSession {
 public:
  explicit tCableSession(const std::wstring& target);
  ~tCableSession();
  tCableSession(const tCableSession&) = delete;
  tCableSession& operator=(const tCableSession&) = delete;
  nQVCKOVA100::tKOVASession& get() { return *session_; }

 private:
  std::unique_ptr<nQVCKOVA100::tKOVASession> session_;
};

// Read access (the storage lock is taken and given back at construction).
class tCableReader {
 public:
  explicit tCableReader(tCableSession& session);
  ~tCableReader();
  tCableReader(const tCableReader&) = delete;
  tCableReader& operator=(const tCableReader&) = delete;
  nQVCKOVA100::iKOVAReaderWithLock& get() { return *reader_->reader; }

  // The cable's stored line-reservation mask.
  uint32_t lineReservation(const GUID& cable);

 private:
  std::unique_ptr<nQVCKOVA100::tKOVAReaderWithLock> reader_;
};

// Write access: holds the storage lock until destroyed. What it wrote and did not
// commit (a write or a commit that failed) is reverted when it is destroyed, before
// the lock is given back, so no write of a failed operation stays pending in the
// storage for the next commit through it.
class tCableWriter {
 public:
  explicit tCableWriter(tCableSession& session);
  ~tCableWriter();
  tCableWriter(const tCableWriter&) = delete;
  tCableWriter& operator=(const tCableWriter&) = delete;

  GUID createCable();
  void deleteCable(const GUID& cable);
  void commit();

 private:
  std::unique_ptr<nQVCKOVA100::tKOVAWriterWithLock> writer_;
  // A write was asked for since the last successful commit (it may have written
  // something although it failed).
  bool uncommitted_ = false;
};

// Whether the storage holds the cable: false when the store answers that there is no
// such cable (-229958); any other failure raises its tStatusException.
bool cableExists(nQVCKOVA100::iKOVAReaderWithLock& reader, const GUID& cable);

// The cable's name: asks with an empty buffer first, then with the length the reader
// asked for, until the name fits; the text up to its first NUL.
std::wstring readCableName(nQVCKOVA100::iKOVAReaderWithLock& reader, const GUID& cable);

}  // namespace nQVKOVAUIU100
