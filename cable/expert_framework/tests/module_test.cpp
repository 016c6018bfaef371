// The host stand-in loads an expert library by its export and drives the framework
// in it only through the host's interfaces.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/host/host.h"

namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::wstring>;
using Configure = void (*)(int failures, const wchar_t* const* names, int count);

// The single resource name handed to the test module; the GetPropertyBag call below asks for it
// again in lower case.
const wchar_t* const kNames[] = {L"{534F42D1-D94C-394B-2203-BE3A94D12CC9}"};

// dlopen with RTLD_NOLOAD only returns the handle of the library the host already loaded. It adds
// a reference that dlclose drops at the end, and dlsym then finds the module's configure hook.
TEST(HalvexExpertLibrary, LoadedByItsExportAndDrivenThroughTheInterfaces) {
  std::string error;
  std::unique_ptr<simhost::ExpertHost> host =
      simhost::ExpertHost::load(HALVEX_TEST_MODULE, "createHalvexTestExpert", &error);
  ASSERT_NE(host, nullptr) << error;
  void* library = dlopen(HALVEX_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  auto configure = reinterpret_cast<Configure>(dlsym(library, "halvexTestModule_configure"));
  ASSERT_NE(configure, nullptr);
  // Nothing of the framework or the support code is visible from outside.
  EXPECT_EQ(dlsym(library, "_ZN6halvex24classifyCurrentExceptionEv"), nullptr);
  EXPECT_EQ(dlsym(library, "allocBStr"), nullptr);
  configure(1, kNames, 1);

  EXPECT_EQ(simhost::refCountOf(host->unknown()), 8u);  // the host's eight references
  BSTR text = nullptr;
  ASSERT_EQ(host->expert()->Initialize(), S_OK);
  EXPECT_EQ(host->expert()->GetExpertName(&text), S_OK);
  EXPECT_EQ(simhost::takeBStr(text), L"kova");
  simhost::RecordingSink* sink = simhost::RecordingSink::create();
  ASSERT_EQ(host->plugPlay()->SetNotificationSink(sink), S_OK);
  HRESULT hr = S_OK;
  EXPECT_TRUE(host->listNames(&hr).empty());  // the placeholder answers first
  EXPECT_EQ(hr, S_FALSE);
  // The real list arrives asynchronously: wait up to 15 s for one delivery of kind 1 carrying the
  // name, made on the thread named qvckovau.
  ASSERT_TRUE(sink->waitForCount(1, 15s));
  const simhost::Delivery got = sink->deliveries()[0];
  EXPECT_EQ(got.kind, 1);
  EXPECT_EQ(got.names, Names{kNames[0]});
  EXPECT_EQ(got.threadName, "qvckovau");
  // A lower-case GUID names the same resource.
  IyxSysPropertyBag* bag = nullptr;
  ASSERT_EQ(host->expert()->GetPropertyBag(L"{534f42d1-d94c-394b-2203-be3a94d12cc9}", &bag), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(bag->GetString(0x101D000, &name), S_OK);
  EXPECT_EQ(simhost::takeBStr(name), kNames[0]);
  bag->Release();
  EXPECT_EQ(host->expert()->Shutdown(), S_OK);
  // After Shutdown only the test's own sink reference is left.
  EXPECT_EQ(sink->references(), 1u);
  dlclose(library);
  host.reset();
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_EQ(simhost::ThreadProbe::count("qvckovau"), 0);
}

TEST(HalvexExpertLibrary, AMissingExportIsReported) {
  std::string error;
  // Naming an export the library lacks makes load return null, with the missing name in the error
  // text.
  EXPECT_EQ(simhost::ExpertHost::load(HALVEX_TEST_MODULE, "createKOVASysApiExpert", &error), nullptr);
  EXPECT_NE(error.find("createKOVASysApiExpert"), std::string::npos);
}

}  // namespace
