// qvsys-sim: the device records and installed experts that the system-configuration
// framework stand-in serves, written and listed through the storage stand-in.
//
// Usage: qvsys-sim [--target NAME] COMMAND [ARGS]
//   add-device PRODUCT ALIAS SIMULATED USABLE...  a device with one connector per
//                                   USABLE flag (0 or 1); SIMULATED is 0 or 1;
//                                   prints its GUID
//   add-expert NAME VERSION         an installed-expert record
//   devices                         "<GUID> <product> \"<alias>\" sim=<0|1> c0=<text> ..."
// Exit status 0, 1 on a storage failure, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/yxs/devices/sim_devices.h"

extern "C" {
HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);
HRESULT yxsGuidToString(const GUID* guid, wchar_t* buffer, size_t capacity);
}

namespace {

using namespace yxssim::devices;

std::wstring widen(const char* text) {
  std::wstring wide;
  while (*text != 0) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text++));
  return wide;
}

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

std::string guidText(const GUID& guid) {
  wchar_t text[40] = {};
  yxsGuidToString(&guid, text, 40);
  return narrow(text);
}

int usage() {
  std::fprintf(stderr,
               "usage: qvsys-sim [--target NAME] add-device PRODUCT ALIAS SIMULATED USABLE...|"
               "add-expert NAME VERSION|devices\n");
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
  const std::string command = argv[arg++];
  IyxsStorage* storage = nullptr;
  if (yxsGetConfiguration(target.c_str(), &storage) < 0) {
    std::fprintf(stderr, "qvsys-sim: cannot open the storage\n");
    return 1;
  }
  int status = 0;
  if (command == "add-device" && argc - arg >= 4) {
    DeviceProfile profile;
    profile.product = widen(argv[arg]);
    profile.alias = widen(argv[arg + 1]);
    profile.simulated = std::strcmp(argv[arg + 2], "1") == 0;
    for (int i = arg + 3; i < argc; ++i) profile.usable.push_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    GUID id{};
    if (createDevice(storage, profile, &id) < 0) {
      status = 1;
    } else {
      std::printf("%s\n", guidText(id).c_str());
    }
  } else if (command == "add-expert" && argc - arg == 2) {
    status = addExpertRecord(storage, widen(argv[arg]).c_str(), widen(argv[arg + 1]).c_str()) < 0 ? 1 : 0;
  } else if (command == "devices" && argc == arg) {
    std::vector<DeviceRecord> devices;
    if (listDevices(storage, devices) < 0) {
      status = 1;
    } else {
      for (const DeviceRecord& device : devices) {
        std::printf("%s %s \"%s\" sim=%d", guidText(device.id).c_str(), narrow(device.profile.product).c_str(),
                    narrow(device.profile.alias).c_str(), device.profile.simulated ? 1 : 0);
        for (size_t i = 0; i < device.profile.cables.size(); ++i) {
          std::printf(" c%zu=%s", i, device.profile.cables[i].empty() ? "-" : narrow(device.profile.cables[i]).c_str());
        }
        std::printf("\n");
      }
    }
  } else {
    status = usage();
  }
  storage->Release();
  return status;
}
