// The product tree of a simulated controller, made as a controller gets it: the
// build tree's `cmake --install` of one component into a fixture directory
// (DESTDIR) under the product prefix /usr/local/hasket, so fixtures never copy
// deliverables by hand and the layout lives in the installation rules alone
// (cmake/install.cmake). Stand-ins are not part of it: a fixture adds them itself.
//
// Link the `qv_product_tree` target to use it (it names the cmake program and the
// build tree).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qvfixture {

// Installs `component` ("tr_gptp", "scaffin", "cable", "query") of this build tree
// into `root`, so that it appears under `root`/usr/local/hasket. Returns "" on
// success, else what failed (with the installer's output).
inline std::string installProduct(const std::string& root, const std::string& component) {
  const auto quote = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  const std::string log = root + "/.install-" + component + ".log";
  const std::string command = "DESTDIR=" + quote(root) + " " + quote(QV_CMAKE_COMMAND) + " --install " +
                              quote(QV_BUILD_TREE) + " --prefix /usr/local/hasket --component " +
                              quote(component) + " >" + quote(log) + " 2>&1";
  const int status = std::system(command.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::remove(log.c_str());
    return "";
  }
  std::string failure = "cmake --install of component " + component + " into " + root + " failed";
  if (FILE* f = std::fopen(log.c_str(), "r")) {
    char buffer[512];
    size_t n;
    failure += ":\n";
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) failure.append(buffer, n);
    std::fclose(f);
  }
  return failure;
}

}  // namespace qvfixture
