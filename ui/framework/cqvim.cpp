/*
 * Implements the item record's deep copy, ordering, moniker text and filling from storage objects.
 * copyFields builds a full copy in locals before writing anything, and clearFields resets the raw
 * fields without freeing them; the constructors, assignments and CopyOut combine the two so that
 * moved-from records and failed copies are left empty. FillFromObject and SetRemoteName both pass
 * names through yxIsRemoteTargetName.
 */
#include "ui/framework/cqvim.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "support/kfl/exceptions.h"
#include "support/kfl/guid.h"
#include "support/kfl/safe_integer.h"
#include "ui/framework/com_ptr.h"

bool guidLess(const GUID& a, const GUID& b) noexcept {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
  }
  return false;
}

bool yxIsRemoteTargetName(const wchar_t* name) noexcept {
  if (name == nullptr || name[0] == L'\0') return false;
  if (std::wcsstr(name, L"127.0.0.1") != nullptr && std::wcsstr(name, L"127.0.0.1::RT::") == nullptr) {
    return false;
  }
  return true;
}

namespace {

bool emptyName(BSTR name) noexcept { return name == nullptr || name[0] == L'\0'; }

// A deep copy of the fields of `from` into the raw fields of `to` (nothing of `to`
// is freed). On failure `to` holds an empty record and nothing leaks.
HRESULT copyFields(const CQVIM& from, CQVIM& to) noexcept {
  BSTR name = nullptr;
  GUID* classes = nullptr;
  std::uint32_t count = 0;
  // An empty but non-null source name is copied as null, which keeps the rule that an empty name
  // is stored as null.
  if (!emptyName(from.name)) {
    name = SysAllocStringLen(from.name, SysStringLen(from.name));
    if (name == nullptr) return E_OUTOFMEMORY;
  }
  // Classes are copied only when both the pointer and the count are set; a count with a null array
  // becomes count 0.
  if (from.classes != nullptr && from.classCount != 0) {
    std::uint32_t bytes = 0;
    try {
      // Example: 3 classes give 3 × 16 = 48 bytes. A byte size beyond 32 bits throws OutOfRange,
      // which becomes E_OUTOFMEMORY after the name is freed.
      bytes = qv::kfl::multiplyU32(from.classCount, static_cast<std::uint32_t>(sizeof(GUID)));
    } catch (const qv::kfl::exception::OutOfRange&) {
      SysFreeString(name);
      return E_OUTOFMEMORY;
    }
    classes = static_cast<GUID*>(CoTaskMemAlloc(bytes));
    if (classes == nullptr) {
      SysFreeString(name);
      return E_OUTOFMEMORY;
    }
    std::memcpy(classes, from.classes, bytes);
    count = from.classCount;
  }
  // The fields are written only after every allocation succeeded, so on failure `to` keeps what it
  // held, which each caller clears first.
  to.cbSize = kYxQvimSize;
  to.name = name;
  to.identity = from.identity;
  to.value = from.value;
  to.itemClass = from.itemClass;
  to.classes = classes;
  to.classCount = count;
  return S_OK;
}

void clearFields(CQVIM& r) noexcept {
  r.cbSize = kYxQvimSize;
  r.name = nullptr;
  r.identity = GUID_NULL;
  r.value = 0;
  r.itemClass = GUID_NULL;
  r.classes = nullptr;
  r.classCount = 0;
}

int compareGuids(const GUID& a, const GUID& b) noexcept {
  if (guidLess(a, b)) return -1;
  if (guidLess(b, a)) return 1;
  return 0;
}

void appendGuid(std::wstring& out, const GUID& guid) {
  qv::kfl::WideString text;
  qv::kfl::Guid(guid).toString(text);
  out.append(text.data(), text.length());
}

}  // namespace

CQVIM::CQVIM() noexcept { clearFields(*this); }

CQVIM::CQVIM(const CQVIM& other) {
  clearFields(*this);
  if (FAILED(copyFields(other, *this))) throw std::bad_alloc();
}

CQVIM::CQVIM(CQVIM&& other) noexcept {
  // A bitwise move hands the name and the array to this record; clearing `other` afterwards keeps
  // its destructor from freeing them a second time.
  std::memcpy(static_cast<void*>(this), &other, sizeof(CQVIM));
  clearFields(other);
}

CQVIM& CQVIM::operator=(const CQVIM& other) {
  if (FAILED(Assign(other))) throw std::bad_alloc();
  return *this;
}

CQVIM& CQVIM::operator=(CQVIM&& other) noexcept {
  if (this != &other) {
    Clear();
    std::memcpy(static_cast<void*>(this), &other, sizeof(CQVIM));
    clearFields(other);
  }
  return *this;
}

CQVIM::~CQVIM() { Clear(); }

void CQVIM::Clear() noexcept {
  SysFreeString(name);
  CoTaskMemFree(classes);
  clearFields(*this);
}

HRESULT CQVIM::Assign(const CQVIM& other) noexcept {
  if (this == &other) return S_OK;
  // The move-assignment below frees the old fields only after the copy has succeeded.
  CQVIM copy;
  HRESULT hr = copyFields(other, copy);
  if (FAILED(hr)) return hr;
  *this = std::move(copy);
  return S_OK;
}

