// The item UI base CyxItemUI: the object that answers the explorer's questions
// about one item (name, images, flags, help, menus, toolbar, clipboard data,
// deletion). Item infos create it inside an aggregating outer object, bind it to
// its record and storage object and initialise it once; the item then lets the
// item UIs of storage objects it refers to take part in its commands and menus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/framework/com_ptr.h"
#include "ui/framework/commands.h"
#include "ui/framework/live_objects.h"
#include "ui/framework/menus.h"
#include "ui/framework/yx_interfaces.h"

class CyxProvider;
class CyxProviderLink;
class CqvFORMATETC;

// Flags of an item UI.
inline constexpr std::uint32_t kYxItemHasChildren = 1;   // bit 0, kept by the framework
inline constexpr std::uint32_t kYxItemDeleteKey = 2;     // bit 1: the Delete key deletes
inline constexpr std::uint32_t kYxItemInitialFlags = 16;

class CyxItemUI : public IyxItemUI5,
                  public IyxBindable2,
                  public IyxUnBindable,
                  public IyxPersistableItem3,
                  public IyxReportable,
                  public IyxTechSupport,
                  public IyxDeviceOverride,
                  public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  CyxItemUI();
  // Releases the object and storage, frees the texts and the record, empties the
  // routers, and leaves the provider's items when its entry still points here and
  // the provider still lives.
  virtual ~CyxItemUI();
  CyxItemUI(const CyxItemUI&) = delete;
  CyxItemUI& operator=(const CyxItemUI&) = delete;

  QV_BEGIN_COM_MAP(CyxItemUI)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxItemUI, IyxItemUI5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxItemUI2, IyxItemUI5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxItemUI3, IyxItemUI5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxItemUI4, IyxItemUI5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxItemUI5, IyxItemUI5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxBindable, IyxBindable2)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxBindable2, IyxBindable2)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxUnBindable, IyxUnBindable)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxPersistableItem, IyxPersistableItem3)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxPersistableItem2, IyxPersistableItem3)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxPersistableItem3, IyxPersistableItem3)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxReportable, IyxReportable)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxTechSupport, IyxTechSupport)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxDeviceOverride, IyxDeviceOverride)
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, (&yxChainToSubObject<CyxItemUI, CyxCommand, &CyxItemUI::Command>))
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, (&yxChainToSubObject<CyxItemUI, CyxPopupMenu, &CyxItemUI::PopupMenu>))
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, (&yxChainToSubObject<CyxItemUI, CyxMenu, &CyxItemUI::Menu>))
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, (&yxChainToSubObject<CyxItemUI, CyxToolbar, &CyxItemUI::Toolbar>))
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, (&yxChainToSubObject<CyxItemUI, CyxStatusbar, &CyxItemUI::Statusbar>))
  QV_END_COM_MAP()

  // ---- IyxItemUI5 (slots 3-48) ----
  HRESULT STDMETHODCALLTYPE GetName(BSTR* out) override;                                   // 3 (and IyxReportable 4)
  HRESULT STDMETHODCALLTYPE SetName(const wchar_t* name) override;                         // 4
  HRESULT STDMETHODCALLTYPE GetImage(std::uint32_t kind, HICON* out) override;             // 5 (and IyxReportable 5)
  HRESULT STDMETHODCALLTYPE GetObjectId(GUID* out) override;                               // 6
  HRESULT STDMETHODCALLTYPE GetChildRecords(std::uint32_t flags, ULONG* count, CQVIM** records) override;  // 7
  HRESULT STDMETHODCALLTYPE ItemSlot8(UINT_PTR a, UINT_PTR b, UINT_PTR c, UINT_PTR d, UINT_PTR e, UINT_PTR f,
                                      std::uint32_t* out) override;                        // 8
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;        // 9
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;  // 10
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;                      // 11
  HRESULT STDMETHODCALLTYPE InvokeCommand(yxCommandKey key) override;                      // 12
  HRESULT STDMETHODCALLTYPE BuildContextMenu(std::uint32_t flags, IyxCommandBuilder* builder) override;  // 13
  HRESULT STDMETHODCALLTYPE BuildMenu(std::uint32_t flags, IyxCommandBuilder* builder) override;         // 14
  HRESULT STDMETHODCALLTYPE BuildStatusbar(std::uint32_t flags, IyxCommandBuilder* builder) override;    // 15
  HRESULT STDMETHODCALLTYPE BuildToolbar(std::uint32_t flags, IyxCommandBuilder* builder) override;      // 16
  HRESULT STDMETHODCALLTYPE GetFlags(std::uint32_t* out) override;                         // 17
  HRESULT STDMETHODCALLTYPE SetFlags(std::uint32_t value) override;                        // 18
  HRESULT STDMETHODCALLTYPE Notify(std::uint32_t kind, UINT_PTR value) override;           // 19
  HRESULT STDMETHODCALLTYPE OnKey(std::uint32_t message, std::uint32_t key, UINT_PTR value) override;  // 20
  HRESULT STDMETHODCALLTYPE GetHelp(std::uint32_t kind, BSTR* text, std::uint32_t* id) override;      // 21
  HRESULT STDMETHODCALLTYPE ItemQueryCommandInfo(void* query) override;                    // 22
  HRESULT STDMETHODCALLTYPE ItemSlot23(UINT_PTR value) override;
  HRESULT STDMETHODCALLTYPE Delete(BOOL quiet) override;                                   // 24
  HRESULT STDMETHODCALLTYPE GetStorageObject(IyxsObject** out) override;                   // 25
  HRESULT STDMETHODCALLTYPE ItemSlot26(std::uint32_t* a, std::uint32_t* b) override;
  HRESULT STDMETHODCALLTYPE ItemSlot27(std::uint32_t* a, std::uint32_t* b) override;
  HRESULT STDMETHODCALLTYPE ItemSlot28(UINT_PTR a, UINT_PTR b, UINT_PTR c) override;
  HRESULT STDMETHODCALLTYPE GetValueList(UINT_PTR value, std::uint32_t** out, ULONG* count) override;  // 29
  HRESULT STDMETHODCALLTYPE GetItemRecord(CQVIM* out) override;                            // 30 (and IyxBindable 3)
  HRESULT STDMETHODCALLTYPE ItemSlot31(std::uint32_t* out) override;
  HRESULT STDMETHODCALLTYPE ItemSlot32(std::uint32_t* out) override;
  HRESULT STDMETHODCALLTYPE ItemSlot33(UINT_PTR value) override;
  HRESULT STDMETHODCALLTYPE ItemSlot34(UINT_PTR a, UINT_PTR b) override;
  HRESULT STDMETHODCALLTYPE ItemSlot35(UINT_PTR a, UINT_PTR b) override;
  HRESULT STDMETHODCALLTYPE ItemSlot36(UINT_PTR value) override;
  HRESULT STDMETHODCALLTYPE ItemSlot37(UINT_PTR a, UINT_PTR b) override;
  HRESULT STDMETHODCALLTYPE ItemSlot38(std::uint32_t* out) override;
  // 39: leaves the provider's items (while the provider lives) and lets go of the
  // delegates.
  HRESULT STDMETHODCALLTYPE Unregister() override;
  HRESULT STDMETHODCALLTYPE ItemSlot40(std::uint32_t* a, std::uint32_t* b) override;
  HRESULT STDMETHODCALLTYPE EnumAttributes(IyxEnumItemUIAttributes** out) override;        // 41
  HRESULT STDMETHODCALLTYPE ItemSlot42(UINT_PTR value) override;
  HRESULT STDMETHODCALLTYPE ItemSlot43(UINT_PTR value) override;
  HRESULT STDMETHODCALLTYPE ItemSlot44(std::uint32_t* out) override;
  HRESULT STDMETHODCALLTYPE QueryProvider(IUnknown** out) override;                        // 45
  HRESULT STDMETHODCALLTYPE ItemSlot46(UINT_PTR value) override;
  HRESULT STDMETHODCALLTYPE ItemSlot47(UINT_PTR a, UINT_PTR b) override;
  HRESULT STDMETHODCALLTYPE ItemSlot48(UINT_PTR value) override;

  // ---- own virtual operations ----
  virtual void Attached(IUnknown* created);
  // Keeps the object id, object and storage (references added) and the provider's
  // link, sets flags bit 0 from the children, then AddDelegates and Initialized;
  // S_OK.
  virtual HRESULT Initialize(const GUID* objectId, IyxsObject* object, IUnknown* storage, IUnknown* hostObject,
                             CyxProvider* provider);
  virtual void OnNotify0(UINT_PTR value);  // kind 0
  virtual void OnNotify8(UINT_PTR value);  // kind 8
  virtual void OnNotify1(UINT_PTR value);  // kind 1
  virtual void OnNotify2(UINT_PTR value);
  virtual void OnNotify3(UINT_PTR value);
  virtual void OnNotify4(UINT_PTR value);
  virtual void OnNotify5(UINT_PTR value);
  virtual bool OnNotify6(UINT_PTR value);  // false: Notify answers E_FAIL
  virtual void OnNotify7(UINT_PTR value);
  // Deletes the item's storage object (or asks the host to remove a pure host item).
  virtual HRESULT DeleteItem(bool quiet);
  virtual void Hook61(UINT_PTR value);
  virtual void Hook62(UINT_PTR value);
  virtual std::wstring Text63();
  virtual void Initialized();
  virtual bool WantsKeys();
  // modifiers: bit 0 Shift held, bit 1 Control held.
  virtual HRESULT HandleKey(std::uint32_t message, std::uint32_t key, std::uint32_t modifiers);
  virtual HRESULT FillValueList(UINT_PTR value, std::vector<std::uint32_t>& values);
  virtual HRESULT AddDelegates();
  // Data transfer (clipboard formats).
  virtual HRESULT RenderObjectId(STGMEDIUM* medium);
  virtual HRESULT RenderMoniker(STGMEDIUM* medium);
  virtual HRESULT RenderFeedwell(STGMEDIUM* medium);
  virtual HRESULT RenderOpc(STGMEDIUM* medium);
  virtual HRESULT RenderAnsiText(STGMEDIUM* medium);
  virtual HRESULT RenderUnicodeText(STGMEDIUM* medium);
  virtual HRESULT RenderText(const wchar_t* text, STGMEDIUM* medium);
  virtual HRESULT GetClipboardText(BSTR* out);
  virtual bool GetFeedwellText(std::wstring& text);
  virtual bool SupportsFeedwell();
  virtual bool GetOpcText(std::wstring& text);
  virtual bool SupportsOpc();
  virtual void FillAttributes(std::vector<CqvComPtr<IyxItemUIAttribute>>& attributes);
  virtual HRESULT Hook82(UINT_PTR a, UINT_PTR b);

  // ---- IyxBindable2 ----
  HRESULT STDMETHODCALLTYPE GetReboundRecord(IEnumQVIM** out) override;  // 4
  HRESULT STDMETHODCALLTYPE BindableSlot5(UINT_PTR value) override;       // S_FALSE
  HRESULT STDMETHODCALLTYPE BindableSlot6() override;                     // S_OK
  HRESULT STDMETHODCALLTYPE BindableSlot7() override;                     // S_OK
  // ---- IyxUnBindable: the provider's UnbindItemUI with the item info ----
  HRESULT STDMETHODCALLTYPE Unbind(UINT_PTR a, UINT_PTR b) override;
  // ---- IyxPersistableItem3 ----
  HRESULT STDMETHODCALLTYPE PersistSlot3() override;
  HRESULT STDMETHODCALLTYPE PersistSlot4() override;
  HRESULT STDMETHODCALLTYPE PersistSlot5() override;
  HRESULT STDMETHODCALLTYPE PersistSlot6() override;
  HRESULT STDMETHODCALLTYPE PersistSlot7(UINT_PTR a, UINT_PTR b) override;
  // ---- IyxReportable slot 3, IyxTechSupport ----
  HRESULT STDMETHODCALLTYPE WriteReport(UINT_PTR, UINT_PTR, UINT_PTR, IUnknown*) override;
  HRESULT STDMETHODCALLTYPE TechSupportSlot3(UINT_PTR, UINT_PTR) override;
  HRESULT STDMETHODCALLTYPE TechSupportSlot4(UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR) override;
  // ---- IyxDeviceOverride ----
  HRESULT STDMETHODCALLTYPE GetExpertName(BSTR* out) override;

  // ---- for item infos and derived items ----
  // The item UI (a reference added) of the storage object at `index` of the
  // object's parents array 0xEEC001A4, or null.
  CyxItemUI* GetReferencedItemUI(std::uint32_t index);
  void SetRecord(const CQVIM& record);
  void SetItemInfo(void* info) noexcept { m_itemInfo = info; }
  void SetExpertName(const wchar_t* name);
  void SetHostItemUI(IyxItemUI* host) noexcept { m_hostItemUI = host; }
  const CQVIM& Record() const noexcept { return m_record; }
  // The provider given to Initialize, or null (none given, or it is gone).
  CyxProvider* Provider() const noexcept;
  IyxsObject* Object() const noexcept { return m_object; }
  IUnknown* Storage() const noexcept { return m_storage; }
  const GUID& ObjectId() const noexcept { return m_objectId; }
  void* ItemInfo() const noexcept { return m_itemInfo; }
  IyxItemUI* HostItemUI() const noexcept { return m_hostItemUI; }
  const std::wstring& ExpertName() const noexcept { return m_expertName; }
  // The item's IUnknown (its outer object when aggregated); no reference added.
  IUnknown* OwnerUnknown() noexcept { return static_cast<IyxItemUI5*>(this); }
  // The object whose count keeps the item alive: the CQVComPolyObject an item info
  // made it in (the outer object of an aggregated item holds one reference of
  // it); without one, the item's own CQVComObject.
  template <class Holder>
  void SetHolder(Holder* holder) noexcept {
    m_holder = holder;
    m_holderAddRefIfAlive = [](IUnknown* held) noexcept { return static_cast<Holder*>(held)->AddRefIfAlive(); };
  }
  // A reference on the holder, added only while its count is above 0; false when
  // the last reference is gone (the item's destruction is under way), nothing
  // added. Give it back with ReleaseItem.
  bool AddRefIfAlive() noexcept;
  ULONG ReleaseItem() noexcept;

  // Sub-objects; a derived item installs a derived one (owned by the item, living
  // as long as it) before the item is initialised.
  CyxCommand* Command() noexcept { return m_command; }
  CyxPopupMenu* PopupMenu() noexcept { return m_popupMenu; }
  CyxMenu* Menu() noexcept { return m_menu; }
  CyxToolbar* Toolbar() noexcept { return m_toolbar; }
  CyxStatusbar* Statusbar() noexcept { return m_statusbar; }
  void UseCommand(CyxCommand* command) noexcept { m_command = command; }
  void UsePopupMenu(CyxPopupMenu* menu) noexcept { m_popupMenu = menu; }
  void UseMenu(CyxMenu* menu) noexcept { m_menu = menu; }
  void UseToolbar(CyxToolbar* toolbar) noexcept { m_toolbar = toolbar; }
  void UseStatusbar(CyxStatusbar* statusbar) noexcept { m_statusbar = statusbar; }
  CyxRouter<IyxItemUI>& ItemRouter() noexcept { return m_itemRouter; }

 protected:
  std::uint32_t m_flags = kYxItemInitialFlags;
  int m_images[4] = {-1, -1, -1, -1};
  int m_helpContext = 0;
  std::wstring m_helpFile;
  std::wstring m_text0;
  std::uint32_t m_value0 = 0;
  std::wstring m_text1;
  std::uint32_t m_value1 = 0;
  bool m_supportsFeedwell = false;
  bool m_supportsOpc = false;

 private:
  // Asks the routed item UIs in turn; see GetChildRecords.
  bool Delegate(GUID objectId);
  void DropDelegates() noexcept;
  bool RefreshHasChildren();

  CyxCommand m_commandBase;
  CyxPopupMenu m_popupMenuBase;
  CyxMenu m_menuBase;
  CyxToolbar m_toolbarBase;
  CyxStatusbar m_statusbarBase;
  CyxCommand* m_command;
  CyxPopupMenu* m_popupMenu;
  CyxMenu* m_menu;
  CyxToolbar* m_toolbar;
  CyxStatusbar* m_statusbar;
  CyxRouter<IyxItemUI> m_itemRouter;
  GUID m_objectId = GUID_NULL;
  IyxsObject* m_object = nullptr;
  IUnknown* m_storage = nullptr;
  CQVIM m_record;
  IyxItemUI* m_hostItemUI = nullptr;
  std::shared_ptr<CyxProviderLink> m_providerLink;
  IUnknown* m_holder = nullptr;
  bool (*m_holderAddRefIfAlive)(IUnknown*) noexcept = nullptr;
  void* m_itemInfo = nullptr;
  std::wstring m_expertName;
  CyxLiveObject m_live;
};

// The attribute enumerator (IyxEnumItemUIAttributes). Clones share the vector and
// hold a reference to the enumerator they were cloned from.
class CyxpEnumItemUIAttributeOnSTL : public IyxEnumItemUIAttributes,
                                     public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  using Vector = std::vector<CqvComPtr<IyxItemUIAttribute>>;
  QV_BEGIN_COM_MAP(CyxpEnumItemUIAttributeOnSTL)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxEnumItemUIAttributes, IyxEnumItemUIAttributes)
  QV_END_COM_MAP()

  // A new enumerator with one reference that owns `items`.
  static HRESULT Create(Vector* items, IyxEnumItemUIAttributes** out);
  virtual ~CyxpEnumItemUIAttributeOnSTL();

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IyxItemUIAttribute** out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IyxEnumItemUIAttributes** out) override;

 protected:
  CyxpEnumItemUIAttributeOnSTL() = default;

 private:
  Vector* m_items = nullptr;
  bool m_owns = false;
  std::size_t m_position = 0;
  IUnknown* m_source = nullptr;
  CyxLiveObject m_live;
};
