// Property values and the dynamic property bag: an in-memory, thread-safe bag of
// typed values keyed by 32-bit tags, which also keeps the set of tags modified since
// it was made (or its marks were cleared), and a lock a client can hold across
// several calls.
//
// Every method holds the bag's recursive lock for its duration (Lock and Unlock
// around their own work). Getters and setters never throw: failures are 0x80040371
// (absent), 0x80040370 (wrong type), E_OUTOFMEMORY, E_POINTER (a null out pointer),
// E_FAIL (Unlock without Lock) or E_NOTIMPL (slot 14).
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "cable/expert_framework/yxsys_interfaces.h"
#include "support/com/bstr.h"
#include "support/com/com_object.h"
#include "support/kfl/cqv_cs.h"

// Base of every value: its type code (1 bool, 2 int, 3 unsigned, 4 double, 5 GUID,
// 6 string, 7 timestamp). A value's type is decided by its class; the code is
// informational.
class CyxPropertyValue {
 public:
  explicit CyxPropertyValue(int32_t type) : type_(type) {}
  virtual ~CyxPropertyValue() = default;
  int32_t type() const { return type_; }

 private:
  int32_t type_;
};

template <class T>
struct CyxPropertyTypeCode;
template <> struct CyxPropertyTypeCode<bool> { static constexpr int32_t value = 1; };
template <> struct CyxPropertyTypeCode<int> { static constexpr int32_t value = 2; };
template <> struct CyxPropertyTypeCode<unsigned int> { static constexpr int32_t value = 3; };
template <> struct CyxPropertyTypeCode<double> { static constexpr int32_t value = 4; };
template <> struct CyxPropertyTypeCode<GUID> { static constexpr int32_t value = 5; };
template <> struct CyxPropertyTypeCode<CqvBStr> { static constexpr int32_t value = 6; };
template <> struct CyxPropertyTypeCode<yxSysAttrTimestampUTC> { static constexpr int32_t value = 7; };

template <class T>
class CyxTemplatePropertyValue final : public CyxPropertyValue {
 public:
  explicit CyxTemplatePropertyValue(const T& v) : CyxPropertyValue(CyxPropertyTypeCode<T>::value), value(v) {}
  T value;
};

class CyxDynamicPropertyBag : public IyxSysPropertyBag4,
                              public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(CyxDynamicPropertyBag)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysPropertyBag, IyxSysPropertyBag)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysPropertyBag2, IyxSysPropertyBag2)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysPropertyBag3, IyxSysPropertyBag3)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysPropertyBag4, IyxSysPropertyBag4)
  QV_END_COM_MAP()

  CyxDynamicPropertyBag() = default;
  // Deletes every value.
  virtual ~CyxDynamicPropertyBag();

  // Creates an empty bag with one reference into *out; E_OUTOFMEMORY with *out
  // null when it cannot be allocated.
  static HRESULT create(IyxSysPropertyBag4** out);

  // 3: a tag enumerator over a copy of all tags (ascending); S_FALSE and null when
  //    the bag is empty.
  HRESULT GetTags(IyxSysEnumPropertyTag** out) override;
  HRESULT HasProperty(uint32_t tag) override;                      // 4: S_OK / S_FALSE
  HRESULT GetPropertyType(uint32_t tag, int32_t* type) override;   // 5
  HRESULT RemoveProperty(uint32_t tag) override;                   // 6: also drops its mark
  HRESULT Clear() override;                                        // 7
  // 8 to 13 and 26: create or overwrite a value of the setter's type and mark the
  // tag modified (also when the value is unchanged); a value of another type stays
  // and gives 0x80040370.
  HRESULT SetBool(uint32_t tag, int32_t value) override;           // 8
  HRESULT SetInt(uint32_t tag, int32_t value) override;            // 9
  HRESULT SetUnsigned(uint32_t tag, uint32_t value) override;      // 10
  HRESULT SetDouble(uint32_t tag, double value) override;          // 11
  HRESULT SetGuid(uint32_t tag, GUID value) override;              // 12
  // 13: stores a copy of the text up to its NUL (a BSTR or a plain wide string; null
  //     stores a null string).
  HRESULT SetString(uint32_t tag, BSTR text) override;
  HRESULT Reserved14() override;                                   // 14: E_NOTIMPL
  // 15: *out 1 or 0; on failure *out 0.
  HRESULT GetBool(uint32_t tag, int32_t* out) override;
  // 16 to 19 and 25: *out written only on success.
  HRESULT GetInt(uint32_t tag, int32_t* out) override;
  HRESULT GetUnsigned(uint32_t tag, uint32_t* out) override;
  HRESULT GetDouble(uint32_t tag, double* out) override;
  HRESULT GetGuid(uint32_t tag, GUID* out) override;
  // 20: a new copy of the stored text (null for a null text); on failure *out null.
  HRESULT GetString(uint32_t tag, BSTR* out) override;
  // 21: the timestamp as local time, rounded to the nearest second; the fields are
  //     -1 when the read fails, the timestamp is all zero, or it cannot be converted.
  HRESULT GetLocalTime(uint32_t tag, yxSysLocalTime* out) override;
  // 22: a deep copy with no modified tags, with one reference.
  HRESULT Copy(IyxSysPropertyBag4** out) override;
  HRESULT ClearModified() override;                                // 23: S_FALSE when none
  HRESULT GetModifiedTags(IyxSysEnumPropertyTag** out) override;   // 24: as GetTags
  HRESULT GetTimestamp(uint32_t tag, yxSysAttrTimestampUTC* out) override;          // 25
  HRESULT SetTimestamp(uint32_t tag, const yxSysAttrTimestampUTC* value) override;  // 26
  // 27: takes the bag's lock once more and holds it after returning.
  HRESULT Lock() override;
  // 28: releases one Lock; E_FAIL when no Lock is outstanding.
  HRESULT Unlock() override;
  // 29: 0x80040371 when absent; S_OK when the mark was removed, S_FALSE when there
  //     was none; `anyLeft`, when given, always receives whether marks remain.
  HRESULT ClearModifiedTag(uint32_t tag, int32_t* anyLeft) override;
  HRESULT MarkModified(uint32_t tag) override;                     // 30

 private:
  template <class T>
  HRESULT setTyped(uint32_t tag, const T& value);
  template <class T>
  HRESULT getTyped(uint32_t tag, T* out);
  // The value under `tag` as a T (caller holds lock_): 0x80040371 when absent,
  // 0x80040370 when it holds another type.
  template <class T>
  HRESULT findTyped(uint32_t tag, CyxTemplatePropertyValue<T>** found);
  HRESULT tagEnumerator(const std::set<uint32_t>& tags, IyxSysEnumPropertyTag** out);
  HRESULT copyValue(uint32_t tag, int32_t type, IyxSysPropertyBag4* target);

  Brisklet::CqvCS lock_;
  std::map<uint32_t, CyxPropertyValue*> values_;
  std::set<uint32_t> modified_;
  int32_t clientLocks_ = 0;
};
