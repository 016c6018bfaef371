// Interposed system functions of the lifecycle tests: the plug-in's calls of
// kill, syslog and pthread_attr_setschedpolicy land here (the test program's
// definitions come first in symbol lookup), are recorded, and are passed on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace interposers {

struct tKill {
  pid_t pid;
  int signal;
};

// Forgets everything recorded and ends a forced failure.
void reset();
std::vector<tKill> kills();
std::vector<std::string> syslogLines();
// Makes pthread_attr_setschedpolicy fail, so that no thread can be started.
void failThreadStarts(bool fail);

}  // namespace interposers
