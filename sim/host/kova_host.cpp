// kova-host: the system-configuration host as a program, for end-to-end tests and
// the demo. It loads an expert library by path, calls its export (first with a null
// out pointer), initializes the expert, sets a recording sink and then follows the
// commands on its standard input, one per line, answering on standard output:
//
//   names MIN MS           waits up to MS ms until ListResourceNames gives at least
//                          MIN names: "names <n> <name>..." (also when fewer)
//   notices MIN MS         waits up to MS ms for MIN notifications in all, prints
//                          the new ones: "notice <kind> <thread> <name>..."
//   alias NAME             "alias <user alias of the resource>"
//   rename NAME NEW        "rename 0x<hr> <moved> <other>"
//   save-mask NAME MASK    sets the eight line flags of a copy of the resource's
//                          bag and saves it: "save 0x<hr>"
//   bus NAME               gives the cable an interconnect bus (the device tree of
//                          this process, in the platform stand-in)
//   masks NAME             the bus's two line masks: "masks <attr 4> <attr 3>"
//   device-calls           the calls the recording libqvsmpfu.so got (the host loads
//                          it by name at its start, when there is one, so that its
//                          recordings outlive the expert's load and unload of it):
//                          "device-call <old> <new> <mask>"
//   quit                   shuts the expert down and ends
//
// Names are the resources' braced GUID texts; texts are printed as UTF-8.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/devlibs/device_library_control.h"
#include "sim/host/host.h"
#include "sim/pal/palTestControl.h"

