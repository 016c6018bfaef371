// The stores a benchmark runs over: the storage stand-in with a data directory of
// its own for the process, and one session per store. A benchmark over N cables
// takes the store of its own that holds exactly N (storeWithCables), so what ran
// before it never changes its count; the set-up happens at the first use, outside
// any timing loop. Needs YXS_SIM_DIR and DICTIONARY_PATH.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "cable/store/kova_store.h"
#include "cable/store/storage_library.h"

namespace kovabench {

// The process's data directory of the stand-in, removed at exit.
struct DataDirectory {
  DataDirectory() {
    root = std::filesystem::temp_directory_path() / ("kova-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "data" / "targets");
    std::ofstream(root / "yxs64.dir") << YXS_SIM_DIR << "\n";
    nQVCKOVA100::useStorageDirectoryFileForTesting((root / "yxs64.dir").c_str());
    setenv("YXS_SIM_DICTIONARIES", DICTIONARY_PATH, 1);
    setenv("YXS_SIM_DATA", (root / "data").c_str(), 1);
  }
  ~DataDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

inline DataDirectory& dataDirectory() {
  static DataDirectory directory;
  return directory;
}

// One storage ("" the local configuration, another name a target of its own) with
// `cables` cables, "KOVACable0" on, made in one commit.
struct Store {
  Store(const std::wstring& target, size_t cables) {
    const DataDirectory& directory = dataDirectory();
    if (!target.empty()) {
      std::ofstream(directory.root / "data" / "targets" / (std::string(target.begin(), target.end()) + ".db"));
    }
    session = std::make_unique<nQVCKOVA100::tKOVASession>(target.c_str(), status);
    nQVCKOVA100::tStatus st;
    nQVCKOVA100::tKOVAWriterWithLock w(*session, st);
    for (size_t i = 0; i < cables; ++i) {
      GUID id{};
      w.writer->createCable(&id, st);
    }
    w.writer->commit(st);
    if (st.code < 0) status = st;
  }
  // Open failures and failures while adding the cables.
  nQVCKOVA100::tStatus status;
  std::unique_ptr<nQVCKOVA100::tKOVASession> session;
};

// The local configuration with ten cables, made on first use.
inline Store& store() {
  static Store local(L"", 10);
  return local;
}

// A store of its own holding exactly `cables` cables, made on first use.
inline Store& storeWithCables(size_t cables) {
  dataDirectory();  // made before, so removed after, the stores
  static std::map<size_t, std::unique_ptr<Store>> stores;
  std::unique_ptr<Store>& made = stores[cables];
  if (!made) made = std::make_unique<Store>(L"cables" + std::to_wstring(cables), cables);
  return *made;
}

}  // namespace kovabench
