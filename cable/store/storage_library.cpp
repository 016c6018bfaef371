#include "cable/store/storage_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>

namespace nQVCKOVA100 {
namespace {

constexpr size_t kMaxDirectory = 1023;  // characters, without the NUL

#ifdef _WIN32
// The storage libraries of the Windows build, loaded by name from the library
// search path (the program's folder, the system folders, then PATH).
constexpr wchar_t kYxsLibrary[] = L"yxs.dll";
constexpr wchar_t kYxsUtilsLibrary[] = L"yxsutils.dll";

template <class T>
void resolve(void* handle, const char* name, T& out) {
  out = reinterpret_cast<T>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
}
#else
template <class T>
void resolve(void* handle, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(handle, name));
}
#endif

}  // namespace

tStorageLibrary::tStorageLibrary(const char* directoryFile) : directoryFile_(directoryFile ? directoryFile : "") {}

void tStorageLibrary::readDirectory() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (directoryRead_) return;
  directoryRead_ = true;
#ifdef _WIN32
  // No directory file: the libraries are found by name.
  return;
#endif
  FILE* file = std::fopen(directoryFile_.c_str(), "r");
  if (file == nullptr) return;
  // One character more than fits, so that a token too long to keep is seen as such
  // and rejected instead of being cut or overflowing.
  char token[kMaxDirectory + 2] = {};
  int n = std::fscanf(file, "%1024s", token);
  std::fclose(file);
  if (n == 1 && std::strlen(token) <= kMaxDirectory) {
    std::memcpy(directory_, token, std::strlen(token) + 1);
  }
}

void tStorageLibrary::load() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (loadAttempted_) return;
  loadAttempted_ = true;
#ifdef _WIN32
  utilsHandle_ = LoadLibraryW(kYxsUtilsLibrary);
  if (utilsHandle_ == nullptr) return;
  yxsHandle_ = LoadLibraryW(kYxsLibrary);
  if (yxsHandle_ == nullptr) return;
#else
  readDirectory();
  size_t length = std::strlen(directory_);
  if (length == 0) return;
  std::string base(directory_);
  if (base.back() != '/') base += '/';
  std::string yxsPath = base + "libyxs.so";
  std::string utilsPath = base + "libyxsutils.so";
  // A path the platform could not take is refused as a whole.
  if (utilsPath.size() > kMaxDirectory || yxsPath.size() > kMaxDirectory) return;
  utilsHandle_ = dlopen(utilsPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (utilsHandle_ == nullptr) return;
  yxsHandle_ = dlopen(yxsPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (yxsHandle_ == nullptr) return;
#endif
  resolve(yxsHandle_, "yxsGetConfiguration", getConfiguration_);
  resolve(yxsHandle_, "yxsGetConfigurationEx", getConfigurationEx_);
  resolve(yxsHandle_, "yxsInitialize", initialize_);
  resolve(yxsHandle_, "yxsFinalize", finalize_);
  resolve(utilsHandle_, "yxsU32ToString", u32ToString_);
  resolve(utilsHandle_, "yxsGuidFromString", guidFromString_);
  resolve(utilsHandle_, "yxsGuidToString", guidToString_);
  resolve(utilsHandle_, "yxsFree", free_);
}

int tStorageLibrary::initialize() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (initialised_) return 0;
  load();
  initialised_ = true;
  return initialize_ != nullptr ? initialize_(0) : 0;
}

IyxsStorage* tStorageLibrary::open(const tYxsOpenRequest* request, HRESULT* result) {
  HRESULT hr = E_FAIL;
  IyxsStorage* storage = nullptr;
  if (request == nullptr) {
    hr = E_POINTER;
  } else {
    tYxsGetConfigurationEx entry;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      load();
      entry = getConfigurationEx_;
    }
    if (entry != nullptr) {
      hr = entry(request, &storage);
      if (hr >= 0 && storage == nullptr) hr = E_FAIL;
    }
  }
  if (result != nullptr) *result = hr;
  return storage;
}

void tStorageLibrary::freeText(void* text) {
  tYxsFree entry;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    load();
    entry = free_;
  }
  if (entry != nullptr) entry(text);
}

std::string tStorageLibrary::directory() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return directory_;
}

bool tStorageLibrary::loaded() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return getConfigurationEx_ != nullptr;
}

void tStorageLibrary::setDirectoryFileForTesting(const char* directoryFile) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!directoryRead_) directoryFile_ = directoryFile;
}

namespace {
// The process-wide loader: made when the library is loaded, with its mutex, and
// destroyed when it is unloaded.
tStorageLibrary gProcessLibrary;
}  // namespace

tStorageLibrary& processStorageLibrary() { return gProcessLibrary; }

void useStorageDirectoryFileForTesting(const char* directoryFile) {
  gProcessLibrary.setDirectoryFileForTesting(directoryFile);
}

int initializeStorageLibrary() { return processStorageLibrary().initialize(); }

IyxsStorage* openStorage(const tYxsOpenRequest* request, HRESULT* result) {
  return processStorageLibrary().open(request, result);
}

void freeStorageText(void* text) { processStorageLibrary().freeText(text); }

}  // namespace nQVCKOVA100
