// The create-new wizard base CyxCreateNewWizard: maps the category of the selected
// item to one of seven category hooks, collects the entries a derived wizard adds
// and hands them to the host with captions and icons loaded from resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/framework/live_objects.h"
#include "ui/framework/yx_interfaces.h"

class CyxProvider;

// One entry being collected.
struct CyxCreateNewEntry {
  int captionId = 0;            // 0: use the caption text
  int imageId = -1;             // -1: use the image handle
  GUID itemClass = GUID_NULL;   // class of the item the entry creates
  GUID secondGuid = GUID_NULL;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  std::wstring caption;
  HICON image = nullptr;
};

// The seven create-new categories (item-class table categories).
extern const GUID kYxCategoryDevice;
extern const GUID kYxCategoryData;
extern const GUID kYxCategoryScale;
extern const GUID kYxCategoryIVIInstrument;
extern const GUID kYxCategoryHistoricalData;
extern const GUID kYxCategoryRemoteSystem;
extern const GUID kYxCategoryLogvaneTask;

class CyxCreateNewWizard : public IyxCreateNewWizard5,
                           public IyxBindable,
                           public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  CyxCreateNewWizard() = default;
  virtual ~CyxCreateNewWizard() = default;
  CyxCreateNewWizard(const CyxCreateNewWizard&) = delete;
  CyxCreateNewWizard& operator=(const CyxCreateNewWizard&) = delete;

  QV_BEGIN_COM_MAP(CyxCreateNewWizard)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCreateNewWizard, IyxCreateNewWizard5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCreateNewWizard2, IyxCreateNewWizard5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCreateNewWizard3, IyxCreateNewWizard5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCreateNewWizard4, IyxCreateNewWizard5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCreateNewWizard5, IyxCreateNewWizard5)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxBindable, IyxBindable)
  QV_END_COM_MAP()

  // ---- IyxCreateNewWizard5 (slots 3-15) ----
  // 3: E_POINTER first; count 0 and entries null on any failure.
  HRESULT STDMETHODCALLTYPE GetEntries(GUID category, ULONG* count, YX_CREATE_NEW_ENTRY** entries) override;
  HRESULT STDMETHODCALLTYPE WizardSlot4(GUID guid, UINT_PTR a, UINT_PTR b) override;              // E_FAIL
  HRESULT STDMETHODCALLTYPE CreateObject(UINT_PTR value, GUID* newId) override;                    // E_FAIL
  HRESULT STDMETHODCALLTYPE WizardSlot6(UINT_PTR value) override;                                  // E_FAIL
  HRESULT STDMETHODCALLTYPE WizardSlot7(UINT_PTR ignored, GUID* guid, UINT_PTR a, UINT_PTR b) override;
  // 8: CreateObject; on success the record's identity = the new id and the host
  // is told (services slot 39) when there are services.
  HRESULT STDMETHODCALLTYPE Create(const CQVIM* parent, const GUID* itemClass, UINT_PTR value,
                                   CQVIM* record) override;
  HRESULT STDMETHODCALLTYPE WizardSlot9(UINT_PTR ignored, UINT_PTR value) override;
  HRESULT STDMETHODCALLTYPE GetProvider(IUnknown** out) override;                                  // 10
  HRESULT STDMETHODCALLTYPE GetEntriesForItem(CQVIM* item, ULONG* count, YX_CREATE_NEW_ENTRY** entries) override;
  HRESULT STDMETHODCALLTYPE GetEntriesForTarget(GUID target, CQVIM* item, ULONG* count,
                                                YX_CREATE_NEW_ENTRY** entries) override;
  HRESULT STDMETHODCALLTYPE WizardSlot13(UINT_PTR value, GUID* guid, std::uint32_t* out, UINT_PTR b) override;
  HRESULT STDMETHODCALLTYPE Create2(const CQVIM* parent, const GUID* itemClass, UINT_PTR value,
                                    CQVIM* record) override;
  HRESULT STDMETHODCALLTYPE WizardSlot15(UINT_PTR ignored, UINT_PTR value) override;

  // ---- IyxBindable ----
  HRESULT STDMETHODCALLTYPE GetItemRecord(CQVIM* out) override;         // 3
  HRESULT STDMETHODCALLTYPE GetReboundRecord(IEnumQVIM** out) override;  // 4: out = null, S_FALSE
  HRESULT STDMETHODCALLTYPE BindableSlot5(UINT_PTR record) override;     // 5: as slot 3
  HRESULT STDMETHODCALLTYPE BindableSlot6() override;                    // 6: S_OK

  // ---- own virtual operations ----
  virtual HRESULT Initialize(const GUID* objectId, IyxsObject* object, IUnknown* storage, IUnknown* hostObject,
                             CyxProvider* provider);
  virtual void Attached(IUnknown* created);
  virtual void AddDeviceEntries(std::vector<CyxCreateNewEntry>& entries);
  virtual void AddDataEntries(std::vector<CyxCreateNewEntry>& entries);
  virtual void AddScaleEntries(std::vector<CyxCreateNewEntry>& entries);
  virtual void AddIVIInstrumentEntries(std::vector<CyxCreateNewEntry>& entries);
  virtual void AddHistoricalDataEntries(std::vector<CyxCreateNewEntry>& entries);
  virtual void AddRemoteSystemEntries(std::vector<CyxCreateNewEntry>& entries);
  virtual void AddLogvaneTaskEntries(std::vector<CyxCreateNewEntry>& entries);
  virtual HRESULT AddEntries(std::vector<CyxCreateNewEntry>& entries, GUID category);

  // The bound record (a copy is kept).
  void SetRecord(const CQVIM& record);
  const CQVIM& Record() const noexcept { return m_record; }
  CyxProvider* Provider() const noexcept { return m_provider; }

 private:
  CQVIM m_record;
  CyxProvider* m_provider = nullptr;
  CyxLiveObject m_live;
};
