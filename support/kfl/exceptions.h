// The qv::kfl exception family: each exception carries a fixed text, a 32-bit code
// and the source file and line of the check that threw it. Used inside a library
// only; the library's boundary turns them into its own result form.
#pragma once

#include <cstdint>
#include <exception>

namespace qv::kfl {

// Base of classes whose objects must not be copied.
class Noncopyable {
 protected:
  Noncopyable() = default;
  ~Noncopyable() = default;

 public:
  Noncopyable(const Noncopyable&) = delete;
  Noncopyable& operator=(const Noncopyable&) = delete;
};

namespace exception {

// The root of the family. `line` and `file` name the throw site; `file` must point
// at a text that lives as long as the program (a literal).
class Exception : public std::exception {
 public:
  Exception(std::int32_t line, const char* file) noexcept : _line(line), _file(file) {}
  ~Exception() override = default;

  // "unspecified exception"
  const char* what() const noexcept override;
  // -1
  virtual std::int32_t code() const noexcept;

  std::int32_t line() const noexcept { return _line; }
  const char* file() const noexcept { return _file; }

 private:
  std::int32_t _line;
  const char* _file;
};

// A size or value outside the range an operation accepts. "Out of range", 0x8ABC7007.
// A thrower may give its own text instead (a literal).
class OutOfRange : public Exception {
 public:
  using Exception::Exception;
  OutOfRange(std::int32_t line, const char* file, const char* text) noexcept
      : Exception(line, file), _text(text) {}
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;

 private:
  const char* _text = nullptr;
};

// A NULL or otherwise unusable argument. "Invalid argument(s)", 0x8ABC700F.
class InvalidArgument : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

// An output range too small for the result. "Buffer overflowed", 0x8ABC7017.
class BufferOverflow : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

// Malformed UTF-8 input. "Invalid UTF8 encoding sequence", 0x8ABC7030.
class InvalidSequence : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

// A GUID text that is not the braced 38-character form.
// "Badly formatted Guid string.", 0x8ABC7032.
class BadGuidString : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

}  // namespace exception
}  // namespace qv::kfl
