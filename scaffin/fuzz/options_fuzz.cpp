// scaffin's option parser on any command line: the input is the words after the
// program name, separated by NUL bytes. Every outcome is a run, the help or a
// usage error with its status and error line.
#include "scaffin/src/argParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  const scaffin::ParseOutcome o = scaffin::parseCommandLine("/usr/local/bin/scaffin", words, "/usr/local/hasket/share/Chronel");
  switch (o.kind) {
    case scaffin::ParseOutcome::Kind::Run:
      // The only required option is there, and at most one command.
      if (!o.args.kzmJsonFile || o.exitStatus != 0) std::abort();
      if (int(o.args.listTRInstances) + int(bool(o.args.enableTRInstances)) + int(bool(o.args.disableTRInstances)) +
              int(bool(o.args.setTRProtocolConfig)) + int(bool(o.args.getTRProtocolConfig)) +
              int(bool(o.args.removeTRProtocolConfig)) + int(bool(o.args.setTRSelectionPriority)) >
          1)
        std::abort();
      break;
    case scaffin::ParseOutcome::Kind::Help:
      if (o.text.rfind("usage: scaffin ", 0) != 0) std::abort();
      break;
    case scaffin::ParseOutcome::Kind::UsageError:
      if (o.exitStatus != 2 || o.text.find("\nscaffin: error: ") == std::string::npos) std::abort();
      break;
  }
  return 0;
}
