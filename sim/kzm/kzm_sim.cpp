// kzm_sim: a small stand-in for the time-synchronization manager's host process.
// It loads the engine stand-in with global binding, loads each time-reference
// plug-in, checks its API version and runs initialize, start, stop and finalize
// per instance with the instance's protocol configuration, printing every call
// the engine receives in between.
//
// usage: kzm_sim [options]
//   --kzm-json FILE        instances from the manager's configuration file: the
//                          enabled "timeReferences", each with its description
//                          file ("defaults", whose "library" names the plug-in)
//                          and its "protocolConfig"; "enableProtocolGateway"
//   --tr ID LIBRARY JSON   one more instance given directly
//   --select ID            the selected time reference (default: the enabled
//                          instance with the lowest numeric "priority", else the
//                          first)
//   --seconds N            run N seconds (default: until SIGTERM or SIGINT)
//   --engine PATH          the engine library (default: libqvkzm_engine.so beside
//                          this program)
//   --daemon PATH          start this daemon instead of the plug-in's fixed path
//   --state PATH           the engine's state file (default: its own default)
//   --gateway              answer "enabled" to protocol-gateway questions
// Exit status: 0 when every instance started, 1 when one failed, 2 for usage.

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/core/status.h"

namespace {

using nlohmann::json;

struct trInstance;
typedef trInstance** qvkzmtr_handle;

// The plug-in's entry points, looked up by name as the manager does.
struct tPlugin {
  void* handle = nullptr;
  int32_t (*getAPIVersion)() = nullptr;
  void (*getName)(char*) = nullptr;
  void (*initialize)(qvkzmtr_handle, const char*, qverr::Status*) = nullptr;
  void (*start)(qvkzmtr_handle, qverr::Status*) = nullptr;
  void (*stop)(qvkzmtr_handle) = nullptr;
  void (*finalize)(qvkzmtr_handle) = nullptr;
  int32_t (*setSubprocArgv0)(qvkzmtr_handle, const char*) = nullptr;
};

struct tInstanceConfig {
  std::string id;
  std::string library;
  std::string protocolConfig;
  long priority = -1;  // -1: no numeric priority
};

struct tRunning {
  tInstanceConfig config;
  tPlugin* plugin = nullptr;
  trInstance** slot = nullptr;
  bool initialized = false;
  bool started = false;
};

// The engine stand-in's controls, looked up after it was loaded.
struct tEngineControls {
  void (*registerInstance)(const void*, const char*) = nullptr;
  void (*unregisterInstance)(const void*) = nullptr;
  void (*setSelected)(const char*) = nullptr;
  void (*setProtocolGatewayEnabled)(bool) = nullptr;
  void (*setStatePath)(const char*) = nullptr;
  void (*setObserver)(void (*)(void*, const char*), void*) = nullptr;
};

std::atomic<bool> stopRequested{false};

// Instance slots. Plug-ins name per-instance resources (the daemon's socket) after
// the slot's address, and simulated managers of tests running side by side lay out
// their memory alike: the slots live in a mapping whose size, and so whose place,
// depends on the pid.
trInstance** slotStorage(size_t count) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t slotPages = (count * sizeof(trInstance*) + page - 1) / page;
  const size_t pages = slotPages + static_cast<size_t>(getpid()) % 4096;
  void* region = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return nullptr;
  return reinterpret_cast<trInstance**>(static_cast<char*>(region) + (pages - slotPages) * page);
}

void onStopSignal(int) { stopRequested.store(true); }

