// The cable item: initialisation, commands, menus and deletion.
#include "ui/cable_provider/tKOVACable.h"

#include "ui/cable_provider/cable_store_access.h"
#include "ui/cable_provider/device_connectors.h"
#include "ui/cable_provider/language.h"
#include "ui/cable_provider/provider_resources.h"
#include "ui/cable_provider/qvsys_framework.h"
#include "ui/framework/item_info.h"
#include "ui/framework/provider.h"
#include "ui/framework/resources.h"

using namespace nQVKOVAUIU100;

namespace {

bool sameKey(const yxCommandKey& a, const yxCommandKey& b) { return a.guid == b.guid && a.index == b.index; }

// The Delete row of the pop-up menu and the toolbar.
HRESULT addDeleteEntry(tKOVACable* cable, std::uint32_t flags, IyxCommandBuilder* builder, std::uint32_t* counter) {
  YX_MANAGE_STATE();
  if (counter == nullptr) return E_POINTER;
  CyxCommandRow row;
  row.command = yxCommandKey{kDeleteCommand, 0};
  row.captionId = kStringDelete;
  row.secondTextId = 0;
  row.imageId = kImageDelete;
  row.position = *counter;
  ++*counter;
  const CyxCommandRow* rowRef = &row;
  yxAddCommandEntry(flags, rowRef, builder, counter, cable->Provider());
  return S_OK;
}

}  // namespace

// ---- command table -------------------------------------------------------------------

const std::vector<YaxCmdEntry<tKOVACable>>& tKOVACable::commandTable() {
  static const std::vector<YaxCmdEntry<tKOVACable>> table = {
      {yxCommandKey{kDeleteCommand, 0}, 0, 0, 2, &tKOVACable::deleteWithConfirmation, nullptr},
  };
  return table;
}

// Built when the library loads.
static const bool gCommandTableBuilt = !tKOVACable::commandTable().empty();

tKOVACableCommand::tKOVACableCommand(tKOVACable* cable) noexcept : CyxCommand(cable), cable_(cable) {}

HRESULT tKOVACableCommand::GetCommandState(yxCommandKey key, std::uint32_t* state) {
  YX_MANAGE_STATE();
  cable_->fillCommandStates();
  auto it = cable_->commandStates_.find(key.guid);
  if (it == cable_->commandStates_.end()) return CyxCommand::GetCommandState(key, state);
  if (state == nullptr) return E_POINTER;
  *state = it->second;
  return S_OK;
}

HRESULT tKOVACableCommand::SetCommandState(yxCommandKey key, std::uint32_t state, std::uint32_t* previous) {
  YX_MANAGE_STATE();
  cable_->fillCommandStates();
  auto it = cable_->commandStates_.find(key.guid);
  if (it == cable_->commandStates_.end()) return CyxCommand::SetCommandState(key, state, previous);
  if (previous != nullptr) *previous = it->second;
  it->second = state;
  CyxProvider* provider = cable_->Provider();
  if (provider != nullptr && provider->GetHostObject() != nullptr) {
    provider->GetHostObject()->SetCommandState(cable_->ObjectId(), key, state);
  }
  return S_OK;
}

HRESULT tKOVACableCommand::ExecCommand(yxCommandKey key) {
  YX_MANAGE_STATE();
  for (const YaxCmdEntry<tKOVACable>& row : tKOVACable::commandTable()) {
    if (!sameKey(row.key, key)) continue;
    // The command answers S_OK whatever its handler answered (a declined or failed
    // deletion included): the host expects no more than that it ran.
    if (row.handler != nullptr) {
      (cable_->*row.handler)();
    } else if (row.handlerWithArgument != nullptr) {
      (cable_->*row.handlerWithArgument)(nullptr);
    }
    return S_OK;
  }
  return S_FALSE;
}

HRESULT tKOVACableCommand::QueryCommand(void*) { return S_FALSE; }

tKOVACablePopupMenu::tKOVACablePopupMenu(tKOVACable* cable) noexcept : CyxPopupMenu(cable) {}

HRESULT tKOVACablePopupMenu::AddEntries(std::uint32_t flags, IyxCommandBuilder* builder, std::uint32_t* counter) {
  CyxPopupMenu::AddEntries(flags, builder, counter);
  return addDeleteEntry(static_cast<tKOVACable*>(Item()), flags, builder, counter);
}

tKOVACableToolbar::tKOVACableToolbar(tKOVACable* cable) noexcept : CyxToolbar(cable) {}

HRESULT tKOVACableToolbar::AddEntries(std::uint32_t flags, IyxCommandBuilder* builder, std::uint32_t* counter) {
  CyxToolbar::AddEntries(flags, builder, counter);
  return addDeleteEntry(static_cast<tKOVACable*>(Item()), flags, builder, counter);
}

