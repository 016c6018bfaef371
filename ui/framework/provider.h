// The provider base CyxProvider: the object the configuration explorer asks for
// item UIs, create-new wizards, item-class names and menus. A provider library
// derives one class from it, wraps it in CQVComObject and hands it to the host.
//
// Process-wide state (one set per provider library): the current provider, the
// registry of providers made as separate instances, the shared host value and the
// global lock that guards the current provider.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/kfl/cqv_cs.h"
#include "ui/framework/commands.h"
#include "ui/framework/live_objects.h"
#include "ui/framework/menus.h"
#include "ui/framework/yx_interfaces.h"

class CyxItemUI;

// What an item UI holds of its provider: the provider while it lives. The
// provider's destructor clears it first, waiting for a removal under way, so an
// item UI released after its provider (or at the same time on another thread),
// whatever the host did before, never reaches a provider that is gone. Lock
// order: the link's lock before the provider's item lock.
class CyxProviderLink {
 public:
  explicit CyxProviderLink(CyxProvider* provider) noexcept : m_provider(provider) {}
  CyxProviderLink(const CyxProviderLink&) = delete;
  CyxProviderLink& operator=(const CyxProviderLink&) = delete;

  // The provider, or null once its destruction has begun.
  CyxProvider* Get() const noexcept { return m_provider.load(); }
  // The provider's RemoveItem while it lives; nothing once it is gone.
  void RemoveItem(const CQVIM& record, CyxItemUI* item);
  // The provider is going away (its destructor).
  void Clear() noexcept;

 private:
  std::mutex m_lock;
  std::atomic<CyxProvider*> m_provider;
};

// An item type as the provider keeps it (IyxProvider slot 17 hands out copies).
struct CyxItemType {
  std::wstring name;
  GUID guid{};
  std::vector<GUID> classes;
};