void say(const char* format, const std::string& a = "", const std::string& b = "") {
  std::printf("kzm_sim: ");
  std::printf(format, a.c_str(), b.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

void printEngineCall(void*, const char* line) {
  std::printf("kzm_sim: engine <- %s\n", line);
  std::fflush(stdout);
}

std::string statusText(const qverr::Status& status) {
  return std::to_string(status._code) + (status._json != nullptr ? std::string(" ") + status._json : "");
}

std::string ownDirectory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string text = path;
  return text.substr(0, text.find_last_of('/'));
}

bool readJsonFile(const std::string& path, json& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  out = json::parse(in, nullptr, false);
  if (out.is_discarded() || !out.is_object()) {
    error = path + " is not a JSON object";
    return false;
  }
  return true;
}

// Reads the enabled instances of a manager configuration file.
bool readKzmJson(const std::string& path, std::vector<tInstanceConfig>& out, bool& gateway, std::string& error) {
  json kzm;
  if (!readJsonFile(path, kzm, error)) return false;
  if (!kzm.contains("timeReferences") || !kzm["timeReferences"].is_object()) {
    error = path + " has no \"timeReferences\" object";
    return false;
  }
  if (kzm.contains("enableProtocolGateway") && kzm["enableProtocolGateway"].is_boolean()) {
    gateway = kzm["enableProtocolGateway"].get<bool>();
  }
  if (kzm.contains("disabled") && kzm["disabled"].is_object()) {
    for (const auto& [id, instance] : kzm["disabled"].items()) say("instance %s is disabled: not loaded", id);
  }
  for (const auto& [id, instance] : kzm["timeReferences"].items()) {
    if (!instance.is_object() || !instance.contains("defaults") || !instance["defaults"].is_string()) {
      error = "instance " + id + " has no \"defaults\" description file";
      return false;
    }
    json description;
    if (!readJsonFile(instance["defaults"].get<std::string>(), description, error)) return false;
    if (!description.contains("library") || !description["library"].is_string()) {
      error = instance["defaults"].get<std::string>() + " names no \"library\"";
      return false;
    }
    tInstanceConfig config;
    config.id = id;
    config.library = description["library"].get<std::string>();
    config.protocolConfig =
        instance.contains("protocolConfig") ? instance["protocolConfig"].dump() : std::string("{}");
    if (instance.contains("priority") && instance["priority"].is_number_integer()) {
      config.priority = instance["priority"].get<long>();
    }
    out.push_back(config);
  }
  return true;
}

template <class tFn>
bool lookUp(void* library, const char* name, tFn& fn) {
  fn = reinterpret_cast<tFn>(dlsym(library, name));
  return fn != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<tInstanceConfig> configs;
  std::string kzmJson, select, enginePath = ownDirectory() + "/libqvkzm_engine.so", daemon, statePath;
  bool stateGiven = false;
  bool gateway = false;
  long seconds = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto need = [&](int n) {
      if (i + n >= argc) {
        std::fprintf(stderr, "kzm_sim: %s needs %d argument(s)\n", arg.c_str(), n);
        std::exit(2);
      }
    };
    if (arg == "--kzm-json") {
      need(1), kzmJson = argv[++i];
    } else if (arg == "--tr") {
      need(3);
      tInstanceConfig config;
      config.id = argv[++i];
      config.library = argv[++i];
      config.protocolConfig = argv[++i];
      configs.push_back(config);
    } else if (arg == "--select") {
      need(1), select = argv[++i];
    } else if (arg == "--seconds") {
      need(1), seconds = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--engine") {
      need(1), enginePath = argv[++i];
    } else if (arg == "--daemon") {
      need(1), daemon = argv[++i];
    } else if (arg == "--state") {
      need(1), statePath = argv[++i], stateGiven = true;
    } else if (arg == "--gateway") {
      gateway = true;
    } else {
      std::fprintf(stderr, "kzm_sim: unknown option %s (see the head of kzm_sim.cpp)\n", arg.c_str());
      return 2;
    }
  }
  if (!kzmJson.empty()) {
    std::vector<tInstanceConfig> fromFile;
    std::string error;
    if (!readKzmJson(kzmJson, fromFile, gateway, error)) {
      std::fprintf(stderr, "kzm_sim: %s\n", error.c_str());
      return 2;
    }
    configs.insert(configs.begin(), fromFile.begin(), fromFile.end());
  }
  if (configs.empty()) {
    std::fprintf(stderr, "kzm_sim: no time-reference instance given (--kzm-json or --tr)\n");
    return 2;
  }

  // The engine first, with global binding: the plug-ins resolve its functions.
  void* engine = dlopen(enginePath.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (engine == nullptr) {
    std::fprintf(stderr, "kzm_sim: cannot load the engine: %s\n", dlerror());
    return 1;
  }
  tEngineControls controls;
  if (!lookUp(engine, "kzmsim_registerInstance", controls.registerInstance) ||
      !lookUp(engine, "kzmsim_unregisterInstance", controls.unregisterInstance) ||
      !lookUp(engine, "kzmsim_setSelected", controls.setSelected) ||
      !lookUp(engine, "kzmsim_setProtocolGatewayEnabled", controls.setProtocolGatewayEnabled) ||
      !lookUp(engine, "kzmsim_setStatePath", controls.setStatePath) ||
      !lookUp(engine, "kzmsim_setObserver", controls.setObserver)) {
    std::fprintf(stderr, "kzm_sim: %s is not the engine stand-in\n", enginePath.c_str());
    return 1;
  }
  if (stateGiven) controls.setStatePath(statePath.c_str());
  controls.setProtocolGatewayEnabled(gateway);
  controls.setObserver(&printEngineCall, nullptr);

  if (select.empty()) {
    const tInstanceConfig* best = &configs.front();
    for (const auto& config : configs) {
      if (config.priority >= 0 && (best->priority < 0 || config.priority < best->priority)) best = &config;
    }
    select = best->id;
  }
  controls.setSelected(select.c_str());
  say("selected time reference: %s", select);

  std::signal(SIGTERM, onStopSignal);
  std::signal(SIGINT, onStopSignal);

  std::map<std::string, std::unique_ptr<tPlugin>> plugins;
  std::vector<std::unique_ptr<tRunning>> running;
  trInstance** slots = slotStorage(configs.size());
  if (slots == nullptr) {
    std::fprintf(stderr, "kzm_sim: out of memory\n");
    return 1;
  }
  bool failed = false;
  for (const auto& config : configs) {
    auto& plugin = plugins[config.library];
    if (!plugin) {
      plugin = std::make_unique<tPlugin>();
      plugin->handle = dlopen(config.library.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (plugin->handle == nullptr) {
        say("cannot load plug-in %s: %s", config.library, dlerror());
      } else if (!lookUp(plugin->handle, "qvkzmtr_getAPIVersion", plugin->getAPIVersion) ||
                 !lookUp(plugin->handle, "qvkzmtr_getName", plugin->getName) ||
                 !lookUp(plugin->handle, "qvkzmtr_initialize", plugin->initialize) ||
                 !lookUp(plugin->handle, "qvkzmtr_start", plugin->start) ||
                 !lookUp(plugin->handle, "qvkzmtr_stop", plugin->stop) ||
                 !lookUp(plugin->handle, "qvkzmtr_finalize", plugin->finalize)) {
        say("plug-in %s lacks a qvkzmtr_ entry point%s", config.library);
        plugin->getAPIVersion = nullptr;
      } else {
        lookUp(plugin->handle, "qvtrtest_setSubprocArgv0", plugin->setSubprocArgv0);
        char name[64] = {};
        plugin->getName(name);
        say("loaded plug-in %s (%s)", config.library, name);
      }
    }
    if (plugin->getAPIVersion == nullptr) {
      failed = true;
      continue;
    }
    if (int32_t version = plugin->getAPIVersion(); version != 2) {
      say("plug-in %s has API version %s, not 2: not used", config.library, std::to_string(version));
      failed = true;
      continue;
    }

    auto instance = std::make_unique<tRunning>();
    instance->slot = &slots[running.size()];
    instance->config = config;
    instance->plugin = plugin.get();
    controls.registerInstance(instance->slot, config.id.c_str());
    qverr::Status status = qverr::Status::empty();
    plugin->initialize(instance->slot, config.protocolConfig.c_str(), &status);
    if (status._code < 0) {
      say("initialize %s failed: %s", config.id, statusText(status));
      controls.unregisterInstance(instance->slot);
      failed = true;
    } else {
      instance->initialized = true;
      say("initialized %s with %s", config.id, config.protocolConfig);
      if (!daemon.empty() && plugin->setSubprocArgv0 != nullptr) {
        plugin->setSubprocArgv0(instance->slot, daemon.c_str());
      }
      plugin->start(instance->slot, &status);
      if (status._code < 0) {
        say("start %s failed: %s", config.id, statusText(status));
        failed = true;
      } else {
        instance->started = true;
        say("started %s", config.id);
      }
    }
    qverr::Status::clear(&status);
    running.push_back(std::move(instance));
  }

  const std::time_t end = seconds >= 0 ? std::time(nullptr) + seconds : 0;
  while (!stopRequested.load() && (seconds < 0 || std::time(nullptr) < end)) usleep(100000);
  say("stopping");

  for (auto& instance : running) {
    if (instance->started) {
      instance->plugin->stop(instance->slot);
      say("stopped %s", instance->config.id);
    }
    if (instance->initialized) {
      instance->plugin->finalize(instance->slot);
      controls.unregisterInstance(instance->slot);
      say("finalized %s", instance->config.id);
    }
  }
  controls.setObserver(nullptr, nullptr);
  for (auto& [path, plugin] : plugins) {
    if (plugin->handle != nullptr) dlclose(plugin->handle);
  }
  return failed ? 1 : 0;
}
