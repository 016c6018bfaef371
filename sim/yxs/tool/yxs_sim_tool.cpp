// yxs-sim: command-line access to the storage stand-in, for tests that need a
// second process (another writer, another program creating objects).
//
// Usage: yxs-sim [--target NAME] COMMAND [ARGS]
//   list                        cables in storage order: "<GUID> <reservation> <name>"
//   create-cable NAME [MASK]    creates and commits a cable (no naming rules)
//   create-other                creates and commits an object of the configured-item
//                               base class (not a cable); prints its GUID
//   remove GUID                 removes and commits an object
//   rename GUID NAME            sets a cable's name and commits (no naming rules)
//   reserve GUID MASK           sets a cable's line reservation and commits
//   hold-lock SECONDS           takes the storage lock (waiting), prints "locked",
//                               holds it SECONDS, gives it back, prints "released"
//   hold-lock-forked SECONDS    takes the storage lock (waiting), forks a child that
//                               only sleeps SECONDS, prints "locked <child pid>" once
//                               the child runs, then sleeps SECONDS itself
//   pending-cable NAME SECONDS  under the lock creates a cable NAME, prints
//                               "pending", waits SECONDS, commits, prints "committed"
//   SECONDS "-" waits for the end of standard input instead.
//   watch SECONDS               prints the change batches of cables for SECONDS:
//                               "begin", "created|modified|deleted <GUID>", "end"
//   add-target NAME             creates the database of target NAME
// Names are printed with characters outside printable ASCII as \x{hex}.
// Exit status 0, 1 on a storage failure, 2 on a usage error.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "cable/dictionary/yxs_dd_framework.h"
#include "cable/store/yxs_storage.h"
#include "sim/yxs/storage/sim_db.h"
#include "sim/yxs/yxs_sim_control.h"

extern "C" {
int32_t yxsInitialize(uint32_t);
HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);
void yxsFree(void* text);
HRESULT yxsGuidToString(const GUID* guid, wchar_t* buffer, size_t capacity);
HRESULT yxsGuidFromString(const wchar_t* text, GUID* guid);
}

namespace {

constexpr GUID kCableClass = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
constexpr uint32_t kCableName = 0xB8C0001E;
constexpr uint32_t kReservation = 0x58C0001F;

std::string guidText(const GUID& g) {
  wchar_t w[40];
  yxsGuidToString(&g, w, 40);
  std::string s;
  for (int i = 0; w[i] != 0; ++i) s += static_cast<char>(w[i]);
  return s;
}

std::wstring widen(const char* s) {
  std::wstring w;
  while (*s != 0) w += static_cast<wchar_t>(static_cast<unsigned char>(*s++));
  return w;
}

std::string printable(const wchar_t* w) {
  std::string s;
  for (; w != nullptr && *w != 0; ++w) {
    if (*w >= 0x21 && *w < 0x7F && *w != L'\\') {
      s += static_cast<char>(*w);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(*w));
      s += buf;
    }
  }
  return s;
}

// Waits SECONDS, or for the end of standard input when the text is "-".
void pause(const char* seconds) {
  if (std::strcmp(seconds, "-") == 0) {
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(std::atof(seconds) * 1000)));
}

int fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "yxs-sim: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return 1;
}

void takeLock(IyxsStorage* storage) {
  IyxsStorageLock* lock = nullptr;
  if (storage->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(&lock)) < 0) std::exit(fail("lock", -1));
  int32_t acquired = 0;
  while (lock->TryLock(&acquired) >= 0 && acquired == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  lock->Release();
}

void giveLock(IyxsStorage* storage) {
  IyxsStorageLock* lock = nullptr;
  if (storage->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(&lock)) < 0) return;
  lock->Unlock();
  lock->Release();
}

HRESULT createCable(IyxsStorage* storage, const char* name, uint32_t mask, GUID* id) {
  IyxsObject* object = nullptr;
  HRESULT hr = storage->CreateObject(kCableClass, 1, &object);
  if (hr < 0) return hr;
  object->GetID(id);
  hr = object->SetString(kCableName, widen(name).c_str());
  if (hr >= 0) hr = object->SetU32(kReservation, mask);
  object->Release();
  return hr;
}