namespace {

using namespace std::chrono_literals;

std::string utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t w : text) {
    const auto c = static_cast<uint32_t>(w);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

// The interconnect bus of a cable: its GUID text in lower case, without braces.
std::string busName(const std::string& resource) {
  std::string name;
  for (char c : resource) {
    if (c != '{' && c != '}') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

class Host {
 public:
  explicit Host(std::unique_ptr<simhost::ExpertHost> host) : host_(std::move(host)) {}

  bool start() {
    if (host_->expert()->Initialize() != S_OK) return false;
    sink_ = simhost::RecordingSink::create();
    return host_->plugPlay()->SetNotificationSink(sink_) == S_OK;
  }
  void stop() {
    host_->expert()->Shutdown();
    host_->releaseAll();
    sink_->Release();
  }

  void names(size_t min, int ms) {
    std::vector<std::wstring> names = host_->listNames();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (names.size() < min && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      names = host_->listNames();
    }
    std::cout << "names " << names.size();
    for (const auto& n : names) std::cout << ' ' << utf8(n);
    std::cout << '\n';
  }

  void notices(size_t min, int ms) {
    sink_->waitForCount(min, std::chrono::milliseconds(ms));
    const std::vector<simhost::Delivery> all = sink_->deliveries();
    for (size_t i = printed_; i < all.size(); ++i) {
      std::cout << "notice " << all[i].kind << ' ' << all[i].threadName;
      for (const auto& n : all[i].names) std::cout << ' ' << utf8(n);
      std::cout << '\n';
    }
    printed_ = all.size();
  }

  void alias(const std::string& name) {
    IyxSysPropertyBag* bag = nullptr;
    const HRESULT hr = host_->expert()->GetPropertyBag(widen(name).c_str(), &bag);
    if (hr != S_OK) {
      std::cout << "alias " << hex(hr) << '\n';
      return;
    }
    BSTR text = nullptr;
    static_cast<IyxSysPropertyBag4*>(bag)->GetString(0x101F000, &text);
    std::cout << "alias " << utf8(simhost::takeBStr(text)) << '\n';
    bag->Release();
  }

  void rename(const std::string& name, const std::string& newName) {
    int32_t moved = 0;
    BSTR other = nullptr;
    const HRESULT hr = host_->expert()->RenameResource(widen(name).c_str(), widen(newName).c_str(), 1, &moved, &other);
    std::cout << "rename " << hex(hr) << ' ' << moved << ' ' << utf8(simhost::takeBStr(other)) << '\n';
  }

  void saveMask(const std::string& name, uint32_t mask) {
    IyxSysPropertyBag* bag = nullptr;
    HRESULT hr = host_->expert()->GetPropertyBag(widen(name).c_str(), &bag);
    if (hr == S_OK) {
      for (uint32_t i = 0; i < 8; ++i) static_cast<IyxSysPropertyBag4*>(bag)->SetUnsigned(0x1047000 + i, (mask >> i) & 1);
      int32_t flag = 0;
      hr = host_->expert()->SaveResource(widen(name).c_str(), bag, &flag);
      bag->Release();
    }
    std::cout << "save " << hex(hr) << '\n';
  }

 private:
  std::unique_ptr<simhost::ExpertHost> host_;
  simhost::RecordingSink* sink_ = nullptr;
  size_t printed_ = 0;
};

void masks(const std::string& name) {
  std::optional<qvsim::BusInfo> bus = qvsim::dimFindBus(busName(name));
  if (!bus) {
    std::cout << "masks none\n";
    return;
  }
  auto word = [&](uint32_t attribute) {
    auto it = bus->masks.find(attribute);
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX",
                  static_cast<unsigned long long>(it == bus->masks.end() ? 0 : it->second.words[0]));
    return std::string(text);
  };
  std::cout << "masks " << word(4) << ' ' << word(3) << '\n';
}

void deviceCalls(void* handle) {
  auto count = handle ? reinterpret_cast<int32_t (*)()>(dlsym(handle, "devlibSim_callCount")) : nullptr;
  auto call = handle ? reinterpret_cast<int32_t (*)(int32_t, tDevLibCall*)>(dlsym(handle, "devlibSim_call")) : nullptr;
  if (count == nullptr || call == nullptr) {
    std::cout << "device-calls none\n";
  } else {
    for (int32_t i = 0; i < count(); ++i) {
      tDevLibCall c{};
      call(i, &c);
      std::cout << "device-call " << utf8(c.oldName) << ' ' << utf8(c.newName) << ' ' << c.lineReservation << '\n';
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kova-host <expert library>\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto create = library ? reinterpret_cast<HRESULT (*)(IUnknown**)>(dlsym(library, "createKOVASysApiExpert")) : nullptr;
  if (create == nullptr) {
    std::fprintf(stderr, "kova-host: %s\n", dlerror());
    return 1;
  }
  void* recorder = dlopen("libqvsmpfu.so", RTLD_NOW | RTLD_LOCAL);
  std::cout << "null-out " << hex(create(nullptr)) << std::endl;
  std::string error;
  std::unique_ptr<simhost::ExpertHost> expert = simhost::ExpertHost::load(argv[1], "createKOVASysApiExpert", &error);
  if (!expert) {
    std::fprintf(stderr, "kova-host: %s\n", error.c_str());
    return 1;
  }
  Host host(std::move(expert));
  if (!host.start()) return 1;
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, a, b;
    in >> command >> a >> b;
    if (command == "quit") break;
    if (command == "names") host.names(std::stoul(a), std::stoi(b));
    else if (command == "notices") host.notices(std::stoul(a), std::stoi(b));
    else if (command == "alias") host.alias(a);
    else if (command == "rename") host.rename(a, b);
    else if (command == "save-mask") host.saveMask(a, static_cast<uint32_t>(std::stoul(b, nullptr, 0)));
    else if (command == "bus") qvsim::dimAddBus(busName(a), 0x74726967, 0x6b766162);
    else if (command == "masks") masks(a);
    else if (command == "device-calls") deviceCalls(recorder);
    else std::cout << "unknown " << command << '\n';
    std::cout.flush();
  }
  host.stop();
  dlclose(library);
  if (recorder != nullptr) dlclose(recorder);
  std::cout << "done" << std::endl;
  return 0;
}
