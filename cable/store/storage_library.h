// Loading of the configuration storage libraries.
//
// The cable store does not link the storage. The first time a session opens a
// storage by target name, the process-wide loader reads the storage's installation
// directory from "/etc/hasket/yxs64/yxs64.dir" (its first whitespace-delimited
// token, at most 1023 characters; a longer token counts as no directory), loads
// libyxsutils.so and then libyxs.so from it (immediate binding, local symbols),
// resolves the entry points by name and initialises the storage once. Reading,
// loading and initialising are each tried once per process, under one recursive
// mutex; nothing is retried, the libraries stay loaded and the storage is never
// finalised.
//
// The Windows build reads no directory file: it loads yxsutils.dll and then
// yxs.dll by name from the library search path (the program's folder first), with
// the same once-per-process rules.
#pragma once

#include <mutex>
#include <string>

#include "cable/store/yxs_storage.h"

namespace nQVCKOVA100 {

// The fixed file that names the storage's installation directory.
inline constexpr char kStorageDirectoryFile[] = "/etc/hasket/yxs64/yxs64.dir";

class tStorageLibrary {
 public:
  // `directoryFile` names the directory file; only tests pass another one.
  explicit tStorageLibrary(const char* directoryFile = kStorageDirectoryFile);
  tStorageLibrary(const tStorageLibrary&) = delete;
  tStorageLibrary& operator=(const tStorageLibrary&) = delete;

  // Loads the libraries (first call only) and calls yxsInitialize(0) once; returns
  // its result, or 0 without the entry point and on every later call.
  int initialize();

  // Opens a storage with `request`. NULL request: E_POINTER; no entry point:
  // E_FAIL; a call that reports success without a storage: E_FAIL. The result is
  // stored into *result when `result` is not NULL. The entry point is called
  // outside the mutex.
  IyxsStorage* open(const tYxsOpenRequest* request, HRESULT* result);

  // Hands a text returned by the storage back to it (yxsFree); without yxsFree the
  // text is left alone.
  void freeText(void* text);

  // For tests: the directory read (empty when none) and how the load went.
  std::string directory();
  bool loaded();
  // For tests: reads `directoryFile` instead; effective before the first read only.
  void setDirectoryFileForTesting(const char* directoryFile);

 private:
  void readDirectory();
  void load();

  std::recursive_mutex mutex_;
  std::string directoryFile_;
  char directory_[1024] = {};
  bool directoryRead_ = false;
  bool loadAttempted_ = false;
  bool initialised_ = false;
  void* utilsHandle_ = nullptr;
  void* yxsHandle_ = nullptr;
  tYxsGetConfiguration getConfiguration_ = nullptr;
  tYxsGetConfigurationEx getConfigurationEx_ = nullptr;
  tYxsInitialize initialize_ = nullptr;
  tYxsFinalize finalize_ = nullptr;
  tYxsU32ToString u32ToString_ = nullptr;
  tYxsGuidFromString guidFromString_ = nullptr;
  tYxsGuidToString guidToString_ = nullptr;
  tYxsFree free_ = nullptr;
};

// The process-wide loader and its three operations.
tStorageLibrary& processStorageLibrary();
int initializeStorageLibrary();
IyxsStorage* openStorage(const tYxsOpenRequest* request, HRESULT* result);
void freeStorageText(void* text);

// For in-process tests only: makes the process-wide loader read `directoryFile`
// instead of the fixed file. Effective only before the first session opens.
void useStorageDirectoryFileForTesting(const char* directoryFile);

}  // namespace nQVCKOVA100