class CyxProvider : public IyxProvider5,
                    public IyxQuestionableProvider,
                    public IyxObjectDeleter,
                    public IyxReportable,
                    public IyxTechSupport,
                    public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  // Makes this provider the current one (a later construction replaces it).
  CyxProvider();
  // Leaves the registry and clears its link (item UIs that outlive it forget it);
  // does not touch the current provider.
  virtual ~CyxProvider();
  CyxProvider(const CyxProvider&) = delete;
  CyxProvider& operator=(const CyxProvider&) = delete;

  QV_BEGIN_COM_MAP(CyxProvider)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxProvider, IyxProvider5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxProvider2, IyxProvider5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxProvider3, IyxProvider5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxProvider4, IyxProvider5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxProvider5, IyxProvider5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxQuestionableProvider, IyxQuestionableProvider)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxObjectDeleter, IyxObjectDeleter)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxReportable, IyxReportable)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxTechSupport, IyxTechSupport)
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, (&yxChainToSubObject<CyxProvider, CyxBatchPopupMenu, &CyxProvider::BatchPopupMenu>))
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, (&yxChainToSubObject<CyxProvider, CyxBatchMenu, &CyxProvider::BatchMenu>))
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, (&yxChainToSubObject<CyxProvider, CyxBatchToolbar, &CyxProvider::BatchToolbar>))
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, (&yxChainToSubObject<CyxProvider, CyxBatchCommand, &CyxProvider::BatchCommand>))
  QV_END_COM_MAP()

  // ---- IyxProvider5 (slots 3-24) ----
  // 3: E_POINTER for a null host or services; keeps the host object (IyxHostObject)
  // and the services (IyxHostServices, no reference kept).
  HRESULT STDMETHODCALLTYPE Initialize(IUnknown* services, std::uint32_t a, std::uint32_t b, IUnknown* host) override;
  // 4: releases the host object and the extra host interface; forgets the services.
  HRESULT STDMETHODCALLTYPE Terminate() override;
  HRESULT STDMETHODCALLTYPE GetSharedValue(std::uint32_t* out) override;  // 5
  HRESULT STDMETHODCALLTYPE SetSharedValue(std::uint32_t value) override;  // 6
  HRESULT STDMETHODCALLTYPE ProviderSlot7(std::uint32_t, std::uint32_t, std::uint32_t) override;
  HRESULT STDMETHODCALLTYPE ProviderSlot8(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t) override;
  HRESULT STDMETHODCALLTYPE ProviderSlot9(UINT_PTR ignored, std::uint32_t* out) override;
  // 10: the classes of GetItemClassGuids; S_FALSE with *out untouched when none.
  HRESULT STDMETHODCALLTYPE GetItemClasses(GUID** out, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE GetProviderInfo(YX_PROVIDER_INFO* out) override;  // 11
  HRESULT STDMETHODCALLTYPE ProviderSlot12(std::uint32_t* out1, std::uint32_t* out2, UINT_PTR ignored) override;
  HRESULT STDMETHODCALLTYPE HostCreateItemUI(const CQVIM* item, IUnknown* outer, IUnknown** out) override;  // 13
  HRESULT STDMETHODCALLTYPE HostCreateNthItemUI(const CQVIM* item, IUnknown* resource, std::uint32_t skip,
                                                IUnknown* outer, IUnknown** out) override;  // 14
  HRESULT STDMETHODCALLTYPE SetExtraHostInterface(IUnknown* extra) override;               // 15
  HRESULT STDMETHODCALLTYPE HostGetItemClassName(const GUID* itemClass, BSTR* name) override;  // 16
  // 17: fresh copies of GetItemTypeRecords; out = null, count = 0 on any failure.
  HRESULT STDMETHODCALLTYPE GetItemTypes(YX_ITEM_TYPE** out, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE ProviderSlot18(std::uint32_t* out) override;
  HRESULT STDMETHODCALLTYPE ProviderSlot19() override;
  HRESULT STDMETHODCALLTYPE ProviderSlot20(std::uint32_t, std::uint32_t) override;
  HRESULT STDMETHODCALLTYPE GetHostExtension(IUnknown** out) override;           // 21
  HRESULT STDMETHODCALLTYPE QueryHostServices(IyxHostServices** out) override;    // 22
  HRESULT STDMETHODCALLTYPE GetBindableInterfaces(GUID** out, ULONG* count) override;  // 23
  HRESULT STDMETHODCALLTYPE ProviderSlot24() override;

  // ---- own virtual operations ----
  virtual const wchar_t* GetProviderText();
  // The icon `id` of the override map, else of the resource handle (small, shared).
  virtual HICON LoadIcon(int id);
  // The string `id` of the override map, else of the resource handle ("" if none).
  virtual std::wstring LoadString(int id);
  virtual void FillStringOverrides();
  virtual void FillIconOverrides();
  virtual HRESULT GetQuestionableItems(std::vector<GUID>& guids, std::vector<std::uint32_t>& values);
  virtual HRESULT CreateItemUI(const CQVIM& item, IUnknown* outer, IUnknown** out);
  virtual HRESULT CreateNthItemUI(const CQVIM& item, IUnknown* resource, std::uint32_t skip, IUnknown* outer,
                                  IUnknown** out);
  virtual HRESULT UnbindItemUI(void* itemInfo, UINT_PTR a, UINT_PTR b);
  virtual void GetItemClassGuids(std::vector<GUID>& classes);
  virtual void GetBindableInterfaceIds(std::vector<GUID>& ids);
  virtual HRESULT GetItemClassName(const GUID& itemClass, BSTR* name);
  virtual void GetItemTypeRecords(std::vector<CyxItemType>& types);
  virtual GUID GetProviderGuid();
  // False for a null or empty name, and for a name with "127.0.0.1" but without
  // "127.0.0.1::RT::"; true otherwise.
  virtual bool IsRemoteTarget(const CQVIM& item, IUnknown* ignored);

  // ---- IyxQuestionableProvider ----
  HRESULT STDMETHODCALLTYPE GetQuestionableItems(GUID** guids, std::uint32_t** values, ULONG* count) override;
  // ---- IyxObjectDeleter ----
  HRESULT STDMETHODCALLTYPE DeleteObjects(UINT_PTR, UINT_PTR, UINT_PTR) override;  // S_OK
  HRESULT STDMETHODCALLTYPE DeleterSlot4(UINT_PTR, UINT_PTR, UINT_PTR) override;   // S_FALSE
  // ---- IyxReportable (E_NOTIMPL) ----
  HRESULT STDMETHODCALLTYPE WriteReport(UINT_PTR, UINT_PTR, UINT_PTR, IUnknown*) override;
  HRESULT STDMETHODCALLTYPE GetName(BSTR* out) override;
  HRESULT STDMETHODCALLTYPE GetImage(std::uint32_t kind, HICON* out) override;
  // ---- IyxTechSupport (E_NOTIMPL) ----
  HRESULT STDMETHODCALLTYPE TechSupportSlot3(UINT_PTR, UINT_PTR) override;
  HRESULT STDMETHODCALLTYPE TechSupportSlot4(UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR) override;

  // ---- process-wide ----
  // Null: the current provider (may be null). Otherwise the first registered
  // provider whose items hold the record, or null.
  static CyxProvider* FindProvider(const CQVIM* item);
  // For a provider made as a separate instance: not the shared one any more,
  // clears the current provider, joins the registry. Called under the global lock.
  void RegisterInstance();
  // The current provider's host object, or null.
  static IyxHostObject* GetCurrentHostObject();
  // The global lock of the provider library (guards the current provider).
  static Brisklet::CqvCS& GlobalLock();

  IyxHostServices* GetHostServices() const noexcept { return m_hostServices; }
  IyxHostObject* GetHostObject() const noexcept { return m_hostObject; }
  IUnknown* GetExtraHostInterface() const noexcept { return m_extraHostInterface; }

  // The item UI bound to `item` (a reference added: give it back with
  // ReleaseItem), or null: asks the host for
  // the record's explorer object, then looks the record (or the explorer object's
  // own record) up in the items. An item whose last reference is gone (its
  // destructor waits for the item lock to leave the items) counts as absent.
  CyxItemUI* FindItemUI(const CQVIM* item);

  // The release step of every provider's count (CQVComObject<T>::Release calls it):
  // when the count reaches 0 and the provider is still the current one, it stops
  // being current (under the global lock). A provider that another one displaced
  // leaves the current provider alone.
  static std::int32_t internalRelease(std::atomic<std::int32_t>* count) noexcept;

  // Items bound by this provider (guarded by ItemLock()).
  Brisklet::CqvCS& ItemLock() noexcept { return m_itemLock; }
  // Enters `item` for `record` (replacing an earlier entry).
  void EnterItem(const CQVIM& record, CyxItemUI* item);
  // Removes the entry of `record` when it points at `item` (null: any entry).
  void RemoveItem(const CQVIM& record, CyxItemUI* item);
  // The item UI entered for `record` (no reference added), or null.
  CyxItemUI* LookupItem(const CQVIM& record);
  std::size_t ItemCount();
  // The link that item UIs initialised with this provider hold.
  const std::shared_ptr<CyxProviderLink>& Link() const noexcept { return m_link; }

  CyxBatchPopupMenu* BatchPopupMenu() noexcept { return &m_batchPopupMenu; }
  CyxBatchMenu* BatchMenu() noexcept { return &m_batchMenu; }
  CyxBatchToolbar* BatchToolbar() noexcept { return &m_batchToolbar; }
  CyxBatchCommand* BatchCommand() noexcept { return &m_batchCommand; }

  // The process-wide shared host value (slots 5 and 6); the library's application
  // object sets it to 0 at start.
  static void SetSharedHostValue(std::uint32_t value) noexcept;
  // Whether this provider is the shared one (not yet registered as an instance).
  bool IsSingleton() const noexcept { return m_singletonMode; }

 protected:
  std::map<int, std::wstring> m_stringOverrides;
  std::map<int, HICON> m_iconOverrides;

 private:
  HRESULT CopyGuidList(const std::vector<GUID>& list, GUID** out, ULONG* count);
  CyxItemUI* LookupAndEnter(const CQVIM& record);

  CyxBatchPopupMenu m_batchPopupMenu;
  CyxBatchMenu m_batchMenu;
  CyxBatchToolbar m_batchToolbar;
  CyxBatchCommand m_batchCommand;
  bool m_singletonMode = true;
  Brisklet::CqvCS m_itemLock;
  std::map<CQVIM, CyxItemUI*, CQVIMLess> m_items;
  IyxHostServices* m_hostServices = nullptr;
  IyxHostObject* m_hostObject = nullptr;
  IUnknown* m_extraHostInterface = nullptr;
  bool m_stringsLoaded = false;
  bool m_iconsLoaded = false;
  std::shared_ptr<CyxProviderLink> m_link;
  CyxLiveObject m_live;
};
