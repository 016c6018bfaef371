#include "ui/cable_provider/cable_store_access.h"

#include <atomic>
#include <vector>

namespace nQVKOVAUIU100 {

namespace {
// A cable store library that cannot be loaded fails the session as a storage whose
// libraries cannot be loaded does.
constexpr intptr_t kStoreNotLoaded = -52010;
constexpr const char* kAccessSourceFile = "cable_store_access.cpp";
constexpr uintptr_t kStoreNotLoadedLine = 38;
}  // namespace

bool cableStoreLoaded() {
#if defined(QV_STORE_DELAY_LOADED)
  // Found on the search path the delay-load helper uses, which then finds it loaded.
  static std::atomic<HMODULE> store{nullptr};
  if (store.load(std::memory_order_acquire) != nullptr) return true;
  HMODULE loaded = LoadLibraryW(L"qvckovau.dll");
  if (loaded == nullptr) return false;
  HMODULE none = nullptr;
  if (!store.compare_exchange_strong(none, loaded, std::memory_order_acq_rel)) FreeLibrary(loaded);
  return true;
#else
  return true;
#endif
}

void checkStatus(const tStatus& status) {
  if (status.code < 0 && std::uncaught_exceptions() == 0) throw tStatusException(status);
}

tCableSession::tCableSession(const std::wstring& target) {
  tStatus status;
  if (!cableStoreLoaded()) {
    status.setCode(kStoreNotLoaded, "qvkovauiu", kAccessSourceFile, kStoreNotLoadedLine);
    checkStatus(status);
  }
  session_ = std::make_unique<nQVCKOVA100::tKOVASession>(target.c_str(), status);
  checkStatus(status);
}

tCableSession::~tCableSession() = default;

tCableReader::tCableReader(tCableSession& session) {
  tStatus status;
  reader_ = std::make_unique<nQVCKOVA100::tKOVAReaderWithLock>(session.get(), status);
  checkStatus(status);
}

tCableReader::~tCableReader() = default;

uint32_t tCableReader::lineReservation(const GUID& cable) {
  tStatus status;
  uint32_t mask = get().getLineReservation(cable, status);
  checkStatus(status);
  return mask;
}

tCableWriter::tCableWriter(tCableSession& session) {
  tStatus status;
  writer_ = std::make_unique<nQVCKOVA100::tKOVAWriterWithLock>(session.get(), status);
  checkStatus(status);
}

tCableWriter::~tCableWriter() {
  if (uncommitted_ && writer_ != nullptr && writer_->writer != nullptr) {
    // On the way out of a failed operation: its own error is the one to report.
    tStatus ignored;
    writer_->writer->revert(ignored);
  }
}

GUID tCableWriter::createCable() {
  tStatus status;
  GUID cable = GUID_NULL;
  uncommitted_ = true;
  writer_->writer->createCable(&cable, status);
  checkStatus(status);
  return cable;
}

void tCableWriter::deleteCable(const GUID& cable) {
  tStatus status;
  uncommitted_ = true;
  writer_->writer->deleteCable(cable, status);
  checkStatus(status);
}

void tCableWriter::commit() {
  tStatus status;
  writer_->writer->commit(status);
  checkStatus(status);
  uncommitted_ = false;
}

bool cableExists(nQVCKOVA100::iKOVAReaderWithLock& reader, const GUID& cable) {
  tStatus status;
  size_t length = 0;
  reader.getCableName(cable, nullptr, &length, status);
  if (status.code == nQVCKOVA100::kKOVAErrorNotCable) return false;
  checkStatus(status);
  return true;
}

std::wstring readCableName(nQVCKOVA100::iKOVAReaderWithLock& reader, const GUID& cable) {
  std::vector<wchar_t> buffer;
  size_t length = 0;
  for (;;) {
    tStatus status;
    bool fitted = reader.getCableName(cable, buffer.data(), &length, status);
    checkStatus(status);
    if (fitted) break;
    // A reader that keeps asking for no more room than it had would loop forever.
    if (length <= buffer.size()) throw static_cast<HRESULT>(E_FAIL);
    buffer.assign(length, L'\0');
  }
  size_t end = 0;
  while (end < buffer.size() && buffer[end] != L'\0') ++end;
  return std::wstring(buffer.data(), end);
}

}  // namespace nQVKOVAUIU100
