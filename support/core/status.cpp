// Status records: precedence, tStatus details, the qverr::Status JSON buffer and
// the exceptions that carry a status.
#include "support/core/status.h"

#include <cstdlib>
#include <cstring>

#include "support/core/tersa.h"

namespace {

// The precedence rule shared by both records: may `next` replace `held`?
bool takes(intptr_t next, intptr_t held) {
  // Worked cases: held 0, next -3 gives true; held 5 (a warning), next -3 gives true; held -1,
  // next -2 gives false, so the first error stays; held 5, next 7 gives false, so the first
  // warning stays; next 0 is refused whatever is held.
  if (next == 0) return false;
  if (held == 0) return true;
  return next < 0 && held > 0;
}

// The longest text either buffer operation accepts.
constexpr uint32_t kMaxText = 0x7FFFFFFD;

// The reset text for a JSON buffer: setCode restores it, and setJson and the default callback fall
// back to it when the given or old text is unusable.
constexpr char kEmptyObject[] = "{}";

// Copies at most `max` characters of `text` (NULL is empty) into `out`, zero-filling
// the rest of its `size` bytes.
void copyField(char* out, size_t size, const char* text, size_t max) {
  // Zeroing first and copying at most `max` bytes (size - 1 at every call here) leaves the last
  // byte zero, so the field stays NUL-terminated.
  memset(out, 0, size);
  if (text != nullptr) memcpy(out, text, strnlen(text, max));
}

}  // namespace

namespace nQVOSTRAS100 {

// Storing the full sizeof makes isFullSize true, so setCode on a record built here always fills in
// the details.
tStatus::tStatus() noexcept : structSize(sizeof(tStatus)), code(0), line(0) {
  memset(component, 0, sizeof component);
  memset(file, 0, sizeof file);
  memset(extension, 0, sizeof extension);
}

bool tStatus::setCode(intptr_t newCode, const char* newComponent, const char* newFile,
                      uintptr_t newLine) noexcept {
  // A refused code leaves every field as it was, details included.
  if (!takes(newCode, code)) return false;
  code = newCode;
  // A short record from an older caller has no fields past `code`; writing them would run past its
  // end.
  if (!isFullSize()) return true;
  // Copy the texts before the fields are cleared: they may be this record's own.
  char componentCopy[kComponentSize] = {};
  char fileCopy[kFileSize] = {};
  // strnlen stops at 9 characters, and the zero-initialized copy keeps the tenth byte as the
  // terminator.
  if (newComponent != nullptr) memcpy(componentCopy, newComponent, strnlen(newComponent, kComponentSize - 1));
  if (newFile != nullptr) {
    size_t len = strlen(newFile);
    if (len <= kFileSize - 1) {
      memcpy(fileCopy, newFile, len);
    } else {
      // First 49 characters, "..", last 49 characters: 100 characters and the NUL.
      memcpy(fileCopy, newFile, 49);
      memcpy(fileCopy + 49, "..", 2);
      // Example: a 150-character path keeps characters 0 to 48, then "..", then characters 101 to
      // 149; fileCopy[100] stays zero from its initialization.
      memcpy(fileCopy + 51, newFile + len - 49, 49);
    }
  }
  copyField(component, kComponentSize, componentCopy, kComponentSize - 1);
  copyField(file, kFileSize, fileCopy, kFileSize - 1);
  line = newLine;
  // Only the first word is zeroed; the list ends at its first zero word, which is where merge
  // stops copying.
  extension[0] = 0;
  return true;
}

bool tStatus::merge(const tStatus& other) noexcept {
  bool changed;
  if (other.isFullSize()) {
    changed = setCode(other.code, other.component, other.file, other.line);
  } else {
    changed = setCode(other.code, "", "", 0);
  }
  // Copied only when setCode took the code, so a refused merge keeps this record's words together
  // with its own file and line.
  if (changed && isFullSize() && other.isFullSize()) {
    for (size_t i = 0; i < kExtensionWords; ++i) {
      extension[i] = other.extension[i];
      // The terminating zero word is copied too; a list filling all ten words is copied whole
      // without one.
      if (other.extension[i] == 0) break;
    }
  }
  return changed;
}

void tStatus::throwIfError() const {
  if (code >= 0) return;
  qverr::Status details = qverr::Status::empty();
  // details starts empty, so any negative code is taken; setCode makes no buffer, so with no file
  // or component text, or a short record, what() of the thrown exception gives "".
  if (qverr::Status::setCode(&details, static_cast<int32_t>(code)) && isFullSize()) {
    const bool hasFile = file[0] != '\0';
    const bool hasComponent = component[0] != '\0';
    if (hasFile || hasComponent) {
      qverr::GrowJsonFunctor grow{&qverr::growJson, &details};
      // On the empty details this allocates through defaultReallocJson (256 + 2 bytes round to a
      // 512-byte buffer holding "{}") and returns its closing bracket; a NULL here makes the
      // appenders below do nothing.
      char* p = qverr::Status::reserveJson(&details, 256);
      if (hasFile) {
        p = qverr::appendStringMember(p, "file", file, grow);
        p = qverr::appendUnsignedMember(p, "line", static_cast<uint32_t>(line), grow);
      }
      if (hasComponent) qverr::appendStringMember(p, "component", component, grow);
    }
  }
  // Both records use the default callback, so the constructor's merge moves the buffer into the
  // exception and clear() below only resets the emptied local record.
  qverr::Exception error(&details);
  qverr::Status::clear(&details);
  throw error;
}

}  // namespace nQVOSTRAS100

