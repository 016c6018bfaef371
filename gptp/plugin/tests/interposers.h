// Interposed system functions of the lifecycle tests: the plug-in's calls of
// kill, waitpid, syslog, pthread_attr_setschedpolicy and the non-throwing
// operator new land here (the test program's definitions come first in symbol
// lookup), are recorded, and are passed on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace interposers {

struct tKill {
  pid_t pid;
  int signal;
};

struct tSyslog {
  int priority;
  std::string text;
};

// A child collected by waitpid, with its wait status.
struct tCollected {
  pid_t pid;
  int status;
};

// Forgets everything recorded and ends a forced failure.
void reset();
std::vector<tKill> kills();
std::vector<std::string> syslogLines();
std::vector<tSyslog> syslogRecords();
std::vector<tCollected> collected();
// Makes pthread_attr_setschedpolicy fail, so that no thread can be started.
void failThreadStarts(bool fail);
// On the calling thread: starts counting non-throwing operator new calls from 0
// and makes the `nth` of them (1 = the next) return NULL; 0 fails none.
void failNothrowNew(int nth);
// The non-throwing operator new calls counted on this thread since failNothrowNew.
int nothrowNewCount();

}  // namespace interposers
