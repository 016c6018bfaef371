// scaffin: writes and edits the time-synchronization manager's configuration file
// from the plug-ins installed on the controller.
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffin_412x.h"
#include "scaffin/src/standardOutput.h"

#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  scaffin::CheckedStandardOutput output;
  try {
    return output.finish(scaffin::scaffinMain(argc, argv, scaffin::SystemPaths{}));
  } catch (const std::exception& e) {
    output.flush();
    const std::string line = scaffin::diagnosticOf(e) + "\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) return scaffin::qvscaffinerr_generic;
    return scaffin::qvscaffinerr_generic;
  }
}
