/*
 * Sets up the explorer side of the provider tests. The first call of providerExport prepares a
 * simulated Windows environment once per process, loads the provider library and finds its
 * yxGetProvider export. SetUp resets the storage and framework simulations, records their
 * live-object, pending-write and re-entrant-lock counters, and starts a host that shows the local
 * system and three remote targets before the provider is initialised. TearDown terminates the
 * provider and expects every counter back at its recorded value. The helpers read and write cables
 * through cable store sessions and build cable and device records. They also copy a device's
 * framework resource into a host bag, so tests can show cables and devices to the provider.
 */
#include "ui/cable_provider/tests/explorer_fixture.h"

#include <cstdlib>

extern "C" HRESULT yxsGuidToString(const GUID* guid, wchar_t* buffer, size_t capacity);
extern "C" HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);

namespace kovauitest {

PFN_yxGetProvider providerExport() {
  // The static lambda runs only on the first call, so the registry, module, icon, locale and
  // language setup is done once per process and every later test reuses the same entry pointer.
  static PFN_yxGetProvider entry = [] {
    win32sim::reset();
    // With QVKOVAUIU_TEST_NO_INSTALL_PATH set, the key exists but has no SelfRegisteredPath value.
    if (std::getenv("QVKOVAUIU_TEST_NO_INSTALL_PATH") == nullptr) {
      win32sim::setRegistryValue(L"Software\\Quorvane\\Orbisca", L"SelfRegisteredPath", kInstallPath);
    } else {
      win32sim::addRegistryKey(L"Software\\Quorvane\\Orbisca");
    }
    // Names the explorer's process registered before it loads its providers: the
    // refresh message's id is not the first of the range.
    RegisterClipboardFormatW(L"explorer test format");
    RegisterWindowMessageW(L"explorer test message");
    // The explorer's last resource library, with the icons the provider uses.
    win32sim::installModule(L"YxYax.dll", "/opt/orbisca/YxYax.dll");
    for (unsigned id : {11048u, 11129u, 11134u, 12111u}) win32sim::addIcon(L"YxYax.dll", id);
    if (const char* lcid = std::getenv("QVKOVAUIU_TEST_LCID")) {
      // The variable is parsed as hexadecimal, so a value of 409 gives the locale id 0x409.
      win32sim::setUserLocale(static_cast<LCID>(std::strtoul(lcid, nullptr, 16)));
    }
    if (const char* library = std::getenv("QVKOVAUIU_TEST_LANGUAGE_LIBRARY")) {
      // A language library at the computed path, with its own strings.
      std::wstring path = kInstallPath;
      path += L"UI Providers\\qvkovaui";
      // Each byte of the variable is widened to one wchar_t, and the result is appended right
      // after "qvkovaui" with no separator.
      for (const char* c = library; *c != 0; ++c) path += static_cast<wchar_t>(*c);
      win32sim::installModule(path, "/opt/orbisca/UI Providers/qvkovaui" + std::string(library));
      win32sim::addString(path, 112, "L\xF6schen");
      win32sim::addString(path, 115, "Verbundene Ger\xE4te");
    }
    // If loading fails, the entry is null for the whole process, and the ASSERT in SetUp stops
    // every test.
    void* library = dlopen(QVKOVAUIU_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    return library == nullptr ? nullptr : reinterpret_cast<PFN_yxGetProvider>(dlsym(library, "yxGetProvider"));
  }();
  return entry;
}

std::wstring take(BSTR text) {
  // SysStringLen keeps the full length, embedded nulls included. The BSTR is freed in every case,
  // so the caller hands over its ownership, and a null BSTR gives an empty string.
  std::wstring value = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return value;
}

std::wstring guidText(const GUID& id) {
  wchar_t text[40] = {};
  // The result of the call is ignored: if it fails, the zeroed buffer gives an empty string. The
  // 40 characters hold a braced GUID of 38 characters and its terminator.
  yxsGuidToString(&id, text, 40);
  return text;
}

CQVIM cableRecord(const GUID& cable, const wchar_t* system) {
  CQVIM record;
  record.itemClass = kCableItemClass;
  record.identity = cable;
  // Only a non-empty system name is stored; a null or empty one leaves the record's name unset,
  // which marks the local system.
  if (system != nullptr && system[0] != 0) record.name = SysAllocString(system);
  return record;
}

CQVIM deviceRecord(const GUID& device, const wchar_t* system) {
  CQVIM record;
  record.itemClass = kDeviceItemClass;
  record.identity = device;
  if (system != nullptr && system[0] != 0) record.name = SysAllocString(system);
  return record;
}

IyxSysPropertyBag* frameworkResource(IqvsysFramework* framework, const wchar_t* system, const GUID& device) {
  IqvsysResourceFilter* filter = nullptr;
  EXPECT_EQ(framework->CreateFilter(&filter), S_OK);
  // EXPECT is used instead of ASSERT because the function returns a value; any failure returns
  // nullptr instead.
  if (filter == nullptr) return nullptr;
  filter->AddGuidCondition(qvsys::kTagObjectId, device);
  IqvsysEnumItems* items = nullptr;
  EXPECT_EQ(framework->FindResources(system, 1, filter, &items), S_OK);
  filter->Release();
  std::vector<IUnknown*> found = qvsystest::drain(items);
  EXPECT_EQ(found.size(), 1u);
  // Exactly one resource must match the object id. Otherwise every found object is released and
  // nullptr is returned.
  if (found.size() != 1) {
    qvsystest::releaseAll(found);
    return nullptr;
  }
  // The caller takes over the single reference of the found bag.
  return static_cast<IyxSysPropertyBag*>(found[0]);
}

void ExplorerTest::SetUp() {
  PFN_yxGetProvider entry = providerExport();
  ASSERT_NE(entry, nullptr);
  data_ = std::make_unique<qvsystest::DataDir>();
  for (const char* target : {"rt1", "rt2", "rt3"}) data_->addTarget(target);
  // The simulations are reset after the targets are added to the data directory.
  yxsSim_reset();
  qvsysSim_reset();
  // The storage is as strict as a real one: its lock is not re-entrant, and writes
  // left pending at an unlock are counted.
  yxsSim_setStrict(1);
  // TearDown compares these counters with the recorded values instead of zero, so only what
  // changed during the test counts.
  uncommitted_ = yxsSim_uncommittedAtUnlock();
  reentrant_ = yxsSim_reentrantLockAttempts();
  hostObjects_ = explorersim::liveObjects();
  frameworkObjects_ = qvsysSim_liveObjects();
  storageObjects_ = yxsSim_liveObjects();
  host_ = std::make_unique<explorersim::Explorer>();
  // The explorer shows the local system and the remote targets at once.
  for (const wchar_t* target : {L"", L"rt1", L"rt2", L"rt3"}) {
    IyxsStorage* storage = nullptr;
    ASSERT_EQ(yxsGetConfiguration(target, &storage), S_OK);
    host_->addStorage(storage);
    // The fixture gives back its own reference right after handing the storage to the host.
    storage->Release();
  }
  // The user answers "No" to a question unless a test says otherwise.
  host_->answerMessages(7);
  ASSERT_EQ(entry(FALSE, &provider_), S_OK);
  ASSERT_EQ(provider_->Initialize(host_->services(), 0, 0, host_->hostObject()), S_OK);
}

void ExplorerTest::TearDown() {
  // provider_ is still null when SetUp stopped before the provider was created.
  if (provider_ != nullptr) {
    provider_->Terminate();
    provider_->Release();
  }
  // The host is destroyed and the framework shut down before the live-object checks, so objects
  // freed by them are counted as gone.
  host_.reset();
  qvsysSim_shutdown();
  EXPECT_EQ(explorersim::liveObjects(), hostObjects_) << "host objects the provider did not give back";
  EXPECT_EQ(qvsysSim_liveObjects(), frameworkObjects_) << "framework objects left alive";
  EXPECT_EQ(yxsSim_liveObjects(), storageObjects_) << "storage objects left alive";
  EXPECT_EQ(yxsSim_uncommittedAtUnlock(), uncommitted_) << "writes left pending at an unlock";
  EXPECT_EQ(yxsSim_reentrantLockAttempts(), reentrant_) << "the storage lock was asked for again";
  data_.reset();
}

GUID ExplorerTest::createCable(const wchar_t* target) {
  nQVOSTRAS100::tStatus status;
  nQVCKOVA100::tKOVASession session(target, status);
  GUID cable = GUID_NULL;
  {
    nQVCKOVA100::tKOVAWriterWithLock writer(session, status);
    // writer.writer is null when the lock could not be taken. The failure is then in status, the
    // EXPECT reports it, and GUID_NULL is returned.
    if (writer.writer != nullptr) {
      writer.writer->createCable(&cable, status);
      writer.writer->commit(status);
    }
  }
  EXPECT_EQ(status.code, 0);
  return cable;
}

std::vector<GUID> ExplorerTest::cables(const wchar_t* target) {
  nQVOSTRAS100::tStatus status;
  nQVCKOVA100::tKOVASession session(target, status);
  nQVCKOVA100::tKOVAReaderWithLock reader(session, status);
  // At most 64 cables are listed. count goes in as the capacity and comes back as the number
  // found; on a failing status the vector is emptied.
  std::vector<GUID> ids(64);
  size_t count = ids.size();
  if (reader.reader != nullptr) reader.reader->listCables(ids.data(), &count, status);
  EXPECT_EQ(status.code, 0);
  ids.resize(status.code == 0 ? count : 0);
  return ids;
}

std::wstring ExplorerTest::cableName(const wchar_t* target, const GUID& cable) {
  nQVOSTRAS100::tStatus status;
  nQVCKOVA100::tKOVASession session(target, status);
  nQVCKOVA100::tKOVAReaderWithLock reader(session, status);
  wchar_t name[256] = {};
  size_t length = 256;
  if (reader.reader != nullptr) reader.reader->getCableName(cable, name, &length, status);
  // A name is read into a 256-character buffer; any non-zero status gives "<error>" instead.
  return status.code == 0 ? name : L"<error>";
}

IUnknown* ExplorerTest::showCable(const GUID& cable, const wchar_t* system) {
  IyxSysPropertyBag* bag = nullptr;
  const bool local = system == nullptr || system[0] == 0;
  // For the local system, the bag comes from the local expert, looked up by the cable's GUID text.
  // For a remote system, the bag is built by hand with the cable's id and resource name.
  if (local) {
    IUnknown* expertObject = nullptr;
    EXPECT_EQ(qvsysSim_localExpert(&expertObject), S_OK);
    if (expertObject == nullptr) return nullptr;
    IyxSysExpert* expert = ask<IyxSysExpert>(expertObject, IID_IyxSysExpert);
    EXPECT_EQ(expert->GetPropertyBag(guidText(cable).c_str(), &bag), S_OK);
    expert->Release();
    expertObject->Release();
  } else {
    simhost::HostBag* remote = simhost::HostBag::create();
    remote->SetInt(0x101C000, 1);
    setText(remote, 0x101E000, L"kova");
    remote->SetGuid(0x1022000, cable);
    setText(remote, qvsys::kTagCableResourceName, guidText(cable));
    bag = remote;
  }
  if (bag == nullptr) return nullptr;
  CQVIM record = cableRecord(cable, system);
  IUnknown* resource = host_->addExplorerObject(record, bag, local ? L"" : system);
  // The fixture's reference to the bag is released once the host holds the object.
  bag->Release();
  IUnknown* item = nullptr;
  // The caller owns the returned item, which is null if the provider fails.
  EXPECT_EQ(provider_->HostCreateNthItemUI(&record, resource, 0, resource, &item), S_OK);
  return item;
}

GUID ExplorerTest::addDevice(const wchar_t* system, const yxssim::devices::DeviceProfile& profile) {
  // The device is registered in the framework first. The host bag then copies the framework's
  // texts, simulated flag, id, connector count, and each connector's usable flag and cable text.
  // Failed reads are not checked: numbers stay 0 and missing texts become "<absent>".
  const GUID id = qvsystest::addDevice(system, profile);
  // The explorer's own bag holds what the framework says of the device.
  IUnknown* unknown = nullptr;
  EXPECT_EQ(qvsysInstantiateFramework(&unknown), S_OK);
  auto* framework = static_cast<IqvsysFramework*>(unknown);
  IyxSysPropertyBag* source = frameworkResource(framework, system, id);
  framework->Release();
  // With no matching resource, the id is returned but no host object is added.
  if (source == nullptr) return id;
  simhost::HostBag* bag = simhost::HostBag::create();
  for (uint32_t tag : {qvsys::kTagResourceText, qvsys::kTagProductName, qvsys::kTagUserAlias}) {
    setText(bag, tag, textOf(source, tag));
  }
  int32_t simulated = 0, count = 0;
  source->GetBool(qvsys::kTagSimulated, &simulated);
  bag->SetBool(qvsys::kTagSimulated, simulated);
  bag->SetGuid(qvsys::kTagObjectId, id);
  source->GetInt(qvsys::kTagConnectorCount, &count);
  bag->SetInt(qvsys::kTagConnectorCount, count);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t usable = 0;
    source->GetUnsigned(qvsys::kTagConnectorUsable + i, &usable);
    bag->SetUnsigned(qvsys::kTagConnectorUsable + i, usable);
    setText(bag, qvsys::kTagConnectorCable + i, textOf(source, qvsys::kTagConnectorCable + i));
  }
  source->Release();
  // deviceRecord is used here and in hostBag, so the same record finds this object again.
  host_->addExplorerObject(deviceRecord(id, system), bag, system);
  bag->Release();
  return id;
}

IyxSysPropertyBag* ExplorerTest::hostBag(const GUID& device, const wchar_t* system) {
  return host_->bagOf(host_->explorerObject(deviceRecord(device, system)));
}

std::vector<std::wstring> ExplorerTest::storedConnectors(const GUID& device, const wchar_t* system) {
  // The connectors come from the framework's stored device, not from the host bag, so they show
  // what was saved.
  return qvsystest::readDevice(system, device).profile.cables;
}

std::vector<BuiltEntry> ExplorerTest::contextMenu(IUnknown* item) {
  auto* builder = explorersim::RecordingBuilder::Create();
  IyxItemUI* ui = ask<IyxItemUI>(item, IID_IyxItemUI);
  EXPECT_EQ(ui->BuildContextMenu(0, builder), S_OK);
  ui->Release();
  // The entries are copied out before the builder is released.
  std::vector<BuiltEntry> entries = builder->entries;
  builder->Release();
  return entries;
}

}  // namespace kovauitest
