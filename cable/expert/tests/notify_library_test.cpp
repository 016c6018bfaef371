// notifyLibrary with device libraries given by path: the recorder, a library
// without the entry, and a library that does not exist.
#include <dlfcn.h>

#include "cable/expert/notify_library.h"
#include "cable/expert/tests/expert_fixture.h"

namespace kovatest {
namespace {

using nQVCKOVA100::notifyLibrary;

// A fixed GUID whose fields are all different, so the recorder test can see that the identifier
// reaches the library unchanged.
constexpr GUID kCable = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};

// Every test library has the same file name and only the folder differs. For example,
// devlib("noentry") gives DEVLIBS_DIR + "/noentry/libqvsmpfu.so".
std::string devlib(const char* folder) { return std::string(DEVLIBS_DIR) + "/" + folder + "/libqvsmpfu.so"; }

bool isLoaded(const std::string& path) {
  // RTLD_NOLOAD only finds a library that is already loaded and never loads one. A handle it
  // returns holds a reference, so that reference is closed again at once.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(NotifyLibrary, ALibraryWithoutTheEntryIsUnloadedAgain) {
  const std::string path = devlib("noentry");
  // If the library were already in the process, the check after the calls could not show a leaked
  // reference.
  ASSERT_FALSE(isLoaded(path));
  // Repeated calls: a reference kept by any one call would leave the library loaded at the check
  // below.
  for (int i = 0; i < 3; ++i) notifyLibrary(path.c_str(), kCable, L"a", L"b", 1);
  EXPECT_FALSE(isLoaded(path)) << "each change leaked a reference to the library";
}

TEST(NotifyLibrary, AMissingLibraryIsSkipped) {
  EXPECT_NO_THROW(notifyLibrary("/nonexistent/libqvsmpfu.so", kCable, L"a", L"b", 1));
}

TEST(NotifyLibrary, PassesTheChangeAndRaisesOnlyErrors) {
  const std::string path = devlib("smpfu");
  Recorder recorder(path);
  // The line reservation 0x81 must reach the library unchanged, as must the GUID and both names.
  notifyLibrary(path.c_str(), kCable, L"Old", L"New", 0x81);
  auto calls = recorder.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(simhost::sameGuid(guidOf(calls[0]), kCable));
  EXPECT_STREQ(calls[0].oldName, L"Old");
  EXPECT_STREQ(calls[0].newName, L"New");
  EXPECT_EQ(calls[0].lineReservation, 0x81);

  // A positive answer counts as a warning and must not raise.
  recorder.answer(3);  // a warning
  EXPECT_NO_THROW(notifyLibrary(path.c_str(), kCable, L"Old", L"New", 0));
  // A negative answer raises with that code, and the details name the library's source file and
  // the library.
  recorder.answer(-50107);
  try {
    notifyLibrary(path.c_str(), kCable, L"Old", L"New", 0);
    ADD_FAILURE() << "no exception";
  } catch (const qverr::Exception& e) {
    EXPECT_EQ(e.code(), -50107);
    const std::string details = e.what();
    EXPECT_NE(details.find("recording_library.c"), std::string::npos) << details;
    EXPECT_NE(details.find("qvsmpfu"), std::string::npos) << details;
  }
  // The library is still called when its answer raises, so all three calls are recorded.
  EXPECT_EQ(recorder.calls().size(), 3u);
}

}  // namespace
}  // namespace kovatest
