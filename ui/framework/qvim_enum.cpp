/*
 * Implements two IEnumQVIM enumerators: one hands out a single stored record until Reset, the
 * other walks a vector of records by index. Each Create builds the COM object, takes its first
 * reference and fills its fields, throwing the HRESULT when creation or setup fails. Clone reuses
 * Create, so a single-record clone copies the record, while a vector clone shares the vector,
 * holds a reference to its source and starts at the source's position.
 */
#include "ui/framework/qvim_enum.h"

IEnumQVIM* CyxpEnumSingleQVIM::Create(const CQVIM& record) {
  CQVComObject<CyxpEnumSingleQVIM>* object = nullptr;
  HRESULT hr = CQVComObject<CyxpEnumSingleQVIM>::CreateInstance(&object);
  if (FAILED(hr)) throw hr;
  // The reference is taken before Assign so that the failure path can Release the object; the
  // returned pointer carries this one reference.
  object->AddRef();
  hr = object->m_record.Assign(record);
  if (FAILED(hr)) {
    object->Release();
    throw hr;
  }
  return object;
}

HRESULT CyxpEnumSingleQVIM::Next(ULONG count, CQVIM* out, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (!m_pending || count == 0) return S_FALSE;
  HRESULT hr = CQVIM::CopyOut(m_record, out);
  if (FAILED(hr)) return hr;
  m_pending = false;
  if (fetched != nullptr) *fetched = 1;
  // Asking for more than one record still yields at most one, e.g. count 3 gives fetched 1 and
  // S_FALSE.
  return count == 1 ? S_OK : S_FALSE;
}

HRESULT CyxpEnumSingleQVIM::Skip(ULONG count) {
  // Only skipping exactly one pending record succeeds; count 0 or 2 returns S_FALSE and leaves the
  // record pending.
  if (count == 1 && m_pending) {
    m_pending = false;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CyxpEnumSingleQVIM::Reset() {
  m_pending = true;
  return S_OK;
}

HRESULT CyxpEnumSingleQVIM::Clone(IEnumQVIM** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The clone starts pending even when this enumerator's record was already taken.
  try {
    *out = Create(m_record);
  } catch (HRESULT hr) {
    return hr;
  }
  return S_OK;
}

IEnumQVIM* CyxpEnumQVIMOnSTL::Create(std::vector<CQVIM>* records, bool owns, IUnknown* owner) {
  CQVComObject<CyxpEnumQVIMOnSTL>* object = nullptr;
  HRESULT hr = E_OUTOFMEMORY;
  try {
    hr = CQVComObject<CyxpEnumQVIMOnSTL>::CreateInstance(&object);
  } catch (...) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    // An owned vector is deleted before throwing, so the caller must not use it after a failed
    // Create.
    if (owns) delete records;
    throw hr;
  }
  object->AddRef();
  object->m_records = records;
  object->m_owns = owns;
  object->m_owner = owner;
  if (owner != nullptr) owner->AddRef();
  return object;
}

CyxpEnumQVIMOnSTL::~CyxpEnumQVIMOnSTL() {
  if (m_owns) delete m_records;
  if (m_owner != nullptr) m_owner->Release();
}

HRESULT CyxpEnumQVIMOnSTL::Next(ULONG count, CQVIM* out, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (out == nullptr && count > 0) return E_POINTER;
  ULONG copied = 0;
  while (copied < count && m_position < m_records->size()) {
    HRESULT hr = CQVIM::CopyOut((*m_records)[m_position], &out[copied]);
    if (FAILED(hr)) {
      if (fetched != nullptr) *fetched = copied;
      return hr;
    }
    ++m_position;
    ++copied;
  }
  if (fetched != nullptr) *fetched = copied;
  // e.g. 5 records at position 3 with count 4 copies 2, sets fetched to 2 and returns S_FALSE.
  return copied == count ? S_OK : S_FALSE;
}

HRESULT CyxpEnumQVIMOnSTL::Skip(ULONG count) {
  std::size_t left = m_records->size() - m_position;
  if (count > left) {
    m_position = m_records->size();
    return S_FALSE;
  }
  m_position += count;
  return S_OK;
}

HRESULT CyxpEnumQVIMOnSTL::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CyxpEnumQVIMOnSTL::Clone(IEnumQVIM** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    // The clone shares m_records without owning it and holds a reference to this enumerator, which
    // keeps an owned vector alive.
    IEnumQVIM* clone = Create(m_records, false, static_cast<IEnumQVIM*>(this));
    static_cast<CyxpEnumQVIMOnSTL*>(clone)->m_position = m_position;
    *out = clone;
  } catch (HRESULT hr) {
    return hr;
  }
  return S_OK;
}
