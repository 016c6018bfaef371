// Status records: how an outcome crosses a library boundary instead of an exception.
//
// nQVOSTRAS100::tStatus  fixed-layout record (code, component, file, line) passed by
//                        reference as the last argument of the cable-store,
//                        device-connection and platform-layer operations.
// qverr::Status          flat record (code plus a JSON text of details whose buffer
//                        grows through a callback chosen by the record's creator)
//                        passed by pointer through the flat exported functions.
// qverr::Exception       carries a qverr::Status inside one library.
//
// Precedence (both records): a code is taken only into an empty record, or as an
// error replacing a warning; so the first error wins, a warning never replaces an
// error, and 0 never changes anything. An operation handed a status that already
// holds an error returns at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace nQVOSTRAS100 {

// The platform-layer status record. Its layout is part of exported interfaces:
// never add, remove, reorder or retype a field.
class tStatus {
 public:
  static constexpr size_t kComponentSize = 10;
  static constexpr size_t kFileSize = 101;
  static constexpr size_t kExtensionWords = 10;

  // Size of the record as its creator built it; the details (component, file, line,
  // extension) exist only when it is at least sizeof(tStatus). A smaller record,
  // made by an older caller, has only structSize and code.
  uintptr_t structSize;
  // Negative: error; positive: warning; 0: success.
  intptr_t code;
  // Component that set the code; always NUL-terminated.
  char component[kComponentSize];
  // Source file that set the code; always NUL-terminated. A path longer than 100
  // characters keeps its first 49 and last 49 characters around "..".
  char file[kFileSize];
  // Source line that set the code.
  uintptr_t line;
  // Words carried, never interpreted, ended by a zero word.
  uintptr_t extension[kExtensionWords];

  // A full-size, empty record: code 0, empty texts, line 0, extension[0] 0.
  tStatus() noexcept;

  // Applies the precedence rule to `newCode`. When the code is taken and the record
  // is full-size, also stores the component (9 characters at most), the file and
  // the line, and clears the extension list. NULL texts count as empty. Returns
  // true when the record changed.
  bool setCode(intptr_t newCode, const char* newComponent, const char* newFile,
               uintptr_t newLine) noexcept;

  // setCode with `other`'s code and, when `other` is full-size, its details (else
  // empty texts and line 0). When that changed this record and both are full-size,
  // copies `other`'s extension words up to and including its first zero word.
  // Returns what setCode returned.
  bool merge(const tStatus& other) noexcept;

  // Throws a qverr::Exception built from this record (code; "file" and "line" when
  // the file is not empty; "component" when the component is not empty) when the
  // code is negative. Does nothing otherwise.
  void throwIfError() const;

  // True when the record carries details (structSize is at least the full size).
  bool isFullSize() const noexcept { return structSize >= sizeof(tStatus); }
  bool isError() const noexcept { return code < 0; }
  bool isWarning() const noexcept { return code > 0; }
};

#if defined(__x86_64__)
static_assert(sizeof(tStatus) == 216, "tStatus layout");
static_assert(offsetof(tStatus, structSize) == 0, "tStatus layout");
static_assert(offsetof(tStatus, code) == 8, "tStatus layout");
static_assert(offsetof(tStatus, component) == 16, "tStatus layout");
static_assert(offsetof(tStatus, file) == 26, "tStatus layout");
static_assert(offsetof(tStatus, line) == 128, "tStatus layout");
static_assert(offsetof(tStatus, extension) == 136, "tStatus layout");
#elif defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(tStatus) == 164, "tStatus layout");
static_assert(offsetof(tStatus, code) == 4, "tStatus layout");
static_assert(offsetof(tStatus, component) == 8, "tStatus layout");
static_assert(offsetof(tStatus, file) == 18, "tStatus layout");
static_assert(offsetof(tStatus, line) == 120, "tStatus layout");
static_assert(offsetof(tStatus, extension) == 124, "tStatus layout");
#endif

}  // namespace nQVOSTRAS100

namespace qverr {

// The flat status record. Its layout is part of exported interfaces.
//
// The JSON buffer is a tersa buffer (tersa.h): a JSON object, its NUL, zero bytes
// and the sentinel 'J' at _json[_capacity - 1]. The status owns the buffer, which
// is allocated, grown and freed only through _reallocJson. An empty status is
// {0, 0, callback, NULL}; whoever creates a status releases it with clear().
struct Status {
  // Grows the buffer to at least `capacity` bytes keeping the text; 0 frees it.
  // Returns false on failure (the old buffer stays).
  using ReallocJson = bool (*)(Status* status, uint32_t capacity);

  int32_t _code;
  uint32_t _capacity;
  ReallocJson _reallocJson;
  char* _json;

  // An empty status with the default callback.
  static constexpr Status empty() noexcept { return Status{0, 0, &defaultReallocJson, nullptr}; }

  // Applies the precedence rule; when the code is taken and the status has a
  // buffer, resets the text to "{}". Never creates a buffer. Returns true when the
  // code changed.
  static bool setCode(Status* status, int32_t code) noexcept;

