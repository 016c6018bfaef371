// References between stored objects, as the explorer UI walks them: a single
// reference member holds the braced text of the referenced object's id, a
// reference-array member the texts joined by ';'. An array lists only the objects
// that still exist (a removed object leaves the arrays that held it). The children and parents arrays
// (0xEEC0000C, 0xEEC001A4) of a class that does not declare them are empty, and
// the member ids listed under 0xE2C0400F are the class's reference members other
// than those two (the tree of an object is not a list of related objects).
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "cable/dictionary/yxs_dd_framework.h"
#include "sim/yxs/storage/sim_objects.h"
#include "sim/yxs/storage/sim_schema.h"
#include "sim/yxs/yxs_sim_control.h"

namespace yxssim {
namespace {

// Writes 38 characters, the braces, four hyphens and 32 upper-case hex digits, plus the
// terminator, which fits the 40-wide buffer. parseId reads the same layout back.
std::wstring idText(const GUID& g) {
  wchar_t buffer[40];
  std::swprintf(buffer, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

// Succeeds only when all 11 fields convert; g is assigned only after that, so a failed parse
// leaves it unchanged. %x accepts hex digits of either case.
bool parseId(const std::wstring& text, GUID& g) {
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  if (std::swscanf(text.c_str(), L"{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                   &b[3], &b[4], &b[5], &b[6], &b[7]) != 11) {
    return false;
  }
  g.Data1 = d1;
  g.Data2 = static_cast<uint16_t>(d2);
  g.Data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b[i]);
  return true;
}

// Splits on ';' and keeps only the pieces that parse, dropping empty and malformed pieces; a value
// that is not text gives an empty list. Example: "x;;{id}" yields one GUID.
std::vector<GUID> parseIds(const MemberValue& value) {
  std::vector<GUID> ids;
  if (!std::holds_alternative<std::wstring>(value)) return ids;
  const std::wstring& text = std::get<std::wstring>(value);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    GUID g{};
    if (parseId(text.substr(start, end - start), g)) ids.push_back(g);
    start = end + 1;
  }
  return ids;
}

bool isGenericArray(uint32_t tag) { return tag == kYxsChildrenTag || tag == kYxsParentsTag; }

}  // namespace

// *object is cleared first, so every early return leaves it null. An empty or unparseable member
// gives S_FALSE with no object, and when the text holds several ids only the first is used.
HRESULT SimObject::GetReference(uint32_t member, IyxsObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (HRESULT hr = injectedResult("GetReference"); hr < 0) return hr;
  MemberValue value;
  if (HRESULT hr = read(member, kNeoTypeSingleReference, value); hr < 0) return hr;
  std::vector<GUID> ids = parseIds(value);
  if (ids.empty()) return S_FALSE;
  return handle_->GetObject(ids.front(), object);
}

// The list comes from the schema, not from storage, so every object of a class gets the same ids,
// and an unknown class gives none. A null buffer or zero capacity reports the full count so the
// caller can size a buffer. Otherwise at most capacity ids are copied and S_OK is still returned.
// Example: 5 members and capacity 3 give ids[0..2] and *count 3.
HRESULT SimObject::GetMemberIds(uint32_t tag, uint32_t capacity, uint32_t* ids, uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  if (HRESULT hr = injectedResult("GetMemberIds"); hr < 0) return hr;
  if (tag != kYxsMemberIdsTag) return kYxsSimNoMember;
  const ClassInfo* info = processSchema().find(cls_);
  std::vector<uint32_t> members;
  if (info != nullptr) {
    for (const MemberInfo& m : info->members) {
      bool reference = m.dataType == kNeoTypeSingleReference || m.dataType == kNeoTypeReferenceArray;
      if (reference && !isGenericArray(m.id)) members.push_back(m.id);
    }
  }
  if (ids == nullptr || capacity == 0) {
    *count = static_cast<uint32_t>(members.size());
    return S_OK;
  }
  uint32_t n = capacity < members.size() ? capacity : static_cast<uint32_t>(members.size());
  for (uint32_t i = 0; i < n; ++i) ids[i] = members[i];
  *count = n;
  return S_OK;
}

HRESULT SimObject::GetReferenceArray(uint32_t tag, uint32_t capacity, IyxsObject** objects, uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  if (HRESULT hr = injectedResult("GetReferenceArray"); hr < 0) return hr;
  std::vector<std::pair<ObjectId, ObjectId>> targets;  // (object, class) of those that exist
  // An undeclared children or parents tag yields an empty array, but GetID still runs so a missing
  // object fails. Any other undeclared member goes to read(), which rejects it.
  if (processSchema().member(cls_, tag) == nullptr && isGenericArray(tag)) {
    GUID self{};
    if (HRESULT hr = GetID(&self); hr < 0) return hr;  // the object must exist
  } else {
    MemberValue value;
    if (HRESULT hr = read(tag, kNeoTypeReferenceArray, value); hr < 0) return hr;
    try {
      // The lock covers every class lookup, so the core and the overlay are read together; a
      // DbError thrown by them becomes kYxsSimDatabase.
      std::lock_guard<std::mutex> lock(handle_->core().mutex());
      for (const GUID& id : parseIds(value)) {
        std::optional<ObjectId> cls = handle_->core().classThrough(handle_->overlay(), toId(id));
        // An id whose class cannot be found is skipped, which is how removed objects drop out of
        // an array.
        if (cls) targets.emplace_back(toId(id), *cls);
      }
    } catch (const DbError&) {
      return kYxsSimDatabase;
    }
  }
  if (objects == nullptr || capacity == 0) {
    *count = static_cast<uint32_t>(targets.size());
    return S_OK;
  }
  uint32_t n = capacity < targets.size() ? capacity : static_cast<uint32_t>(targets.size());
  // Each element is a new SimObject with one reference owned by the caller.
  for (uint32_t i = 0; i < n; ++i) objects[i] = new SimObject(handle_, targets[i].first, targets[i].second);
  *count = n;
  return S_OK;
}

// Only the first entry equal byte for byte to the given object's id is removed. Because kept is
// rebuilt from the parsed ids, unparseable pieces vanish from the rewritten text too. Example:
// A;B;A without A gives B;A. When nothing matches, nothing is written and kYxsSimNoObject is
// returned.
HRESULT SimObject::RemoveFromReferenceArray(uint32_t tag, IyxsObject* object) {
  if (object == nullptr) return E_POINTER;
  if (HRESULT hr = injectedResult("RemoveFromReferenceArray"); hr < 0) return hr;
  GUID other{};
  if (HRESULT hr = object->GetID(&other); hr < 0) return hr;
  MemberValue value;
  if (HRESULT hr = read(tag, kNeoTypeReferenceArray, value); hr < 0) return hr;
  std::vector<GUID> ids = parseIds(value);
  std::wstring kept;
  bool removed = false;
  for (const GUID& id : ids) {
    if (!removed && std::memcmp(&id, &other, sizeof(GUID)) == 0) {
      removed = true;
      continue;
    }
    if (!kept.empty()) kept += L';';
    kept += idText(id);
  }
  if (!removed) return kYxsSimNoObject;
  return write(tag, kNeoTypeReferenceArray, MemberValue(kept));
}

HRESULT SimObject::setReference(uint32_t member, const GUID* target) {
  // A null target writes empty text, which GetReference then reports as S_FALSE.
  return write(member, kNeoTypeSingleReference, MemberValue(target != nullptr ? idText(*target) : std::wstring()));
}

HRESULT SimObject::appendReference(uint32_t member, const GUID& target) {
  MemberValue value;
  if (HRESULT hr = read(member, kNeoTypeReferenceArray, value); hr < 0) return hr;
  std::wstring all = std::get<std::wstring>(value);
  // The separator goes in only when the text is not empty, so no empty first piece is formed. No
  // duplicate check is made, so an id can be listed twice.
  if (!all.empty()) all += L';';
  all += idText(target);
  return write(member, kNeoTypeReferenceArray, MemberValue(all));
}

}  // namespace yxssim
