// Helpers for tests over the storage stand-in: a private data directory per test,
// and the yxs-sim tool run as another process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace yxstest {

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yxs-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a program with its standard output on a pipe; lines are read with a
// deadline. The process is killed and reaped at the end if still running.
class Child {
 public:
  // With `withInput`, the child's standard input is a pipe that closeInput() closes.
  explicit Child(const std::vector<std::string>& argv, bool withInput = false) {
    // Everything the child needs is made before fork: it only execs.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    int in[2] = {-1, -1};
    if (pipe(fds) != 0) return;
    if (withInput && pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      if (in[0] >= 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
      }
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    if (in[0] >= 0) {
      close(in[0]);
      input_ = in[1];
    }
  }

  // Writes `line` and a newline to the child's standard input; false when it is
  // not a pipe or the child stopped reading.
  bool writeLine(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // Closes the child's standard input (end of input).
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    closeInput();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of output (without its newline); false at the deadline or at
  // the end of the output.
  bool readLine(std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Waits for the line `wanted`, skipping others.
  bool waitFor(const std::string& prefix, std::string* line = nullptr) {
    std::string l;
    while (readLine(l)) {
      if (l.compare(0, prefix.size(), prefix) == 0) {
        if (line != nullptr) *line = l;
        return true;
      }
    }
    return false;
  }
  void killNow() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // The exit status (-1 when it did not exit normally).
  int wait() {
    int status = 0;
    if (pid_ <= 0 || reaped_) return -1;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int input_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

}  // namespace yxstest
