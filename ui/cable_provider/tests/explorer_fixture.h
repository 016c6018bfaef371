// The fixture of the provider's explorer tests: the provider library loaded through
// the dynamic loader and obtained through its export, initialised with the explorer
// stand-in (sim/explorer) that shows the local system and the remote targets, over
// the real cable store and cable expert on the storage stand-in and the
// system-configuration framework stand-in. Every test starts from empty
// storages (local and the targets rt1, rt2, rt3) and ends with every host, framework
// and storage object it made released.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cable/store/kova_store.h"
#include "sim/host/host.h"
#include "sim/qvsysapi/tests/qvsys_test_support.h"
#include "sim/win32/win32_control.h"
#include "sim/yxs/yxs_sim_control.h"
#include "sim/explorer/explorer_host.h"
#include "sim/explorer/report_writer.h"
#include "ui/cable_provider/tests/device_bag.h"

namespace kovauitest {

using explorersim::BuiltEntry;
using explorersim::RecordingReport;

using PFN_yxGetProvider = HRESULT (*)(BOOL createNew, IyxProvider** out);

inline constexpr GUID kCableItemClass = {0x5AA38421, 0x5A74, 0x42D7, {0xB9, 0xA2, 0xC6, 0xAA, 0x3B, 0x48, 0x0B, 0xDB}};
inline constexpr GUID kDeviceCategory = {0x76EBE674, 0x97A2, 0x4B83, {0x98, 0xCB, 0x38, 0x7D, 0x1B, 0x9E, 0x7C, 0x56}};
inline constexpr GUID kRemoteDeviceCategory = {0x173E5372, 0xCE57, 0x4352,
                                               {0x95, 0xAE, 0xE2, 0x57, 0xA3, 0x60, 0x2D, 0x0D}};
inline constexpr GUID kProviderGuid = {0x411B858A, 0x21A0, 0x42D3, {0xA1, 0x90, 0x36, 0x7D, 0x7A, 0x30, 0x06, 0x58}};
// A class of device records of the test explorer.
inline constexpr GUID kDeviceItemClass = {0x0D1CE000, 0x0001, 0x0002, {0, 1, 2, 3, 4, 5, 6, 7}};
inline constexpr const wchar_t* kInstallPath = L"C:\\Orbisca\\";

// The provider library of the process: the explorer's registry and resource
// libraries are set up once, before the library is loaded (the registry is read
// once per process, and the library takes its module handle and registers the
// refresh message when it loads). The library brings its own string table.
PFN_yxGetProvider providerExport();

// The record of a cable item (local: no name) and of a device item.
CQVIM cableRecord(const GUID& cable, const wchar_t* system);
CQVIM deviceRecord(const GUID& device, const wchar_t* system);
// The framework's resource of a device of `system`, found by its id: a copy of its
// own (a reference for the caller), or null (a test failure) when there is not one.
IyxSysPropertyBag* frameworkResource(IqvsysFramework* framework, const wchar_t* system, const GUID& device);
// The text of a BSTR (freed).
std::wstring take(BSTR text);
std::wstring guidText(const GUID& id);

class ExplorerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates and commits a cable in the store of `target`; its id.
  GUID createCable(const wchar_t* target);
  std::vector<GUID> cables(const wchar_t* target);
  std::wstring cableName(const wchar_t* target, const GUID& cable);
  // The explorer shows the cable: its explorer object carries the expert's bag
  // (local) or a bag like it (remote), and the provider creates its item UI.
  // Returns the item's IUnknown (a reference for the test; release it).
  IUnknown* showCable(const GUID& cable, const wchar_t* system = L"");
  // A device in the storage of `system`, shown by the explorer with a bag of its own
  // (a copy of the framework's values).
  GUID addDevice(const wchar_t* system, const yxssim::devices::DeviceProfile& profile);
  // The explorer's bag of a shown device (no reference added).
  IyxSysPropertyBag* hostBag(const GUID& device, const wchar_t* system = L"");
  std::vector<std::wstring> storedConnectors(const GUID& device, const wchar_t* system = L"");
  // The builder's entries of the item's context menu.
  std::vector<BuiltEntry> contextMenu(IUnknown* item);

  IyxProvider* provider_ = nullptr;
  std::unique_ptr<explorersim::Explorer> host_;
  std::unique_ptr<qvsystest::DataDir> data_;

 private:
  int64_t hostObjects_ = 0;
  int64_t frameworkObjects_ = 0;
  int64_t storageObjects_ = 0;
  int64_t uncommitted_ = 0;
  int64_t reentrant_ = 0;
};

// An ExplorerTest with one local cable shown by the explorer, its item UI at hand.
class CableItemFixture : public ExplorerTest {
 protected:
  void SetUp() override {
    ExplorerTest::SetUp();
    cable_ = createCable(L"");
    item_ = showCable(cable_);
    ASSERT_NE(item_, nullptr);
    void* ui = nullptr;
    ASSERT_EQ(item_->QueryInterface(IID_IyxItemUI, &ui), S_OK);
    ui_ = static_cast<IyxItemUI*>(ui);
  }
  void TearDown() override {
    if (ui_ != nullptr) ui_->Release();
    if (item_ != nullptr) item_->Release();
    ExplorerTest::TearDown();
  }
  HRESULT invoke(const GUID& guid, uint32_t index) { return ui_->InvokeCommand(yxCommandKey{guid, index}); }

  GUID cable_{};
  IUnknown* item_ = nullptr;
  IyxItemUI* ui_ = nullptr;
};

// An ExplorerTest run by hand inside a child process (a death-test statement), for
// scenarios that need a process of their own: the registry and the language are
// read once per process. Exits 0 when the scenario had no failure, 1 otherwise.
template <class Scenario>
[[noreturn]] void runInChild(Scenario scenario) {
  struct Session : ExplorerTest {
    void TestBody() override {}
    using ExplorerTest::SetUp;
    using ExplorerTest::TearDown;
  } session;
  session.SetUp();
  if (!::testing::Test::HasFatalFailure()) scenario(session);
  session.TearDown();
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Calls `method` of interface I of `object` (queried; the test fails when absent).
template <class I>
I* ask(IUnknown* object, const IID& iid) {
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
  return static_cast<I*>(out);
}

}  // namespace kovauitest
