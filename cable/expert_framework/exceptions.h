// Failures inside the expert framework and the expert: the HRESULT codes they
// produce, the exceptions that carry them, and the mapping of an exception in flight
// back to an HRESULT at the interface boundary.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "support/com/com_base.h"
#include "support/core/status.h"

namespace halvex {

// HRESULT codes of the framework and the expert.
// The standard codes (S_OK, S_FALSE, E_NOTIMPL, E_POINTER, E_FAIL, E_UNEXPECTED,
// E_OUTOFMEMORY, E_INVALIDARG) come from com_base.h.
// The property exists but holds a value of another type.
inline constexpr HRESULT kHrPropertyWrongType = static_cast<HRESULT>(0x80040370);
// The property is absent (for a list of tags: none of them is present).
inline constexpr HRESULT kHrPropertyAbsent = static_cast<HRESULT>(0x80040371);
// The named resource does not exist.
inline constexpr HRESULT kHrItemNotExist = static_cast<HRESULT>(0x80040375);
// The name is not a valid resource name.
inline constexpr HRESULT kHrInvalidName = static_cast<HRESULT>(0x8004037A);
// The name is already in use.
inline constexpr HRESULT kHrNameInUse = static_cast<HRESULT>(0x8004037B);
// A property value failed validation.
inline constexpr HRESULT kHrValidationFailed = static_cast<HRESULT>(0x8004037F);

// Where an exception was raised. `component` may be null.
struct SourceLocation {
  const char* file;
  int line;
  const char* component;
};

// The location of the current line, with this library's component name.
#define HALVEX_HERE (::halvex::SourceLocation{__FILE__, __LINE__, QV_COMPONENT_NAME})
// A fixed location (file text and line are part of the error details callers see).
#define HALVEX_AT(file, line) (::halvex::SourceLocation{file, line, QV_COMPONENT_NAME})

// A failure with an HRESULT. The details (JSON: "file", "line" and, when the
// location has one, "component") travel in a status record whose code is the
// HRESULT; `what` is the description the thrower supplied (UTF-8), else "".
class HResultException : public virtual std::exception {
 public:
  HResultException(HRESULT hr, const SourceLocation& where);
  HResultException(const HResultException& other);
  HResultException& operator=(const HResultException&) = delete;
  ~HResultException() override;

  const char* what() const noexcept override;
  // The JSON details, or null when building them ran out of memory at once.
  virtual const char* detailsJson() const noexcept;

  HRESULT hresult() const noexcept { return status_._code; }

 protected:
  friend void throwOnHResultFailure(HRESULT, const SourceLocation&, const wchar_t*);
  qverr::Status status_;
  std::string description_;
};

#define HALVEX_DECLARE_EXCEPTION(Name)                                   \
  class Name : public HResultException {                                \
   public:                                                              \
    explicit Name(const SourceLocation& where);                         \
    ~Name() override;                                                   \
  };

HALVEX_DECLARE_EXCEPTION(FailException)            // E_FAIL
HALVEX_DECLARE_EXCEPTION(NotImplException)         // E_NOTIMPL
HALVEX_DECLARE_EXCEPTION(InvalidArgException)      // E_INVALIDARG
HALVEX_DECLARE_EXCEPTION(ItemNotExistException)    // 0x80040375
HALVEX_DECLARE_EXCEPTION(ValidationValueException) // 0x8004037F
HALVEX_DECLARE_EXCEPTION(UnexpectedException)      // E_UNEXPECTED
#undef HALVEX_DECLARE_EXCEPTION

// Throws a plain HResultException (never a subclass) when `hr` is negative; `text`,
// when given, becomes its description. Returns quietly for 0 and positive codes.
void throwOnHResultFailure(HRESULT hr, const SourceLocation& where, const wchar_t* text = nullptr);

// Classifies the exception in flight; call only inside a catch handler.
//   std::bad_alloc -> E_OUTOFMEMORY; HResultException -> its HRESULT; any other
//   std::exception -> E_FAIL; a thrown int -> that value when it is negative, E_FAIL
//   otherwise (a thrown 0 or 1 must never report success); anything else -> E_FAIL.
HRESULT classifyCurrentException() noexcept;

}  // namespace halvex
