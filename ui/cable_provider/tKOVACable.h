// The cable item tKOVACable: the configuration explorer's item UI of one KOVA cable.
// Besides what every item UI answers it has the Delete command (pop-up menu, toolbar,
// the Delete key) that asks for a confirmation, takes every device off the cable and
// deletes it through the cable store; the add-device and remove-device sub-menus; the
// child table of connected devices; and the property report.
//
// It lives inside a CQVComPolyObject aggregated into the explorer's object, created by
// the provider's item infos. Host-facing methods catch everything: a thrown HRESULT
// is answered as itself, anything else as E_FAIL, unless a message is shown instead.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/cable_provider/report_interfaces.h"
#include "ui/framework/com_ptr.h"
#include "ui/framework/cqvim.h"
#include "ui/framework/item_ui.h"
#include "ui/framework/menus.h"

class tKOVACable;

namespace nQVKOVAUIU100 {

// {7E184F24-4FAB-4ADC-A63D-26B8A81FDB6D}: the Delete command.
inline constexpr GUID kDeleteCommand = {0x7E184F24, 0x4FAB, 0x4ADC, {0xA6, 0x3D, 0x26, 0xB8, 0xA8, 0x1F, 0xDB, 0x6D}};
// {C8E98B6A-94CA-4FF4-9975-3F691C3212FA}: the add-device sub-menu.
inline constexpr GUID kAddDeviceSubmenu = {0xC8E98B6A, 0x94CA, 0x4FF4, {0x99, 0x75, 0x3F, 0x69, 0x1C, 0x32, 0x12, 0xFA}};
// {AECCC4CC-5C33-4AE2-AE30-CA282D745A93}: the remove-device sub-menu.
inline constexpr GUID kRemoveDeviceSubmenu = {0xAECCC4CC, 0x5C33, 0x4AE2,
                                              {0xAE, 0x30, 0xCA, 0x28, 0x2D, 0x74, 0x5A, 0x93}};
constexpr std::uint32_t kAddDeviceIndex = 24;
constexpr std::uint32_t kRemoveDeviceIndex = 42;
// The one column of the connected-devices table: its id is the caption's string id.
constexpr std::uint32_t kConnectedDevicesColumn = 115;
// Answers of the host's message box.
constexpr std::uint32_t kMessageYes = 6;
constexpr std::uint32_t kMessageNo = 7;
constexpr std::uint32_t kMessageOk = 0;      // style: OK button only
constexpr std::uint32_t kMessageYesNo = 4;   // style: Yes and No buttons

// Thrown by addDevice when the device's first usable connector got a cable since the
// menu was built, or when another client's save replaced this cable on it.
inline constexpr HRESULT kConnectorInUse = static_cast<HRESULT>(0x8004037Bu);

}  // namespace nQVKOVAUIU100

// One row of an item's command table: a command key, two values, the initial state
// and the handler (at most one of the two member-function pointers is set).
template <class T>
struct YaxCmdEntry {
  yxCommandKey key;
  std::uint32_t value1;
  std::uint32_t value2;
  std::uint32_t initialState;
  HRESULT (T::*handler)();
  HRESULT (T::*handlerWithArgument)(void* argument);
};

// The command sub-object of a cable: the command table and the command states.
class tKOVACableCommand : public CyxCommand {
 public:
  explicit tKOVACableCommand(tKOVACable* cable) noexcept;
  HRESULT STDMETHODCALLTYPE GetCommandState(yxCommandKey key, std::uint32_t* state) override;  // 5
  HRESULT STDMETHODCALLTYPE SetCommandState(yxCommandKey key, std::uint32_t state,
                                            std::uint32_t* previous) override;  // 6
  // 9: a key of the table runs its handler; S_OK whatever the handler answered.
  HRESULT ExecCommand(yxCommandKey key) override;
  // 10: no query is handled.
  HRESULT QueryCommand(void* query) override;

 private:
  tKOVACable* cable_;
};

// The pop-up menu and toolbar sub-objects: both add the Delete entry.
class tKOVACablePopupMenu : public CyxPopupMenu {
 public:
  explicit tKOVACablePopupMenu(tKOVACable* cable) noexcept;
  HRESULT AddEntries(std::uint32_t flags, IyxCommandBuilder* builder, std::uint32_t* counter) override;
};
class tKOVACableToolbar : public CyxToolbar {
 public:
  explicit tKOVACableToolbar(tKOVACable* cable) noexcept;
  HRESULT AddEntries(std::uint32_t flags, IyxCommandBuilder* builder, std::uint32_t* counter) override;
};

class tKOVACable : public IyxTableViewModel, public CyxItemUI {
 public:
  tKOVACable();
  ~tKOVACable() override;