// ---- the item ------------------------------------------------------------------------

tKOVACable::tKOVACable()
    : commandStates_(&guidLess),
      command_(this),
      popupMenu_(this),
      toolbar_(this),
      baseCommand_(Command()),
      basePopupMenu_(PopupMenu()),
      baseToolbar_(Toolbar()) {
  UseCommand(&command_);
  UsePopupMenu(&popupMenu_);
  UseToolbar(&toolbar_);
}

tKOVACable::~tKOVACable() {
  // The base outlives these members and still reaches its sub-objects when it is
  // destroyed: point it back at its own.
  UseCommand(baseCommand_);
  UsePopupMenu(basePopupMenu_);
  UseToolbar(baseToolbar_);
}

void tKOVACable::fillCommandStates() {
  if (commandStatesFilled_) return;
  for (const YaxCmdEntry<tKOVACable>& row : commandTable()) commandStates_[row.key.guid] = row.initialState;
  commandStatesFilled_ = true;
}

HRESULT tKOVACable::Initialize(const GUID* objectId, IyxsObject* object, IUnknown* storage, IUnknown* hostObject,
                               CyxProvider* provider) {
  YX_MANAGE_STATE();
  m_images[2] = m_images[3] = kImageCableInitializing;
  // The system name comes first: a remote cable must never fall back to the local
  // configuration because a later step (the help path) failed.
  if (!yxpNoName(Record().name)) systemName_ = Record().name;
  try {
    const HRESULT result = CyxItemUI::Initialize(objectId, object, storage, hostObject, provider);
    throwIfFailed(result);
    m_flags |= kYxItemDeleteKey;
    m_text0 = yxWidenThreadAnsi(getHelpFilePath().c_str()) + L"::/Sampra_KOVA.html";
    m_images[2] = m_images[3] = -1;
    return result;
  } catch (...) {
    // Errors here never reach the host; the initialising images stay.
    return S_OK;
  }
}

HRESULT tKOVACable::InvokeCommand(yxCommandKey key) {
  YX_MANAGE_STATE();
  try {
    const HRESULT result = CyxItemUI::InvokeCommand(key);
    if (result == S_OK) return S_OK;
    // The device entries answer S_OK after showing their own error message.
    if (key.index == kAddDeviceIndex) {
      addDevice(key.guid);
      return S_OK;
    }
    if (key.index == kRemoveDeviceIndex) {
      removeDevice(key.guid);
      return S_OK;
    }
    return result;
  } catch (HRESULT hr) {
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT tKOVACable::BuildContextMenu(std::uint32_t flags, IyxCommandBuilder* builder) {
  YX_MANAGE_STATE();
  try {
    buildAddDeviceSubmenu(builder);
    buildRemoveDeviceSubmenu(builder);
    return CyxItemUI::BuildContextMenu(flags, builder);
  } catch (HRESULT hr) {
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT tKOVACable::DeleteItem(bool quiet) {
  YX_MANAGE_STATE();
  try {
    const GUID cable = cableId();
    {
      tCableSession session(systemName_);
      if (!quiet) {
        const std::wstring text = loadProviderString(kStringConfirmDelete);
        std::wstring name;
        {
          tCableReader reader(session);
          name = readCableName(reader.get(), cable);
        }
        const std::wstring message = formatText(text, name);
        const std::wstring caption = loadProviderString(kStringConfirmDeleteCaption);
        // Without a host to ask, the answer is No: nothing is deleted unasked.
        std::uint32_t answer = kMessageNo;
        if (IyxHostObject* host = CyxProvider::GetCurrentHostObject()) {
          host->ShowMessage(message.c_str(), caption.c_str(), kMessageYesNo, &answer);
        }
        if (answer != kMessageYes) return S_FALSE;
      }
      std::vector<CQVIM> devices;
      listConnectedDevices(devices);
      for (const CQVIM& record : devices) {
        CqvComPtr<IyxSysPropertyBag> bag = getDeviceResource(record);
        if (!bag) continue;
        GUID device = GUID_NULL;
        // A device whose id cannot be read is left alone: no connector is written
        // for an id that was not read.
        if (bag->GetGuid(qvsys::kTagObjectId, &device) != S_OK) continue;
        // A device that cannot be taken off shows its own message; the cable is
        // deleted all the same.
        removeDevice(device);
      }
      tCableWriter writer(session);
      writer.deleteCable(cable);
      writer.commit();
    }
    return CyxItemUI::DeleteItem(true);
  } catch (HRESULT hr) {
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}