  // Replaces the whole text (NULL, the empty text, or a text that does not begin
  // with a valid JSON object or array gives "{}"; of a text that goes on after its
  // root object or array, only the root is kept), growing the buffer through the
  // callback. Returns the position of the text's closing bracket, or NULL (old text
  // kept) when the text is longer than 0x7FFFFFFD bytes or the buffer cannot grow.
  static char* setJson(Status* status, const char* text) noexcept;

  // Takes `other`'s code by the precedence rule and, when it was taken, its
  // details: moved (other loses its buffer) when both use the same callback, copied
  // with setJson otherwise. `copied`, when given, is set to true, and to false when
  // the copy failed. Returns whether the code was taken.
  static bool merge(Status* status, Status* other, bool* copied) noexcept;

  // Makes the buffer hold at least size + 2 bytes (`size` is the total text length
  // to reach, not free space) and returns the insertion point of the top-level
  // object (its closing bracket); NULL when size > 0x7FFFFFFD, the buffer cannot
  // grow, or the text is not a valid object or array.
  static char* reserveJson(Status* status, uint32_t size) noexcept;

  // The default callback (malloc/free): 0 frees; a request at or below the
  // capacity succeeds unchanged; 2^31 or more fails; otherwise the new size is 512,
  // or the next power of two above 512.
  static bool defaultReallocJson(Status* status, uint32_t capacity) noexcept;

  // Sets the code to 0 and frees the buffer through the callback. Every owner of a
  // status calls this on its way out.
  static void clear(Status* status) noexcept;
};

#if defined(__x86_64__)
static_assert(sizeof(Status) == 24, "qverr::Status layout");
static_assert(offsetof(Status, _code) == 0, "qverr::Status layout");
static_assert(offsetof(Status, _capacity) == 4, "qverr::Status layout");
static_assert(offsetof(Status, _reallocJson) == 8, "qverr::Status layout");
static_assert(offsetof(Status, _json) == 16, "qverr::Status layout");
#endif

// What a member appender calls when the buffer is full: returns the insertion point
// moved into the grown buffer, or NULL.
struct GrowJsonFunctor {
  char* (*function)(char* insertionPoint, Status* status);
  Status* status;
};

// The usual grow function: reserves 2 * _capacity - 4 (unsigned 32-bit arithmetic,
// so a status without a buffer fails) and returns `insertionPoint` moved to the same
// offset in the new buffer, or NULL.
char* growJson(char* insertionPoint, Status* status) noexcept;

// Write "key":value, "key":"text" or "key":value (unsigned) at the insertion point,
// growing the buffer through `grow` while the writer lacks room. Return the next
// insertion point, or NULL (insertion point NULL, no grow function, or growing
// failed); the text is then unchanged.
char* appendIntMember(char* insertionPoint, const char* key, int32_t value,
                      const GrowJsonFunctor& grow) noexcept;
char* appendStringMember(char* insertionPoint, const char* key, const char* text,
                         const GrowJsonFunctor& grow) noexcept;
char* appendUnsignedMember(char* insertionPoint, const char* key, uint32_t value,
                           const GrowJsonFunctor& grow) noexcept;

// The usual error record: takes `code` into `status` and, when it was taken, writes
// the details {"file", "line", "component" (left out when NULL)} after a first
// reservation of `firstReserve` bytes. Returns whether the code was taken.
bool setError(Status* status, int32_t code, const char* file, int32_t line,
              const char* component, uint32_t firstReserve = 256) noexcept;

// Holds one status with the default callback; owns its buffer. Copying deep-copies
// the details (a copy that cannot allocate keeps the code without details); moving
// takes the buffer over.
class ExceptionBase {
 public:
  ExceptionBase() noexcept;
  ExceptionBase(const ExceptionBase& other) noexcept;
  ExceptionBase(ExceptionBase&& other) noexcept;
  ExceptionBase& operator=(const ExceptionBase&) = delete;
  ExceptionBase& operator=(ExceptionBase&&) = delete;
  // Sets the code to 0 and frees the details.
  virtual ~ExceptionBase();

  // The JSON text of the details, or "" when there is none.
  virtual const char* what() const noexcept;

  Status& status() noexcept { return _status; }
  const Status& status() const noexcept { return _status; }
  int32_t code() const noexcept { return _status._code; }

 protected:
  Status _status;
};

// The exception that carries a status inside a library.
class Exception : public virtual ExceptionBase, public std::exception {
 public:
  Exception() noexcept = default;
  // Takes `source`'s code and details with Status::merge (the buffer moves when
  // `source` uses the default callback).
  explicit Exception(Status* source) noexcept;
  Exception(const Exception& other) noexcept = default;
  Exception(Exception&& other) noexcept = default;
  ~Exception() override;

  const char* what() const noexcept override;
};

// Throws the qverr::Exception of tStatus::throwIfError when `status` holds an error
// and no exception is propagating; otherwise does nothing.
void throwOnStatusError(const nQVOSTRAS100::tStatus& status);

}  // namespace qverr