class Printer final : public IyxsStorageObserver {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT BeginBatch() override { return say("begin"); }
  HRESULT EndBatch() override { return say("end"); }
  HRESULT ObjectCreated(IUnknown*, IyxsObject* o) override { return sayObject("created", o); }
  HRESULT ObjectDeleted(IUnknown*, GUID id) override { return say(("deleted " + guidText(id)).c_str()); }
  HRESULT ObjectModified(IUnknown*, IyxsObject* o) override { return sayObject("modified", o); }

 private:
  HRESULT say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
    return S_OK;
  }
  HRESULT sayObject(const char* kind, IyxsObject* o) {
    GUID id{};
    o->GetID(&id);
    return say((std::string(kind) + " " + guidText(id)).c_str());
  }
  std::atomic<ULONG> refs_{1};
};

// The names the storage accepts for targets other than the local configuration.
bool validTargetName(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > 64 || name[0] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: yxs-sim [--target NAME] list|create-cable NAME [MASK]|create-other|remove GUID|"
                       "rename GUID NAME|reserve GUID MASK|hold-lock SECONDS|hold-lock-forked SECONDS|"
                       "pending-cable NAME SECONDS|watch SECONDS|add-target NAME\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  std::wstring target;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--target") == 0) {
    target = widen(argv[arg + 1]);
    arg += 2;
  }
  if (arg >= argc) return usage();
  std::string command = argv[arg++];
  auto need = [&](int n) { return argc - arg >= n; };

  if (command == "add-target") {
    if (!need(1)) return usage();
    const char* data = std::getenv("YXS_SIM_DATA");
    if (data == nullptr || !validTargetName(argv[arg])) return usage();
    std::string dir = std::string(data) + "/targets";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    try {
      yxssim::Database db(dir + "/" + argv[arg] + ".db", true);
    } catch (const yxssim::DbError& e) {
      std::fprintf(stderr, "yxs-sim: %s\n", e.what());
      return 1;
    }
    return 0;
  }

  yxsInitialize(0);
  IyxsStorage* storage = nullptr;
  HRESULT hr = yxsGetConfiguration(target.c_str(), &storage);
  if (hr < 0) return fail("open", hr);
  int status = 0;

  if (command == "list") {
    IUnknown* handle = nullptr;
    IyxsEnumObjectIds* ids = nullptr;
    if ((hr = storage->OpenClass(kCableClass, 1, 0, &handle)) < 0) return fail("OpenClass", hr);
    if ((hr = storage->EnumObjects(handle, &ids)) < 0) return fail("EnumObjects", hr);
    GUID id{};
    uint32_t fetched = 0;
    while (ids->Next(1, &id, &fetched) >= 0 && fetched == 1) {
      IyxsObject* object = nullptr;
      if (storage->GetObject(id, &object) < 0) continue;
      wchar_t* name = nullptr;
      uint32_t mask = 0;
      object->GetString(kCableName, &name);
      object->GetU32(kReservation, &mask);
      std::printf("%s %u %s\n", guidText(id).c_str(), mask, printable(name).c_str());
      yxsFree(name);
      object->Release();
    }
    ids->Release();
    handle->Release();
  } else if (command == "create-cable") {
    if (!need(1)) return usage();
    uint32_t mask = need(2) ? static_cast<uint32_t>(std::strtoul(argv[arg + 1], nullptr, 0)) : 0;
    GUID id{};
    takeLock(storage);
    if ((hr = createCable(storage, argv[arg], mask, &id)) < 0 || (hr = storage->Commit(0, 0)) < 0) {
      status = fail("create-cable", hr);
    } else {
      std::printf("%s\n", guidText(id).c_str());
    }
    giveLock(storage);
  } else if (command == "create-other") {
    IyxsObject* object = nullptr;
    takeLock(storage);
    if ((hr = storage->CreateObject(CYxConfigured::ID, 1, &object)) < 0) {
      status = fail("CreateObject", hr);
    } else {
      GUID id{};
      object->GetID(&id);
      object->Release();
      if ((hr = storage->Commit(0, 0)) < 0) {
        status = fail("Commit", hr);
      } else {
        std::printf("%s\n", guidText(id).c_str());
      }
    }
    giveLock(storage);
  } else if (command == "remove") {
    if (!need(1)) return usage();
    GUID id{};
    if (yxsGuidFromString(widen(argv[arg]).c_str(), &id) < 0) return usage();
    takeLock(storage);
    if ((hr = storage->RemoveObject(id, nullptr)) < 0 || (hr = storage->Commit(0, 0)) < 0) {
      status = fail("remove", hr);
    }
    giveLock(storage);
  } else if (command == "rename" || command == "reserve") {
    if (!need(2)) return usage();
    GUID id{};
    if (yxsGuidFromString(widen(argv[arg]).c_str(), &id) < 0) return usage();
    takeLock(storage);
    IyxsObject* object = nullptr;
    if ((hr = storage->GetObject(id, &object)) >= 0) {
      hr = command == "rename"
               ? object->SetString(kCableName, widen(argv[arg + 1]).c_str())
               : object->SetU32(kReservation, static_cast<uint32_t>(std::strtoul(argv[arg + 1], nullptr, 0)));
      object->Release();
    }
    if (hr < 0 || (hr = storage->Commit(0, 0)) < 0) {
      storage->Revert();
      status = fail(command.c_str(), hr);
    }
    giveLock(storage);
  } else if (command == "hold-lock") {
    if (!need(1)) return usage();
    takeLock(storage);
    std::printf("locked\n");
    std::fflush(stdout);
    pause(argv[arg]);
    giveLock(storage);
    std::printf("released\n");
  } else if (command == "hold-lock-forked") {
    if (!need(1)) return usage();
    takeLock(storage);
    std::fflush(stdout);
    // "locked" is printed once the child runs: fork's child handlers are done then.
    int started[2];
    if (pipe(started) != 0) return fail("pipe", -1);
    const pid_t child = fork();
    if (child < 0) return fail("fork", -1);
    if (child == 0) {
      close(started[0]);
      const char ready = 1;
      if (write(started[1], &ready, 1) != 1) _exit(1);
      close(started[1]);
      pause(argv[arg]);
      _exit(0);
    }
    close(started[1]);
    char ready = 0;
    if (read(started[0], &ready, 1) != 1) return fail("child start", -1);
    close(started[0]);
    std::printf("locked %d\n", static_cast<int>(child));
    std::fflush(stdout);
    pause(argv[arg]);
    giveLock(storage);
  } else if (command == "pending-cable") {
    if (!need(2)) return usage();
    GUID id{};
    takeLock(storage);
    if ((hr = createCable(storage, argv[arg], 0, &id)) < 0) {
      status = fail("create", hr);
    } else {
      std::printf("pending %s\n", guidText(id).c_str());
      std::fflush(stdout);
      pause(argv[arg + 1]);
      if ((hr = storage->Commit(0, 0)) < 0) {
        status = fail("Commit", hr);
      } else {
        std::printf("committed\n");
      }
    }
    giveLock(storage);
  } else if (command == "watch") {
    if (!need(1)) return usage();
    IyxsStorageNotifier* notifier = nullptr;
    if ((hr = storage->QueryInterface(IID_IyxsStorageNotifier, reinterpret_cast<void**>(&notifier))) < 0) {
      return fail("notifier", hr);
    }
    Printer printer;
    notifier->RegisterObserver(11, kCableClass, &printer);
    std::printf("watching\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(std::atof(argv[arg]) * 1000)));
    IyxsStorageNotifierControl* control = nullptr;
    if (notifier->QueryInterface(IID_IyxsStorageNotifierControl, reinterpret_cast<void**>(&control)) >= 0) {
      control->UnregisterObserver(&printer, 1);
      control->Release();
    }
    notifier->Release();
  } else {
    storage->Release();
    return usage();
  }
  std::fflush(stdout);
  storage->Release();
  return status;
}
