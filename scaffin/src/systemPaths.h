// The fixed locations the generator works with, kept in one place. The shipped
// program always uses the defaults; tests call the functions with other values.
#pragma once

#include <string>

namespace scaffin {

struct SystemPaths {
  // Network interfaces of the controller (one entry per interface).
  std::string sysClassNet = "/sys/class/net";
  // Default of --chronelDir: the time-synchronization product directory.
  std::string defaultChronelDir = "/usr/local/hasket/share/Chronel";
  // The manager engine, found by its short name through the library search.
  std::string engineLib = "libqvkzm_engine.so";
  // The system-configuration library, found the same way.
  std::string tarvoLib = "libqvtarvo.so";
};

}  // namespace scaffin
