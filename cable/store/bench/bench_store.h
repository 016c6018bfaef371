// The store a benchmark runs over: the storage stand-in with a data directory of
// its own for the process, and a session on the local configuration. Cables are
// added as a benchmark needs them. Needs YXS_SIM_DIR and DICTIONARY_PATH.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cable/store/kova_store.h"
#include "cable/store/storage_library.h"

namespace kovabench {

struct Store {
  Store() {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("kova-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "data");
    std::ofstream(root / "yxs64.dir") << YXS_SIM_DIR << "\n";
    nQVCKOVA100::useStorageDirectoryFileForTesting((root / "yxs64.dir").c_str());
    setenv("YXS_SIM_DICTIONARIES", DICTIONARY_PATH, 1);
    setenv("YXS_SIM_DATA", (root / "data").c_str(), 1);
    dir = root;
    session = new nQVCKOVA100::tKOVASession(L"", status);
  }
  ~Store() {
    delete session;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Creates cables until there are `n` (in one commit).
  void ensureCables(size_t n) {
    nQVCKOVA100::tStatus st;
    nQVCKOVA100::tKOVAWriterWithLock w(*session, st);
    size_t count = 0;
    w.writer->listCables(nullptr, &count, st);
    for (; count < n; ++count) {
      GUID id{};
      w.writer->createCable(&id, st);
    }
    w.writer->commit(st);
  }
  nQVCKOVA100::tStatus status;
  nQVCKOVA100::tKOVASession* session;
  std::filesystem::path dir;
};

// The process's store, made on first use.
inline Store& store() {
  static Store s;
  return s;
}

}  // namespace kovabench
