/*
 * Opens or adopts a storage for a session, kept in a heap record owning one storage reference. The
 * path constructor initialises the process-wide loader, opens the target through it and publishes
 * the record only on success; the adopting constructor adds a reference to the caller's storage
 * and marks it external. The destructor releases that reference; getStorage hands it out without a
 * new one.
 */
#include <new>

#include "cable/store/kova_store.h"
#include "cable/store/storage_library.h"
#include "cable/store/store_errors.h"

namespace nQVCKOVA100 {

struct tKOVASessionRecord {
  IyxsStorage* storage = nullptr;  // one reference owned
  bool initialised = false;        // the session asked the loader to initialise
  bool external = false;           // the storage was supplied by the caller
};

namespace {
const wchar_t kClientName[] = L"KOVA";
}  // namespace

tKOVASession::tKOVASession(const wchar_t* path, tStatus& status) : record_(nullptr) {
  if (status.code < 0) return;
  tKOVASessionRecord* record = nullptr;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (path == nullptr) KOVA_RAISE_INTERNAL(kKOVAErrorNotOpen);
    record = new tKOVASessionRecord();
    record->initialised = true;
    initializeStorageLibrary();
    tYxsOpenRequest request{};
    request.size = kYxsOpenRequestSize;
    request.version = kYxsOpenRequestVersion;
    request.target = path;
    request.flags = kYxsOpenRequestFlags;
    request.client = kClientName;
    HRESULT result = E_FAIL;
    IyxsStorage* storage = openStorage(&request, &result);
    // A failed open that still returned a storage releases it; the caller sees -52010, not the
    // storage's result.
    if (result < 0) {
      if (storage != nullptr) storage->Release();
      KOVA_RAISE(kErrorNotInitialised);
    }
    record->storage = storage;
    record_ = record;
    // Clearing the local pointer hands the record to the session, so the delete below frees it
    // only when a step above threw.
    record = nullptr;
  });
  delete record;
}

tKOVASession::tKOVASession(IyxsStorage* storage, tStatus& status) : record_(nullptr) {
  if (status.code < 0) return;
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (storage == nullptr) KOVA_RAISE_INTERNAL(kKOVAErrorNotOpen);
    auto* record = new tKOVASessionRecord();
    storage->AddRef();
    record->storage = storage;
    record->external = true;
    record_ = record;
  });
}

tKOVASession::~tKOVASession() {
  if (record_ == nullptr) return;
  if (record_->storage != nullptr) record_->storage->Release();
  delete record_;
}

IyxsStorage* tKOVASession::getStorage() {
  if (record_ == nullptr || record_->storage == nullptr) KOVA_RAISE_INTERNAL(kKOVAErrorNotOpen);
  return record_->storage;
}

bool tKOVASession::isExternal() const { return record_ != nullptr && record_->external; }

}  // namespace nQVCKOVA100
