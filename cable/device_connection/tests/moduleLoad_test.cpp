// Loading and unloading the library as the cable expert does (dlopen, call, dlclose):
// the package events at load and unload, and the platform's state surviving while
// the library comes and goes. This program links neither the library nor the
// platform stand-ins; it reaches both only through the dynamic loader.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cable/device_connection/platform/qvguid.h"
#include "support/core/status.h"

namespace {

using ObserveFn = void (*)(const _GUID*, const wchar_t*, const wchar_t*, int,
                           nQVOSTRAS100::tStatus*);

// The stand-ins' plain test entries, found in the already loaded libraries.
struct Controls {
  int (*packageEvents)(int32_t*, int) = nullptr;
  int (*loadStatuses)(int32_t*, int) = nullptr;
  int (*eventTexts)(int, char*, char*, char*, int) = nullptr;
  void (*failNext)(const char*, int32_t) = nullptr;
  void (*reset)() = nullptr;
  void (*addCableBus)(const char*) = nullptr;
  int (*busCount)() = nullptr;
  uint64_t (*busMask)(const char*, uint32_t) = nullptr;
};

template <typename Fn>
void find(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  ASSERT_NE(fn, nullptr) << name;
}

class PalModuleLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Load the platform once on its own so that the controls can be set before the
    // library's load hook runs (the library then finds it already loaded).
    palu_ = dlopen(LIBQVPALU_PATH, RTLD_NOW | RTLD_LOCAL);
    dimu_ = dlopen(LIBQVDIMU_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(palu_, nullptr) << dlerror();
    ASSERT_NE(dimu_, nullptr) << dlerror();
    find(palu_, "qvsim_palPackageEvents", c_.packageEvents);
    find(palu_, "qvsim_palClientLoadStatuses", c_.loadStatuses);
    find(palu_, "qvsim_palPackageEventTexts", c_.eventTexts);
    find(palu_, "qvsim_palFailNext", c_.failNext);
    find(palu_, "qvsim_palResetControls", c_.reset);
    find(dimu_, "qvsim_dimAddCableBus", c_.addCableBus);
    find(dimu_, "qvsim_dimBusCount", c_.busCount);
    find(dimu_, "qvsim_dimBusMask", c_.busMask);
    c_.reset();
  }

  std::vector<int32_t> events() {
    int32_t buffer[64];
    int n = c_.packageEvents(buffer, 64);
    return std::vector<int32_t>(buffer, buffer + std::min(n, 64));
  }

  std::vector<int32_t> loadStatuses() {
    int32_t buffer[64];
    int n = c_.loadStatuses(buffer, 64);
    return std::vector<int32_t>(buffer, buffer + std::min(n, 64));
  }

  void* palu_ = nullptr;
  void* dimu_ = nullptr;
  Controls c_;
};

TEST_F(PalModuleLoad, LoadingLogsEvents0And2AndUnloadingEvents3And1) {
  void* library = dlopen(LIBQVPKOVAU_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(events(), (std::vector<int32_t>{0, 2}));
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_EQ(events(), (std::vector<int32_t>{0, 2, 3, 1}));
  EXPECT_TRUE(loadStatuses().empty());
  // Every event names the module, its build and its entry, and hands over the
  // library's event handler.
  for (int i = 0; i < 4; ++i) {
    char module[128], build[128], entry[128];
    EXPECT_EQ(c_.eventTexts(i, module, build, entry, 128), 1) << "event " << i;
    EXPECT_STREQ(module, "libqvpkovau.so.18.6.0");
    EXPECT_STREQ(build, "18.6.0f1 2018/11/29 11:31:12 qvpkovau/linuxU/x64/gcc-4.4/release");
    EXPECT_STREQ(entry, "ssMain");
  }
}

TEST_F(PalModuleLoad, AFailedLoadingEventReportsTheLoadStatusAndUnloadsSilently) {
  c_.failNext("pkgModulePackageEventLog.0", -50352);
  void* library = dlopen(LIBQVPKOVAU_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(events(), (std::vector<int32_t>{0}));
  EXPECT_EQ(loadStatuses(), (std::vector<int32_t>{-50352}));
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_EQ(events(), (std::vector<int32_t>{0}));
}

TEST_F(PalModuleLoad, AFailedLoadedEventReportsTheLoadStatusAndUnloadsSilently) {
  c_.failNext("pkgModulePackageEventLog.2", -52000);
  void* library = dlopen(LIBQVPKOVAU_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(events(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(loadStatuses(), (std::vector<int32_t>{-52000}));
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_EQ(events(), (std::vector<int32_t>{0, 2}));
}

TEST_F(PalModuleLoad, BusesSurviveTheLibraryBeingLoadedAndUnloadedAgain) {
  const _GUID cable{0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
  const char* name = "534f42d1-d94c-394b-2203-be3a94d12cc9";
  c_.addCableBus(name);
  const int buses = c_.busCount();
  const uint32_t reservations[] = {0x01, 0xFF, 0x00};
  const uint64_t attribute4[] = {0x2AABAFFFFull, 0x7FFFAFFFFull, 0x2AAAAFFFFull};
  // Local binding, then global binding as the cable expert's loader uses it.
  const int modes[] = {RTLD_NOW | RTLD_LOCAL, RTLD_NOW | RTLD_GLOBAL, RTLD_NOW | RTLD_GLOBAL};
  for (int round = 0; round < 3; ++round) {
    void* library = dlopen(LIBQVPKOVAU_PATH, modes[round]);
    ASSERT_NE(library, nullptr) << dlerror();
    auto observe = reinterpret_cast<ObserveFn>(dlsym(library, "observeKOVAConfigurationChange"));
    ASSERT_NE(observe, nullptr);
    nQVOSTRAS100::tStatus status;
    observe(&cable, L"KOVACable0", L"KOVACable0", static_cast<int>(reservations[round]), &status);
    EXPECT_EQ(status.code, 0);
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(LIBQVPKOVAU_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "not unloaded";
    EXPECT_EQ(c_.busMask(name, 4), attribute4[round]) << "round " << round;
  }
  EXPECT_EQ(events(), (std::vector<int32_t>{0, 2, 3, 1, 0, 2, 3, 1, 0, 2, 3, 1}));
  // The platform libraries stay loaded (with their buses) even when their last user
  // lets go of them.
  ASSERT_EQ(dlclose(dimu_), 0);
  dimu_ = dlopen(LIBQVDIMU_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(dimu_, nullptr) << "the interconnect manager was unloaded";
  EXPECT_EQ(c_.busCount(), buses);
}

TEST(PalVersionStrings, CanBeReadFromTheLibraryFileWithoutLoadingIt) {
  std::ifstream file(LIBQVPKOVAU_PATH, std::ios::binary);
  ASSERT_TRUE(file.good());
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const char* const texts[] = {
      "nQVVersion_ProductName=QVPKOVA",
      "nQVVersion_OriginalFilename=libqvpkovau.so.18.6.0",
      "nQVVersion_FileDescription=QV KOVA Pal Device SDK",
      "nQVVersion_ProductVersion=18.6.0f1",
      "nQVVersion_FileVersion=18.6.0f1",
      "nQVVersion_InternalName=QVPKOVA 18.6.0f1",
  };
  for (const char* text : texts) {
    EXPECT_NE(bytes.find(std::string(text) + '\0'), std::string::npos) << text;
  }
}

}  // namespace
