// Menus, pop-up menus, toolbars and status bar: the item UI's four build
// sub-objects, the provider's three batch sub-objects, the command row that
// describes one entry, and its conversion into the host's entry record.
#pragma once

#include <cstdint>
#include <string>

#include "ui/framework/commands.h"

// Flags of Build: bit 1 marks a request an item passes on to a delegate.
inline constexpr std::uint32_t kYxBuildDelegated = 2;
// Row flags: bit 2, the entry is only for the item itself (not as a delegate).
inline constexpr std::uint32_t kYxRowOwnItemOnly = 4;

// One menu or toolbar entry. Negative string and image ids name the explorer's
// resources, ids of 0 and above the provider's; -1 is none.
struct CyxCommandRow {
  yxCommandKey command{};        // all zeros: runs no command
  yxCommandKey group{};          // all zeros: in no group
  int captionId = -1;
  int secondTextId = -1;
  int imageId = -1;
  std::uint32_t value = 0;       // passed through to the host
  std::uint32_t position = 0;
  std::uint32_t extra1 = 0;      // both passed through when extra1 is not 0
  std::uint32_t extra2 = 0;
  std::uint32_t rowFlags = 0;    // kYxRowOwnItemOnly
  std::wstring caption;          // used instead of captionId when not empty
  std::wstring secondText;       // used instead of secondTextId when not empty
  HICON image = nullptr;         // used instead of imageId when not null
};

// Converts `row` into `record` (cleared first). False when the row is not used:
// no row, or a delegated request (flags bit 1) for a row only for the item itself.
// Captions and icons are loaded for `provider` (icons: the current provider when
// null). Advances *counter for a row without a group. The caller frees the
// record's two texts.
bool yxBuildCommandEntry(std::uint32_t flags, const CyxCommandRow* row, YX_COMMAND_ENTRY& record,
                         std::uint32_t* counter, CyxProvider* provider);
// Converts the row and, when it is used, hands the record to the builder's slot 3
// and frees its texts. The caller's row pointer is cleared in every case.
void yxAddCommandEntry(std::uint32_t flags, const CyxCommandRow*& row, IyxCommandBuilder* builder,
                       std::uint32_t* counter, CyxProvider* provider);

// The item-level build sub-object over interface I: slot 3 Build (E_POINTER for a
// null builder; counter = 0; AddEntries; then each handler's Build with flags bit 1
// set; S_OK). A derived item overrides AddEntries in a class derived from its
// instance and installs it with the CyxItemUI::Use* setter.
template <class I, const IID* Id>
class CyxBuildSubObject : public CyxSubObject<I> {
 public:
  explicit CyxBuildSubObject(CyxItemUI* item) noexcept;
  virtual ~CyxBuildSubObject() = default;

  QV_BEGIN_COM_MAP(CyxBuildSubObject)
  QV_COM_INTERFACE_ENTRY_IID(*Id, I)
  QV_END_COM_MAP()

  HRESULT STDMETHODCALLTYPE Build(std::uint32_t flags, IyxCommandBuilder* builder) override;
  // The item's own entries (S_FALSE: none).
  virtual HRESULT AddEntries(std::uint32_t flags, IyxCommandBuilder* builder, std::uint32_t* counter);

  CyxRouter<I>& Router() noexcept { return m_router; }
  CyxItemUI* Item() const noexcept { return m_item; }

 private:
  CyxItemUI* m_item;
  CyxRouter<I> m_router;
};

using CyxPopupMenu = CyxBuildSubObject<IyxPopupMenu, &IID_IyxPopupMenu>;
using CyxMenu = CyxBuildSubObject<IyxMenu, &IID_IyxMenu>;
using CyxToolbar = CyxBuildSubObject<IyxToolbar, &IID_IyxToolbar>;
using CyxStatusbar = CyxBuildSubObject<IyxStatusbar, &IID_IyxStatusbar>;

// The provider-level build sub-object over interface I: slot 3 Build (E_POINTER
// for a null builder; counter = 0; returns AddEntries); slot 4 E_NOTIMPL.
template <class I, const IID* Id>
class CyxBatchBuildSubObject : public CyxSubObject<I> {
 public:
  explicit CyxBatchBuildSubObject(CyxProvider* provider) noexcept;
  virtual ~CyxBatchBuildSubObject() = default;

  QV_BEGIN_COM_MAP(CyxBatchBuildSubObject)
  QV_COM_INTERFACE_ENTRY_IID(*Id, I)
  QV_END_COM_MAP()

  HRESULT STDMETHODCALLTYPE Build(std::uint32_t a, IyxCommandBuilder* builder, std::uint32_t b) override;
  HRESULT STDMETHODCALLTYPE BatchSlot4() override;
  virtual HRESULT AddEntries(std::uint32_t a, IyxCommandBuilder* builder, std::uint32_t b, std::uint32_t* counter);

  CyxProvider* Provider() const noexcept { return m_provider; }

 private:
  CyxProvider* m_provider;
};

using CyxBatchPopupMenu = CyxBatchBuildSubObject<IyxBatchPopupMenu, &IID_IyxBatchPopupMenu>;
using CyxBatchMenu = CyxBatchBuildSubObject<IyxBatchMenu, &IID_IyxBatchMenu>;
using CyxBatchToolbar = CyxBatchBuildSubObject<IyxBatchToolbar, &IID_IyxBatchToolbar>;

extern template class CyxBuildSubObject<IyxPopupMenu, &IID_IyxPopupMenu>;
extern template class CyxBuildSubObject<IyxMenu, &IID_IyxMenu>;
extern template class CyxBuildSubObject<IyxToolbar, &IID_IyxToolbar>;
extern template class CyxBuildSubObject<IyxStatusbar, &IID_IyxStatusbar>;
extern template class CyxBatchBuildSubObject<IyxBatchPopupMenu, &IID_IyxBatchPopupMenu>;
extern template class CyxBatchBuildSubObject<IyxBatchMenu, &IID_IyxBatchMenu>;
extern template class CyxBatchBuildSubObject<IyxBatchToolbar, &IID_IyxBatchToolbar>;
