#include "ui/cable_provider/cable_store_access.h"

#include <vector>

namespace nQVKOVAUIU100 {

void checkStatus(const tStatus& status) {
  if (status.code < 0 && std::uncaught_exceptions() == 0) throw tStatusException(status);
}

tCableSession::tCableSession(const std::wstring& target) {
  tStatus status;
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
