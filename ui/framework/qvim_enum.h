// Enumerators of item records (IEnumQVIM): one record, or a vector of records.
#pragma once

#include <vector>

#include "ui/framework/live_objects.h"
#include "ui/framework/yx_interfaces.h"

// One record, handed out once until Reset.
class CyxpEnumSingleQVIM : public IEnumQVIM, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(CyxpEnumSingleQVIM)
  QV_COM_INTERFACE_ENTRY_IID(IID_IEnumQVIM, IEnumQVIM)
  QV_END_COM_MAP()

  // A new enumerator with one reference holding a copy of `record`, pending.
  // Throws the HRESULT on failure.
  static IEnumQVIM* Create(const CQVIM& record);

  HRESULT STDMETHODCALLTYPE Next(ULONG count, CQVIM* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumQVIM** out) override;

 protected:
  CyxpEnumSingleQVIM() = default;
  virtual ~CyxpEnumSingleQVIM() = default;

 private:
  CQVIM m_record;
  bool m_pending = true;
  CyxLiveObject m_live;
};

// A vector of records. Clones share the vector (without owning it) and hold a
// reference to the enumerator they were cloned from, so the vector lives as long
// as any clone.
class CyxpEnumQVIMOnSTL : public IEnumQVIM, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(CyxpEnumQVIMOnSTL)
  QV_COM_INTERFACE_ENTRY_IID(IID_IEnumQVIM, IEnumQVIM)
  QV_END_COM_MAP()

  // A new enumerator with one reference over `records` (owned when `owns`; the
  // owner, when given, is held until the enumerator goes). Throws the HRESULT on
  // failure (an owned vector is then deleted).
  static IEnumQVIM* Create(std::vector<CQVIM>* records, bool owns, IUnknown* owner = nullptr);

  HRESULT STDMETHODCALLTYPE Next(ULONG count, CQVIM* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumQVIM** out) override;

 protected:
  CyxpEnumQVIMOnSTL() = default;
  virtual ~CyxpEnumQVIMOnSTL();

 private:
  IUnknown* m_owner = nullptr;
  std::vector<CQVIM>* m_records = nullptr;
  bool m_owns = false;
  std::size_t m_position = 0;
  CyxLiveObject m_live;
};
