// Framework exceptions and the classification of an exception in flight.
#include "cable/expert_framework/exceptions.h"

#include <cstring>
#include <new>

#include "support/kfl/utf8.h"

namespace halvex {

namespace {

// Writes {"file", "line"[, "component"]} into a status whose code is already set.
// Running out of memory stops the details at the last member that fit.
void writeDetails(qverr::Status* status, const SourceLocation& where) noexcept {
  // Each member is appended through `grow`, which enlarges the status's JSON buffer on demand.
  char* p = qverr::Status::reserveJson(status, 2);
  const qverr::GrowJsonFunctor grow{&qverr::growJson, status};
  // A null file is written as "", so "file" is present whenever memory allows.
  p = qverr::appendStringMember(p, "file", where.file != nullptr ? where.file : "", grow);
  p = qverr::appendIntMember(p, "line", where.line, grow);
  // The component is optional, and nothing follows it, so its append result is not kept.
  if (where.component != nullptr) {
    qverr::appendStringMember(p, "component", where.component, grow);
  }
}

}  // namespace

HResultException::HResultException(HRESULT hr, const SourceLocation& where)
    : status_(qverr::Status::empty()) {
  // writeDetails requires the code to be set before it runs.
  status_._code = hr;
  writeDetails(&status_, where);
}

HResultException::HResultException(const HResultException& other)
    : std::exception(other), status_(qverr::Status::empty()), description_(other.description_) {
  status_._code = other.status_._code;
  if (other.status_._json != nullptr) {
    // A copy that cannot allocate keeps the code without details.
    qverr::Status::setJson(&status_, other.status_._json);
  }
}

HResultException::~HResultException() { qverr::Status::clear(&status_); }

const char* HResultException::what() const noexcept { return description_.c_str(); }

const char* HResultException::detailsJson() const noexcept { return status_._json; }

#define HALVEX_DEFINE_EXCEPTION(Name, code)                                      \
  Name::Name(const SourceLocation& where) : HResultException(code, where) {}     \
  Name::~Name() = default;

// Each subclass fixes its code, for example ItemNotExistException carries kHrItemNotExist.
HALVEX_DEFINE_EXCEPTION(FailException, E_FAIL)
HALVEX_DEFINE_EXCEPTION(NotImplException, E_NOTIMPL)
HALVEX_DEFINE_EXCEPTION(InvalidArgException, E_INVALIDARG)
HALVEX_DEFINE_EXCEPTION(ItemNotExistException, kHrItemNotExist)
HALVEX_DEFINE_EXCEPTION(ValidationValueException, kHrValidationFailed)
HALVEX_DEFINE_EXCEPTION(UnexpectedException, E_UNEXPECTED)
#undef HALVEX_DEFINE_EXCEPTION

void throwOnHResultFailure(HRESULT hr, const SourceLocation& where, const wchar_t* text) {
  // S_OK and S_FALSE are not failures, so only negative codes throw.
  if (hr >= 0) {
    return;
  }
  HResultException e(hr, where);
  if (text != nullptr && text[0] != L'\0') {
    // The UTF-8 length is measured first, so the string is sized once and the conversion fills it
    // in place.
    const std::size_t length = qv::kfl::WideToUtf8Length(text);
    e.description_.resize(length);
    qv::kfl::WideToUtf8(text, text + std::wcslen(text), e.description_.data(),
                        e.description_.data() + length);
  }
  // The thrown object is a copy made by the copy constructor, carrying the description and
  // details; its type is always the plain base.
  throw e;
}

HRESULT classifyCurrentException() noexcept {
  try {
    // The exception in flight is rethrown. bad_alloc is caught before std::exception so that it
    // maps to E_OUTOFMEMORY, and HResultException is caught before std::exception because it
    // derives from it.
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const HResultException& e) {
    return e.hresult();
  } catch (const std::exception&) {
    return E_FAIL;
  } catch (int code) {
    // For example, a thrown E_OUTOFMEMORY keeps its code, while a thrown 0 becomes E_FAIL.
    return code < 0 ? code : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace halvex