namespace qverr {

// The buffer is reset only when it already exists; this call never allocates.
bool Status::setCode(Status* status, int32_t code) noexcept {
  if (status == nullptr || !takes(code, status->_code)) return false;
  status->_code = code;
  if (status->_json != nullptr) tersa_initBuffer(status->_json, status->_capacity, kEmptyObject);
  return true;
}

char* Status::setJson(Status* status, const char* text) noexcept {
  if (status == nullptr) return nullptr;
  size_t len = 0;
  if (text != nullptr) {
    len = strlen(text);
    // Checked before anything changes, so a refused text leaves the old text and code untouched.
    if (len > kMaxText) return nullptr;
    // Only a JSON object or array is kept; of it, only the root value (anything
    // after its closing bracket is dropped). Anything else becomes "{}".
    const char* end = len == 0 ? nullptr : tersa_findRootEnd(text);
    if (end == nullptr) {
      text = nullptr;
    } else {
      // end points at the closing bracket, so the length includes it: {"a":1} followed by other
      // text gives 7.
      len = static_cast<size_t>(end - text) + 1;
    }
  }
  if (text == nullptr) {
    text = kEmptyObject;
    len = 2;
  }
  // Two bytes beyond the text: its NUL and the sentinel in the last byte. The 0x7FFFFFFD limit
  // keeps this sum inside 32 bits.
  const uint32_t need = static_cast<uint32_t>(len) + 2;
  if (status->_capacity < need) {
    if (status->_reallocJson == nullptr || !status->_reallocJson(status, need)) return nullptr;
  }
  // Checked again after the callback, which may report success without giving enough room or any
  // buffer.
  if (status->_json == nullptr || status->_capacity < need) return nullptr;
  memmove(status->_json, text, len);
  status->_json[len] = '\0';
  // With a NULL text initBuffer keeps the text just copied, zeroes the bytes after it, places the
  // sentinel and returns the closing bracket's position.
  return tersa_initBuffer(status->_json, status->_capacity, nullptr);
}

bool Status::merge(Status* status, Status* other, bool* copied) noexcept {
  if (status == nullptr || other == nullptr) return false;
  const bool taken = setCode(status, other->_code);
  // Set to true even when the code is refused, so callers read it together with the result.
  if (copied != nullptr) *copied = true;
  if (!taken) return false;
  // The same callback means the same allocator, so the buffer can change owner: this status frees
  // its own, takes other's pointer and capacity, and other keeps only its code.
  if (status->_reallocJson == other->_reallocJson) {
    if (status->_reallocJson != nullptr) status->_reallocJson(status, 0);
    status->_capacity = other->_capacity;
    status->_json = other->_json;
    other->_capacity = 0;
    other->_json = nullptr;
  } else if (setJson(status, other->_json) == nullptr && copied != nullptr) {
    *copied = false;
  }
  return true;
}

char* Status::reserveJson(Status* status, uint32_t size) noexcept {
  if (status == nullptr || size > kMaxText) return nullptr;
  if (status->_capacity < size + 2) {
    if (status->_reallocJson == nullptr || !status->_reallocJson(status, size + 2)) return nullptr;
  }
  return tersa_findRootEnd(status->_json);
}

bool Status::defaultReallocJson(Status* status, uint32_t capacity) noexcept {
  if (status == nullptr) return false;
  if (capacity == 0) {
    free(status->_json);
    status->_capacity = 0;
    status->_json = nullptr;
    return true;
  }
  if (capacity <= status->_capacity) return true;
  // Refusing 2^31 and above keeps the rounded size within uint32_t.
  if (capacity >= 0x80000000u) return false;
  uint32_t size = 512;
  // Rounds up to a power of two at least `capacity`: 258 gives 512; 513 fills the bits below 512
  // to reach 1023, then adds one for 1024; 1024 stays 1024.
  if (capacity > 512) {
    size = capacity - 1;
    size |= size >> 1;
    size |= size >> 2;
    size |= size >> 4;
    size |= size >> 8;
    size |= size >> 16;
    size += 1;
  }
  char* buffer = static_cast<char*>(malloc(size));
  if (buffer == nullptr) return false;
  const char* old = status->_json;
  // The old text moves into the new buffer; when there is none or the copy fails, the buffer
  // starts as "{}".
  if (old == nullptr || tersa_initBuffer(buffer, size, old) == nullptr) {
    tersa_initBuffer(buffer, size, kEmptyObject);
  }
  free(status->_json);
  status->_capacity = size;
  status->_json = buffer;
  return true;
}

void Status::clear(Status* status) noexcept {
  if (status == nullptr) return;
  status->_code = 0;
  if (status->_reallocJson != nullptr) status->_reallocJson(status, 0);
}

char* growJson(char* insertionPoint, Status* status) noexcept {
  if (insertionPoint == nullptr || status == nullptr) return nullptr;
  const char* oldJson = status->_json;
  const uint32_t oldCapacity = status->_capacity;
  // Asks for a text length of twice the capacity minus 4, so the buffer at least doubles less 2:
  // 512 reserves 1020, needs 1022, and the default callback makes 1024. With capacity 0 or 1 the
  // unsigned result exceeds kMaxText and the call fails.
  if (Status::reserveJson(status, 2 * oldCapacity - 4) == nullptr) return nullptr;
  // A callback that did not grow the buffer would make the appenders loop forever.
  if (status->_capacity <= oldCapacity) return nullptr;
  // The insertion point keeps its offset from the start of the text, now in the new buffer.
  return status->_json + (insertionPoint - oldJson);
}

namespace {

template <typename Write>
char* appendMember(char* p, const GrowJsonFunctor& grow, Write write) {
  if (p == nullptr) return nullptr;
  // The tersa writers return NULL without touching the text when room is short, so the same write
  // can be retried after growing.
  if (char* end = write(p)) return end;
  if (grow.function == nullptr) return nullptr;
  for (;;) {
    p = grow.function(p, grow.status);
    if (p == nullptr) return nullptr;
    if (char* end = write(p)) return end;
    if (grow.function == nullptr) return nullptr;
  }
}

}  // namespace

char* appendIntMember(char* insertionPoint, const char* key, int32_t value,
                      const GrowJsonFunctor& grow) noexcept {
  return appendMember(insertionPoint, grow,
                      [&](char* p) { return tersa_writeIntMember(p, key, value); });
}

char* appendStringMember(char* insertionPoint, const char* key, const char* text,
                         const GrowJsonFunctor& grow) noexcept {
  return appendMember(insertionPoint, grow,
                      [&](char* p) { return tersa_writeStringMember(p, key, text); });
}

char* appendUnsignedMember(char* insertionPoint, const char* key, uint32_t value,
                           const GrowJsonFunctor& grow) noexcept {
  return appendMember(insertionPoint, grow,
                      [&](char* p) { return tersa_writeUnsignedMember(p, key, value); });
}

bool setError(Status* status, int32_t code, const char* file, int32_t line, const char* component,
              uint32_t firstReserve) noexcept {
  if (!Status::setCode(status, code)) return false;
  GrowJsonFunctor grow{&growJson, status};
  // If reservation or an append fails, the following appenders get NULL and do nothing, yet the
  // code stays set and true is returned.
  char* p = Status::reserveJson(status, firstReserve);
  p = appendStringMember(p, "file", file != nullptr ? file : "", grow);
  p = appendIntMember(p, "line", line, grow);
  if (component != nullptr) appendStringMember(p, "component", component, grow);
  return true;
}

// ---------------------------------------------------------------------------
// Exceptions

ExceptionBase::ExceptionBase() noexcept : _status(Status::empty()) {}

// Starts empty and copies the text through setJson; if allocation fails the copy keeps the code
// without JSON.
ExceptionBase::ExceptionBase(const ExceptionBase& other) noexcept : _status(Status::empty()) {
  _status._code = other._status._code;
  if (other._status._json != nullptr) Status::setJson(&_status, other._status._json);
}

// Takes the whole record and empties the source's buffer fields, so the buffer is freed only once;
// the source keeps its code.
ExceptionBase::ExceptionBase(ExceptionBase&& other) noexcept : _status(other._status) {
  other._status._capacity = 0;
  other._status._json = nullptr;
}

ExceptionBase::~ExceptionBase() { Status::clear(&_status); }

const char* ExceptionBase::what() const noexcept {
  return _status._json != nullptr ? _status._json : "";
}

Exception::Exception(Status* source) noexcept { Status::merge(&_status, source, nullptr); }

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return ExceptionBase::what(); }

void throwOnStatusError(const nQVOSTRAS100::tStatus& status) {
  // Throwing while another exception unwinds would call std::terminate, for example from a
  // destructor, so the error is then left unthrown.
  if (status.code < 0 && std::uncaught_exceptions() == 0) status.throwIfError();
}

}  // namespace qverr
