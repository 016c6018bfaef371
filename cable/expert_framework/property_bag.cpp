// The dynamic property bag.
#include "cable/expert_framework/property_bag.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "cable/expert_framework/enumerators.h"
#include "cable/expert_framework/exceptions.h"
#include "support/kfl/abs_time.h"

using halvex::kHrPropertyAbsent;
using halvex::kHrPropertyWrongType;

// Clear takes lock_ and deletes each owned value.
CyxDynamicPropertyBag::~CyxDynamicPropertyBag() { Clear(); }

// Any failure, including a null object after a successful call, is reported as E_OUTOFMEMORY. The
// AddRef supplies the reference handed out in *out.
HRESULT CyxDynamicPropertyBag::create(IyxSysPropertyBag4** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  CQVComObject<CyxDynamicPropertyBag>* bag = nullptr;
  HRESULT hr = E_OUTOFMEMORY;
  try {
    hr = CQVComObject<CyxDynamicPropertyBag>::CreateInstance(&bag);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr) || bag == nullptr) {
    return E_OUTOFMEMORY;
  }
  bag->AddRef();
  *out = bag;
  return S_OK;
}

// An empty set gives S_FALSE with *out null. Otherwise the tags are copied into a new container
// for the enumerator, and any exception becomes E_OUTOFMEMORY.
HRESULT CyxDynamicPropertyBag::tagEnumerator(const std::set<uint32_t>& tags, IyxSysEnumPropertyTag** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  if (tags.empty()) {
    return S_FALSE;
  }
  try {
    *out = halvex::createTagEnumerator(new halvex::TagSetContainer(tags.begin(), tags.end()));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The map yields tags in ascending order, so inserting with the end() hint appends each tag in
// turn. The lock covers building the set and making the enumerator.
HRESULT CyxDynamicPropertyBag::GetTags(IyxSysEnumPropertyTag** out) {
  Brisklet::CqvLock locked(lock_);
  std::set<uint32_t> tags;
  try {
    for (const auto& entry : values_) {
      tags.insert(tags.end(), entry.first);
    }
  } catch (const std::bad_alloc&) {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  return tagEnumerator(tags, out);
}

HRESULT CyxDynamicPropertyBag::HasProperty(uint32_t tag) {
  Brisklet::CqvLock locked(lock_);
  return values_.count(tag) != 0 ? S_OK : S_FALSE;
}

HRESULT CyxDynamicPropertyBag::GetPropertyType(uint32_t tag, int32_t* type) {
  if (type == nullptr) {
    return E_POINTER;
  }
  Brisklet::CqvLock locked(lock_);
  auto it = values_.find(tag);
  if (it == values_.end()) {
    return kHrPropertyAbsent;
  }
  *type = it->second->type();
  return S_OK;
}

// Deleting the value, erasing the entry and dropping the mark together keep values_ and modified_
// consistent.
HRESULT CyxDynamicPropertyBag::RemoveProperty(uint32_t tag) {
  Brisklet::CqvLock locked(lock_);
  auto it = values_.find(tag);
  if (it == values_.end()) {
    return kHrPropertyAbsent;
  }
  delete it->second;
  values_.erase(it);
  modified_.erase(tag);
  return S_OK;
}

// Returns S_OK even for an empty bag; every value is owned here and deleted.
HRESULT CyxDynamicPropertyBag::Clear() {
  Brisklet::CqvLock locked(lock_);
  for (auto& entry : values_) {
    delete entry.second;
  }
  values_.clear();
  modified_.clear();
  return S_OK;
}

// For a new tag, unique_ptr owns the value until the map holds its pointer. If marking then fails,
// the entry is removed again and the rethrow becomes E_OUTOFMEMORY, leaving the bag as it was.
template <class T>
HRESULT CyxDynamicPropertyBag::setTyped(uint32_t tag, const T& value) {
  Brisklet::CqvLock locked(lock_);
  try {
    auto it = values_.find(tag);
    if (it == values_.end()) {
      auto created = std::make_unique<CyxTemplatePropertyValue<T>>(value);
      it = values_.emplace(tag, created.get()).first;
      created.release();
      try {
        modified_.insert(tag);
      } catch (...) {
        delete it->second;
        values_.erase(it);
        throw;
      }
      return S_OK;
    }
    // The exact class decides the type: SetInt on a tag that holds an unsigned value gives
    // kHrPropertyWrongType and marks nothing.
    auto* typed = dynamic_cast<CyxTemplatePropertyValue<T>*>(it->second);
    if (typed == nullptr) {
      return kHrPropertyWrongType;
    }
    // Marking comes before the assignment, so a failed insert leaves the old value in place.
    modified_.insert(tag);
    typed->value = value;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

template <class T>
HRESULT CyxDynamicPropertyBag::getTyped(uint32_t tag, T* out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  Brisklet::CqvLock locked(lock_);
  CyxTemplatePropertyValue<T>* typed = nullptr;
  const HRESULT hr = findTyped<T>(tag, &typed);
  if (hr == S_OK) {
    *out = typed->value;
  }
  return hr;
}

// The caller must hold lock_. On a wrong type, *found is set to null.
template <class T>
HRESULT CyxDynamicPropertyBag::findTyped(uint32_t tag, CyxTemplatePropertyValue<T>** found) {
  auto it = values_.find(tag);
  if (it == values_.end()) {
    return kHrPropertyAbsent;
  }
  *found = dynamic_cast<CyxTemplatePropertyValue<T>*>(it->second);
  return *found == nullptr ? kHrPropertyWrongType : S_OK;
}

// Any nonzero value is stored as true: SetBool(t, -1) followed by GetBool gives 1.
HRESULT CyxDynamicPropertyBag::SetBool(uint32_t tag, int32_t value) { return setTyped<bool>(tag, value != 0); }
HRESULT CyxDynamicPropertyBag::SetInt(uint32_t tag, int32_t value) { return setTyped<int>(tag, value); }
HRESULT CyxDynamicPropertyBag::SetUnsigned(uint32_t tag, uint32_t value) {
  return setTyped<unsigned int>(tag, value);
}
HRESULT CyxDynamicPropertyBag::SetDouble(uint32_t tag, double value) { return setTyped<double>(tag, value); }
HRESULT CyxDynamicPropertyBag::SetGuid(uint32_t tag, GUID value) { return setTyped<GUID>(tag, value); }

// The copy is made before lock_ is taken; a null text leaves copy null, so a null string is
// stored.
HRESULT CyxDynamicPropertyBag::SetString(uint32_t tag, BSTR text) {
  // The copy is made first, so a failure changes nothing.
  BSTR copy = nullptr;
  if (text != nullptr) {
    try {
      copy = allocBStr(text);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    if (copy == nullptr) {
      return E_OUTOFMEMORY;
    }
  }
  Brisklet::CqvLock locked(lock_);
  auto it = values_.find(tag);
  // The type is checked here so that a wrong type frees the copy rather than leaking it.
  if (it != values_.end() && dynamic_cast<CyxTemplatePropertyValue<CqvBStr>*>(it->second) == nullptr) {
    freeBStr(copy);
    return kHrPropertyWrongType;
  }
  // The lock is recursive, so setTyped can lock again. It creates an empty string value for a new
  // tag or marks an existing one. The values_[tag] lookup that follows then finds an entry and
  // inserts nothing.
  const HRESULT hr = setTyped<CqvBStr>(tag, CqvBStr());
  if (FAILED(hr)) {
    freeBStr(copy);
    return hr;
  }
  auto* typed = static_cast<CyxTemplatePropertyValue<CqvBStr>*>(values_[tag]);
  // The old text is freed before the copy is adopted, so it is not leaked.
  typed->value.freeString();
  *&typed->value = copy;  // the held pointer is null now: the copy is adopted
  return S_OK;
}

HRESULT CyxDynamicPropertyBag::Reserved14() { return E_NOTIMPL; }

HRESULT CyxDynamicPropertyBag::GetBool(uint32_t tag, int32_t* out) {
  bool value = false;
  const HRESULT hr = getTyped<bool>(tag, out == nullptr ? nullptr : &value);
  if (out != nullptr) {
    *out = (hr == S_OK && value) ? 1 : 0;
  }
  return hr;
}

HRESULT CyxDynamicPropertyBag::GetInt(uint32_t tag, int32_t* out) { return getTyped<int>(tag, out); }
HRESULT CyxDynamicPropertyBag::GetUnsigned(uint32_t tag, uint32_t* out) { return getTyped<unsigned int>(tag, out); }
HRESULT CyxDynamicPropertyBag::GetDouble(uint32_t tag, double* out) { return getTyped<double>(tag, out); }
HRESULT CyxDynamicPropertyBag::GetGuid(uint32_t tag, GUID* out) { return getTyped<GUID>(tag, out); }

// A stored null string gives S_OK with *out null; otherwise the caller owns the new copy.
HRESULT CyxDynamicPropertyBag::GetString(uint32_t tag, BSTR* out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  Brisklet::CqvLock locked(lock_);
  CyxTemplatePropertyValue<CqvBStr>* typed = nullptr;
  if (const HRESULT hr = findTyped<CqvBStr>(tag, &typed); hr != S_OK) {
    return hr;
  }
  BSTR stored = typed->value.get();
  if (stored != nullptr) {
    *out = allocBStrLen(stored, bstrLength(stored));
    if (*out == nullptr) {
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

// An all-zero timestamp returns S_OK but leaves every field at -1.
HRESULT CyxDynamicPropertyBag::GetLocalTime(uint32_t tag, yxSysLocalTime* out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = yxSysLocalTime{-1, -1, -1, -1, -1, -1};
  yxSysAttrTimestampUTC stamp{};
  const HRESULT hr = GetTimestamp(tag, &stamp);
  if (hr != S_OK || (stamp.fraction == 0 && stamp.seconds == 0)) {
    return hr;
  }
  try {
    std::tm local{};
    qv::kfl::absTimeToLocalTime(local, qv::kfl::AbsTime{stamp.fraction, stamp.seconds}, true);
    *out = yxSysLocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour, local.tm_min, local.tm_sec};
  } catch (...) {
    // An unconvertible time leaves the -1 fields.
  }
  return hr;
}

// The type code only picks the getter; the getter checks the class again. Unknown codes give
// E_FAIL.
HRESULT CyxDynamicPropertyBag::copyValue(uint32_t tag, int32_t type, IyxSysPropertyBag4* target) {
  HRESULT hr = E_FAIL;
  switch (type) {
    case 1: {
      int32_t v = 0;
      hr = GetBool(tag, &v);
      return FAILED(hr) ? hr : target->SetBool(tag, v);
    }
    case 2: {
      int32_t v = 0;
      hr = GetInt(tag, &v);
      return FAILED(hr) ? hr : target->SetInt(tag, v);
    }
    case 3: {
      uint32_t v = 0;
      hr = GetUnsigned(tag, &v);
      return FAILED(hr) ? hr : target->SetUnsigned(tag, v);
    }
    case 4: {
      double v = 0;
      hr = GetDouble(tag, &v);
      return FAILED(hr) ? hr : target->SetDouble(tag, v);
    }
    case 5: {
      GUID v = GUID_NULL;
      hr = GetGuid(tag, &v);
      return FAILED(hr) ? hr : target->SetGuid(tag, v);
    }
    case 6: {
      BSTR v = nullptr;
      hr = GetString(tag, &v);
      if (FAILED(hr)) return hr;
      hr = target->SetString(tag, v);
      // GetString returned a new copy owned here, so it is freed once the target has been given
      // it.
      freeBStr(v);
      return hr;
    }
    case 7: {
      yxSysAttrTimestampUTC v{};
      hr = GetTimestamp(tag, &v);
      return FAILED(hr) ? hr : target->SetTimestamp(tag, &v);
    }
    default:
      return E_FAIL;
  }
}

// lock_ is held for the whole loop, so the copy reflects one consistent state. On failure, Release
// drops the only reference to the partial copy.
HRESULT CyxDynamicPropertyBag::Copy(IyxSysPropertyBag4** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  Brisklet::CqvLock locked(lock_);
  IyxSysPropertyBag4* copy = nullptr;
  HRESULT hr = create(&copy);
  if (FAILED(hr)) {
    return hr;
  }
  copy->Clear();
  for (const auto& entry : values_) {
    hr = copyValue(entry.first, entry.second->type(), copy);
    if (FAILED(hr)) {
      copy->Release();
      return hr;
    }
  }
  // Each Set on the copy marked its tag, so the marks are cleared here.
  copy->ClearModified();  // a copy starts with no modified tags
  *out = copy;
  return S_OK;
}

HRESULT CyxDynamicPropertyBag::ClearModified() {
  Brisklet::CqvLock locked(lock_);
  if (modified_.empty()) {
    return S_FALSE;
  }
  modified_.clear();
  return S_OK;
}

// Like GetTags, an empty set gives S_FALSE with *out null.
HRESULT CyxDynamicPropertyBag::GetModifiedTags(IyxSysEnumPropertyTag** out) {
  Brisklet::CqvLock locked(lock_);
  return tagEnumerator(modified_, out);
}

HRESULT CyxDynamicPropertyBag::GetTimestamp(uint32_t tag, yxSysAttrTimestampUTC* out) {
  return getTyped<yxSysAttrTimestampUTC>(tag, out);
}

HRESULT CyxDynamicPropertyBag::SetTimestamp(uint32_t tag, const yxSysAttrTimestampUTC* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  return setTyped<yxSysAttrTimestampUTC>(tag, *value);
}

// The hold outlives this call and is counted in clientLocks_. Other threads block on every method
// until a matching Unlock; the same thread can still call in, since the lock is recursive.
HRESULT CyxDynamicPropertyBag::Lock() {
  lock_.lock(-1);
  ++clientLocks_;
  return S_OK;
}

// The count is checked under this call's own hold. With no Lock outstanding, this returns E_FAIL
// and the only hold released is the scoped one.
HRESULT CyxDynamicPropertyBag::Unlock() {
  Brisklet::CqvLock locked(lock_);
  if (clientLocks_ == 0) {
    return E_FAIL;
  }
  --clientLocks_;
  lock_.unlock();  // the Lock being matched; this call's own hold ends on return
  return S_OK;
}

// anyLeft is written even for an absent tag. With marks {3, 7}, clearing 3 gives S_OK and anyLeft
// 1; clearing 3 again gives S_FALSE.
HRESULT CyxDynamicPropertyBag::ClearModifiedTag(uint32_t tag, int32_t* anyLeft) {
  Brisklet::CqvLock locked(lock_);
  HRESULT hr = kHrPropertyAbsent;
  if (values_.count(tag) != 0) {
    hr = modified_.erase(tag) != 0 ? S_OK : S_FALSE;
  }
  if (anyLeft != nullptr) {
    *anyLeft = modified_.empty() ? 0 : 1;
  }
  return hr;
}

// Marking a tag that is already marked changes nothing and still returns S_OK.
HRESULT CyxDynamicPropertyBag::MarkModified(uint32_t tag) {
  Brisklet::CqvLock locked(lock_);
  if (values_.count(tag) == 0) {
    return kHrPropertyAbsent;
  }
  try {
    modified_.insert(tag);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
