// Runs a command as its child and reports what the command cost. The benchmark
// starts the processes it measures through this small program: a child forked
// from the benchmark itself counts the benchmark's resident pages into its peak
// (they are its own until it calls exec), so its peak would never read below the
// benchmark's size.
//
//   scaffin_run_measured <report-fd> <program> [<argument>...]
//
// The program runs with this one's standard streams, found on PATH. Written to
// <report-fd> (not passed on to the program): one line
// "<status> <wall ns> <user us> <system us> <peak resident kB>", the status being
// the exit status or 128 + the signal that ended it (127: it could not be
// started). Exit status 0 when the line was written, 2 otherwise.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int report = std::atoi(argv[1]);
  if (report < 3 || ::fcntl(report, F_SETFD, FD_CLOEXEC) != 0) return 2;
  timespec start{}, end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = ::fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ::execvp(argv[2], argv + 2);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return 2;
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  const long long wallNs = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto us = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; };
  if (::dprintf(report, "%d %lld %lld %lld %ld\n", exitStatus, wallNs, us(usage.ru_utime), us(usage.ru_stime),
                usage.ru_maxrss) < 0)
    return 2;
  return 0;
}
