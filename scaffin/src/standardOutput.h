// Standard output of the program, checked: std::cout writes through a buffer of
// ours to descriptor 1, which remembers the first write that failed, so a full
// disk or a closed pipe ends the run with a diagnostic instead of a success.
#pragma once

#include <streambuf>
#include <string>

namespace scaffin {

class StandardOutputBuffer : public std::streambuf {
 public:
  explicit StandardOutputBuffer(int fd = 1);
  ~StandardOutputBuffer() override;
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

  // The errno of the first failed write, or 0. Once a write failed, the rest of
  // the output is dropped.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool drain();
  int fd_;
  int error_ = 0;
  char buffer_[8192];
};

// Sends std::cout through a StandardOutputBuffer for the life of the object.
class CheckedStandardOutput {
 public:
  CheckedStandardOutput();
  ~CheckedStandardOutput();
  CheckedStandardOutput(const CheckedStandardOutput&) = delete;
  CheckedStandardOutput& operator=(const CheckedStandardOutput&) = delete;

  // The exit status once the output has been flushed: `status`, or, when a write
  // to standard output failed, 1 (a failed run keeps its own status) after
  // "file error in standard output: Could not write to standard output: <reason>"
  // on standard error.
  int finish(int status);

  // Sends what is buffered on (before a diagnostic on standard error).
  void flush();

 private:
  StandardOutputBuffer buffer_;
  std::streambuf* old_;
};

}  // namespace scaffin