HRESULT CQVIM::CopyOut(const CQVIM& from, CQVIM* out) noexcept {
  if (out == nullptr) return E_POINTER;
  clearFields(*out);
  return copyFields(from, *out);
}

int CQVIM::Compare(const CQVIM& a, const CQVIM& b) noexcept {
  if (int c = compareGuids(a.itemClass, b.itemClass)) return c;
  if (int c = compareGuids(a.identity, b.identity)) return c;
  const wchar_t* x = a.name == nullptr ? L"" : a.name;
  const wchar_t* y = b.name == nullptr ? L"" : b.name;
  for (;; ++x, ++y) {
    // Code units compare as unsigned, and reaching both terminators together ends the loop; a
    // shorter name meets its terminator (0) first and sorts first.
    auto cx = static_cast<std::uint32_t>(*x);
    auto cy = static_cast<std::uint32_t>(*y);
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx == 0) break;
  }
  auto va = static_cast<std::int32_t>(a.value);
  auto vb = static_cast<std::int32_t>(b.value);
  if (va != vb) return va < vb ? -1 : 1;
  return 0;
}

std::wstring CQVIM::MonikerText() const {
  // Example: cbSize 52, name "rt1", null identity, value 7 and a null class give
  // "QVIM::52~~rt1~~~~7~~".
  std::wstring text = L"QVIM::" + std::to_wstring(cbSize) + L"~~";
  if (name != nullptr) text += name;
  text += L"~~";
  if (!(identity == GUID_NULL)) appendGuid(text, identity);
  text += L"~~";
  if (value != 0) text += std::to_wstring(value);
  text += L"~~";
  if (!(itemClass == GUID_NULL)) appendGuid(text, itemClass);
  for (std::uint32_t i = 0; classes != nullptr && i < classCount; ++i) {
    text += L"~~";
    appendGuid(text, classes[i]);
  }
  return text;
}

HRESULT CQVIM::FillFromObject(CQVIM& record, IyxsObject* object) {
  if (!(record.itemClass == GUID_NULL)) return S_OK;
  if (object == nullptr) return E_POINTER;
  GUID id = GUID_NULL;
  HRESULT hr = object->GetID(&id);
  if (FAILED(hr)) return hr;
  std::vector<GUID> chain;
  CqvComPtr<IyxsClass> cls;
  hr = object->GetClassObject(cls.Out());
  if (FAILED(hr)) return hr;
  // At most kYxMaxClassChain classes: a storage whose bases form a cycle ends here.
  while (cls && static_cast<int>(chain.size()) < kYxMaxClassChain) {
    GUID guid = GUID_NULL;
    hr = cls->GetID(&guid);
    if (FAILED(hr)) return hr;
    chain.push_back(guid);
    CqvComPtr<IyxsClass> base;
    // The walk stops at a failed or empty base query, or at a base that is the same object as its
    // class; a longer cycle ends at kYxMaxClassChain.
    if (cls->GetBaseClass(base.Out()) != S_OK || !base || IsEqualObject(base.Get(), cls.Get())) break;
    cls = base;
  }
  BSTR remote = nullptr;
  // Only a record without a name asks the storage; a local target leaves `remote` null and the
  // name unset.
  if (emptyName(record.name)) {
    CqvComPtr<IyxsStorage> storage;
    hr = object->GetStorage(storage.Out());
    if (FAILED(hr)) return hr;
    if (storage) {
      wchar_t* target = nullptr;
      hr = storage->GetTargetName(&target);
      if (FAILED(hr)) return hr;
      if (yxIsRemoteTargetName(target)) {
        remote = SysAllocString(target);
        if (remote == nullptr) {
          CoTaskMemFree(target);
          return E_OUTOFMEMORY;
        }
      }
      // The target text is a CoTaskMem allocation that is freed here on both paths, after the BSTR
      // copy has been made.
      CoTaskMemFree(target);
    }
  }
  GUID* classes = nullptr;
  if (!chain.empty()) {
    classes = static_cast<GUID*>(CoTaskMemAlloc(chain.size() * sizeof(GUID)));
    if (classes == nullptr) {
      SysFreeString(remote);
      return E_OUTOFMEMORY;
    }
    std::memcpy(classes, chain.data(), chain.size() * sizeof(GUID));
  }
  // Nothing in the record changes until every call and allocation has succeeded, so an error
  // return leaves the record as it was.
  record.itemClass = kYxStorageRecordClass;
  record.identity = id;
  CoTaskMemFree(record.classes);
  record.classes = classes;
  record.classCount = static_cast<std::uint32_t>(chain.size());
  if (remote != nullptr) {
    SysFreeString(record.name);
    record.name = remote;
  }
  return S_OK;
}

HRESULT CQVIM::SetRemoteName(const wchar_t* text, CQVIM& record) {
  if (!yxIsRemoteTargetName(text)) return S_OK;
  BSTR copy = SysAllocString(text);
  if (copy == nullptr) return E_OUTOFMEMORY;
  SysFreeString(record.name);
  record.name = copy;
  return S_OK;
}
