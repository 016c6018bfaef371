// Entry of the generator on the 412x controllers: the I210 interface scan and the
// course of one run.
#pragma once

#include "scaffin/src/systemPaths.h"

#include <string>
#include <vector>

namespace scaffin {

// Names of the network interfaces under `netDir` that sit on an Intel I210
// (device/vendor "0x8086", device/device "0x1533", links resolved, line feeds
// removed), sorted by byte value. An interface without either file is skipped;
// any other failure (the directory cannot be listed, a file cannot be read) is a
// Failure.
std::vector<std::string> getI210InterfaceNames(const std::string& netDir = SystemPaths{}.sysClassNet);

// One run of the program: interface scan, command line, policy, command, write.
// Returns the exit status; writes to standard output, standard error and syslog.
int scaffinMain(int argc, char** argv, const SystemPaths& paths);


}  // namespace scaffin