  QV_BEGIN_COM_MAP(tKOVACable)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxTableViewModel, IyxTableViewModel)
  QV_COM_INTERFACE_ENTRY_CHAIN(CyxItemUI)
  QV_END_COM_MAP()

  // ---- item UI overrides ----
  // 12: the base first; then the device entries (index 24 adds, 42 removes the device
  // whose id is the key's GUID), answered S_OK.
  HRESULT STDMETHODCALLTYPE InvokeCommand(yxCommandKey key) override;
  // 13: the add and remove sub-menus, then the base.
  HRESULT STDMETHODCALLTYPE BuildContextMenu(std::uint32_t flags, IyxCommandBuilder* builder) override;
  // 50: help topic, the Delete key, the system name; errors never reach the host.
  HRESULT Initialize(const GUID* objectId, IyxsObject* object, IUnknown* storage, IUnknown* hostObject,
                     CyxProvider* provider) override;
  // 60: confirmation (unless quiet), every device off the cable, deletion through the
  // cable store, then the base with quiet set. S_FALSE when the user declines.
  HRESULT DeleteItem(bool quiet) override;
  // IyxReportable slot 3.
  HRESULT STDMETHODCALLTYPE WriteReport(UINT_PTR a, UINT_PTR b, UINT_PTR c, IUnknown* writer) override;

  // ---- IyxTableViewModel ----
  HRESULT STDMETHODCALLTYPE GetColumnIds(std::uint32_t** ids, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE GetColumnInfo(std::uint32_t column, std::uint32_t* first, std::uint32_t* second,
                                          BSTR* caption) override;
  HRESULT STDMETHODCALLTYPE GetCellText(IUnknown* row, std::uint32_t column, BSTR* text) override;
  HRESULT STDMETHODCALLTYPE TableSlot6(UINT_PTR a) override;
  HRESULT STDMETHODCALLTYPE TableSlot7(UINT_PTR a, UINT_PTR b) override;
  HRESULT STDMETHODCALLTYPE EnumRows(IEnumQVIM** out) override;
  HRESULT STDMETHODCALLTYPE TableSlot9(UINT_PTR a, UINT_PTR b, UINT_PTR c, UINT_PTR d, UINT_PTR e,
                                       UINT_PTR f) override;
  HRESULT STDMETHODCALLTYPE TableSlot10(UINT_PTR a, UINT_PTR b, UINT_PTR c) override;
  HRESULT STDMETHODCALLTYPE TableSlot11(UINT_PTR a, UINT_PTR b) override;

  // ---- add and remove device ----
  bool isAddableDeviceFor(bool filter, bool simulated, IyxSysPropertyBag* bag);
  bool isDeviceOnCable(IyxSysPropertyBag* bag);
  void listConnectedDevices(std::vector<CQVIM>& out);
  void listAddableDevices(std::vector<CQVIM>& out);
  BSTR getDeviceLabel(IyxSysPropertyBag* bag);
  // Puts this cable on the device's first usable connector, saves the device through
  // the framework and then changes the explorer's view. A device that is gone, a
  // connector that names another cable before or after the save, and a cable that
  // the store no longer holds end in the "Internal Error" message, with nothing more
  // written.
  void addDevice(const GUID& device);
  void removeDevice(const GUID& device);
  void buildDeviceSubmenu(IyxCommandBuilder* builder, const GUID& submenu, int captionId,
                          const std::vector<CQVIM>& devices, std::uint32_t index);
  void buildAddDeviceSubmenu(IyxCommandBuilder* builder);
  void buildRemoveDeviceSubmenu(IyxCommandBuilder* builder);

  // ---- access to resources ----
  // The cable's own bag (the aggregating item answers it); reference for the caller.
  CqvComPtr<IyxSysPropertyBag> getCableResource();
  // The explorer's bag of a device record of the cable's system, or null.
  CqvComPtr<IyxSysPropertyBag> getDeviceResource(const CQVIM& record);
  // The explorer's bag of the device whose id (0x1022000) is `device`, or null.
  CqvComPtr<IyxSysPropertyBag> findDeviceResource(const GUID& device);

  // The Delete command's handler: DeleteItem with quiet false.
  HRESULT deleteWithConfirmation() { return DeleteItem(false); }

  const std::wstring& systemName() const noexcept { return systemName_; }
  static const std::vector<YaxCmdEntry<tKOVACable>>& commandTable();

 private:
  friend class tKOVACableCommand;

  // The cable's id (0x1022000 of its bag) and its resource name's GUID.
  GUID cableId();
  GUID cableNameGuid();
  // The explorer's record enumerator of the current provider (throws E_FAIL when
  // there is none).
  CqvComPtr<IEnumQVIM> allItemRecords();
  // Shows "Internal Error" with `format` ("%ld" replaced by `error`).
  void showInternalError(const wchar_t* format, HRESULT error);
  // Whether the cable store of the cable's system still holds this cable (a store
  // failure raises its tStatusException).
  bool cableStored();
  // Whether connector `connector` of the device, as the framework has it now, names
  // this cable (`cableName` is its resource name). A device the framework no longer
  // finds throws kItemDoesNotExist.
  bool connectorNamesThisCable(const GUID& device, int connector, const std::wstring& cableName);
  // Asks the explorer to refresh its views of this cable.
  void refreshViews();
  void fillCommandStates();

  std::wstring systemName_;
  std::map<GUID, std::uint32_t, bool (*)(const GUID&, const GUID&)> commandStates_;
  bool commandStatesFilled_ = false;
  tKOVACableCommand command_;
  tKOVACablePopupMenu popupMenu_;
  tKOVACableToolbar toolbar_;
  // The base's own sub-objects, given back to it before the members above go.
  CyxCommand* baseCommand_;
  CyxPopupMenu* basePopupMenu_;
  CyxToolbar* baseToolbar_;
};
