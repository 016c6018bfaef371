/*
 * Provides a streambuf that gathers std::cout output in a fixed buffer and writes it to a
 * descriptor with write, remembering the first errno. Output flows from cout into the buffer, then
 * through overflow or sync into drain and write. CheckedStandardOutput installs the buffer on
 * std::cout for its lifetime, and finish turns a failed write into an error status plus a line on
 * standard error.
 */
#include "scaffin/src/standardOutput.h"

#include "scaffin/src/scaffinErrors.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace scaffin {

StandardOutputBuffer::StandardOutputBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

StandardOutputBuffer::~StandardOutputBuffer() { drain(); }

bool StandardOutputBuffer::drain() {
  // Whatever a loaded library wrote through stdio goes first, as it came first.
  std::fflush(stdout);
  // write may accept fewer bytes than asked, so the loop advances by n and retries on EINTR. Any
  // other errno is kept, and from then on no byte is written.
  const char* p = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  while (left > 0 && error_ == 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The buffer is reset even after a failure, so output past the failure is discarded.
  setp(buffer_, buffer_ + sizeof buffer_);
  return error_ == 0;
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
  // Called when the buffer is full: drain, then put c into the emptied buffer. eof tells the
  // stream that the write failed.
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int StandardOutputBuffer::sync() { return drain() ? 0 : -1; }

// rdbuf returns the previous buffer, which the destructor restores.
CheckedStandardOutput::CheckedStandardOutput() : old_(std::cout.rdbuf(&buffer_)) {}

CheckedStandardOutput::~CheckedStandardOutput() {
  std::cout.flush();
  std::cout.rdbuf(old_);
}

void CheckedStandardOutput::flush() { std::cout.flush(); }

int CheckedStandardOutput::finish(int status) {
  std::cout.flush();
  // pubsync reaches sync and thus drain, so the error is final after this line. Example: status 0
  // with EPIPE prints the line and returns the generic status, while status 2 stays 2.
  buffer_.pubsync();
  if (buffer_.error() == 0) return status;
  const std::string line =
      std::string("file error in standard output: Could not write to standard output: ") +
      std::strerror(buffer_.error()) + "\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Standard error is gone too; the status still tells.
  }
  return status == qvscaffinerr_success ? qvscaffinerr_generic : status;
}

}  // namespace scaffin
