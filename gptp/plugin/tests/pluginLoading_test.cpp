// The plug-in loaded as the manager loads it, into a process that is linked with
// neither the plug-in nor the engine: its references to the engine's functions
// must be resolved by the loader, so it loads only after the engine has been
// loaded with global binding.

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/core/status.h"

namespace {

struct trInstance;

template <class tFunction>
tFunction symbol(void* library, const char* name) {
  return reinterpret_cast<tFunction>(dlsym(library, name));
}

TEST(PluginLoading, NeedsTheEngineFirstAndThenReportsToIt) {
  // Without the engine the loader refuses the plug-in and names a missing function.
  ASSERT_EQ(dlopen(TR_GPTP_PATH, RTLD_NOW | RTLD_LOCAL), nullptr);
  const std::string error = dlerror();
  EXPECT_NE(error.find("undefined symbol: qvkzm_"), std::string::npos) << error;

  void* engine = dlopen(ENGINE_PATH, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(engine, nullptr) << dlerror();
  void* plugin = dlopen(TR_GPTP_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();

  auto setStatePath = symbol<void (*)(const char*)>(engine, "kzmsim_setStatePath");
  auto waitForCalls = symbol<bool (*)(const char*, const void*, size_t, int32_t)>(engine, "kzmsim_waitForCalls");
  auto getAPIVersion = symbol<int32_t (*)()>(plugin, "qvkzmtr_getAPIVersion");
  auto initialize = symbol<void (*)(trInstance**, const char*, qverr::Status*)>(plugin, "qvkzmtr_initialize");
  auto setArgv0 = symbol<int32_t (*)(trInstance**, const char*)>(plugin, "qvtrtest_setSubprocArgv0");
  auto start = symbol<void (*)(trInstance**, qverr::Status*)>(plugin, "qvkzmtr_start");
  auto stop = symbol<void (*)(trInstance**)>(plugin, "qvkzmtr_stop");
  auto finalize = symbol<void (*)(trInstance**)>(plugin, "qvkzmtr_finalize");
  for (void* function : {reinterpret_cast<void*>(setStatePath), reinterpret_cast<void*>(waitForCalls),
                         reinterpret_cast<void*>(getAPIVersion), reinterpret_cast<void*>(initialize),
                         reinterpret_cast<void*>(setArgv0), reinterpret_cast<void*>(start),
                         reinterpret_cast<void*>(stop), reinterpret_cast<void*>(finalize)}) {
    ASSERT_NE(function, nullptr);
  }
  EXPECT_EQ(getAPIVersion(), 2);
  setStatePath("");

  // A daemon that cannot be executed: the watchdog's report reaches the engine.
  qverr::Status status = qverr::Status::empty();
  static trInstance* slot = nullptr;
  initialize(&slot, R"({"interface": "eth0"})", &status);
  ASSERT_EQ(status._code, 0);
  ASSERT_EQ(setArgv0(&slot, "/nonexistent/8021as_wrapper"), 0);
  start(&slot, &status);
  ASSERT_EQ(status._code, 0);
  EXPECT_TRUE(waitForCalls("qvkzm_setTRQuality", &slot, 1, 5000));
  EXPECT_TRUE(waitForCalls("qvkzm_updateMetaData", &slot, 1, 5000));
  stop(&slot);
  finalize(&slot);
  qverr::Status::clear(&status);
}

}  // namespace
