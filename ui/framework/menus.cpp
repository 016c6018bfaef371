/*
 * Turns command rows into the host's entry records and implements the Build slot of the item-level
 * and provider-level build sub-objects. An item's Build adds its own entries through AddEntries,
 * then passes the request, with the delegated bit set, to each handler in its router, guarded
 * against re-entry. A provider's batch Build only calls AddEntries. AddEntries, overridden by
 * derived classes, receives the position counter that yxBuildCommandEntry advances. The explicit
 * instantiations pair with the extern declarations in the header, so the templates are compiled
 * here.
 */
#include "ui/framework/menus.h"

#include <cstring>

#include "ui/framework/item_ui.h"
#include "ui/framework/provider.h"
#include "ui/framework/resources.h"

namespace {

// The row's text when not empty, else the string `id` (-1: none). Whether the
// field counts as given (the mask bit), also when the loaded string was empty.
bool textField(const std::wstring& text, int id, CyxProvider* provider, BSTR& out) {
  // The inline text wins over the id, and its BSTR keeps the text's exact length.
  if (!text.empty()) {
    out = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    return true;
  }
  // Example: an empty caption with captionId 5 loads string 5 for `provider`; an empty caption
  // with -1 leaves out untouched and the mask bit unset.
  if (id != -1) {
    yxLoadResourceString(id, &out, provider);
    return true;
  }
  return false;
}

}  // namespace

bool yxBuildCommandEntry(std::uint32_t flags, const CyxCommandRow* row, YX_COMMAND_ENTRY& record,
                         std::uint32_t* counter, CyxProvider* provider) {
  if (row == nullptr) return false;
  if ((flags & kYxBuildDelegated) != 0 && (row->rowFlags & kYxRowOwnItemOnly) != 0) return false;
  // Clearing first leaves unused texts null, so the caller's SysFreeString on them does nothing,
  // and leaves every unused field of the host's record zero.
  std::memset(&record, 0, sizeof(record));
  record.mask = kYxEntryAlways;
  record.command = row->command;
  // A command key of all zeros leaves the command bit out of the mask, but the key is still
  // copied.
  if (!yxIsNullCommandKey(row->command)) {
    record.mask |= kYxEntryCommand;
    record.commandFlag = 2;
  }
  if (textField(row->caption, row->captionId, provider, record.caption)) record.mask |= kYxEntryCaption;
  record.value = row->value;
  // An icon handle in the row wins over imageId. An icon loaded by id sets the mask bit whatever
  // the load produced.
  if (row->image != nullptr) {
    record.image = row->image;
    record.mask |= kYxEntryImage;
  } else if (row->imageId != -1) {
    // Only icons fall back to the current provider when none was passed; the captions above get
    // `provider` as it was passed, null included.
    CyxProvider* iconProvider = provider != nullptr ? provider : CyxProvider::FindProvider(nullptr);
    yxLoadResourceIcon(iconProvider, row->imageId, &record.image);
    record.mask |= kYxEntryImage;
  }
  record.group = row->group;
  // Grouped rows keep their own position, and ungrouped rows are shifted by the rows counted so
  // far. Example: two ungrouped rows, both with position 10, and a counter starting at 0 get 10
  // and 11, leaving the counter at 2; with a null counter both stay at 10.
  if (!yxIsNullCommandKey(row->group)) {
    record.mask |= kYxEntryGroup;
    record.position = row->position;
  } else {
    std::uint32_t count = counter != nullptr ? *counter : 0;
    record.position = row->position + count;
    if (counter != nullptr) ++*counter;
  }
  if (textField(row->secondText, row->secondTextId, provider, record.secondText)) record.mask |= kYxEntrySecondText;
  // extra2 reaches the record only together with a non-zero extra1.
  if (row->extra1 != 0) {
    record.mask |= kYxEntryExtras;
    record.extra1 = row->extra1;
    record.extra2 = row->extra2;
  }
  return true;
}

void yxAddCommandEntry(std::uint32_t flags, const CyxCommandRow*& row, IyxCommandBuilder* builder,
                       std::uint32_t* counter, CyxProvider* provider) {
  // The record is left unset when the row is rejected, and nothing is freed then.
  YX_COMMAND_ENTRY record;
  if (yxBuildCommandEntry(flags, row, record, counter, provider)) {
    // The texts are freed right after AddEntry, also when there is no builder, so a builder must
    // copy them; the icon is not freed here.
    if (builder != nullptr) builder->AddEntry(&record);
    SysFreeString(record.caption);
    SysFreeString(record.secondText);
  }
  row = nullptr;
}

// The base gets the item's owner unknown rather than the item itself.
template <class I, const IID* Id>
CyxBuildSubObject<I, Id>::CyxBuildSubObject(CyxItemUI* item) noexcept
    : CyxSubObject<I>(item->OwnerUnknown()), m_item(item) {}

template <class I, const IID* Id>
HRESULT CyxBuildSubObject<I, Id>::Build(std::uint32_t flags, IyxCommandBuilder* builder) {
  if (builder == nullptr) return E_POINTER;
  // An item that is reached again through its own delegates has added its entries.
  CyxRoutingScope routing(this, CyxRoutedMethod::kBuild);
  if (routing.Reentered()) return S_OK;
  // One counter serves this item's own rows only; each delegate's Build starts its own at 0.
  std::uint32_t counter = 0;
  AddEntries(flags, builder, &counter);
  // Delegates see kYxBuildDelegated, so their rows marked kYxRowOwnItemOnly are skipped. Their
  // results are ignored, and this Build returns S_OK.
  for (std::size_t i = 0; i < m_router.Count(); ++i) {
    m_router.At(i)->Build(flags | kYxBuildDelegated, builder);
  }
  return S_OK;
}

template <class I, const IID* Id>
HRESULT CyxBuildSubObject<I, Id>::AddEntries(std::uint32_t, IyxCommandBuilder*, std::uint32_t*) {
  return S_FALSE;
}

template <class I, const IID* Id>
CyxBatchBuildSubObject<I, Id>::CyxBatchBuildSubObject(CyxProvider* provider) noexcept
    : CyxSubObject<I>(static_cast<IyxProvider5*>(provider)), m_provider(provider) {}

template <class I, const IID* Id>
HRESULT CyxBatchBuildSubObject<I, Id>::Build(std::uint32_t a, IyxCommandBuilder* builder, std::uint32_t b) {
  if (builder == nullptr) return E_POINTER;
  std::uint32_t counter = 0;
  return AddEntries(a, builder, b, &counter);
}

template <class I, const IID* Id>
HRESULT CyxBatchBuildSubObject<I, Id>::BatchSlot4() {
  return E_NOTIMPL;
}

template <class I, const IID* Id>
HRESULT CyxBatchBuildSubObject<I, Id>::AddEntries(std::uint32_t, IyxCommandBuilder*, std::uint32_t, std::uint32_t*) {
  return S_FALSE;
}

// Each instantiation here matches an extern declaration in menus.h.
template class CyxBuildSubObject<IyxPopupMenu, &IID_IyxPopupMenu>;
template class CyxBuildSubObject<IyxMenu, &IID_IyxMenu>;
template class CyxBuildSubObject<IyxToolbar, &IID_IyxToolbar>;
template class CyxBuildSubObject<IyxStatusbar, &IID_IyxStatusbar>;
template class CyxBatchBuildSubObject<IyxBatchPopupMenu, &IID_IyxBatchPopupMenu>;
template class CyxBatchBuildSubObject<IyxBatchMenu, &IID_IyxBatchMenu>;
template class CyxBatchBuildSubObject<IyxBatchToolbar, &IID_IyxBatchToolbar>;
