// The storage deletion walk and the exception that carries a failed storage call
// with the storage's error information.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cable/store/yxs_storage.h"
#include "ui/framework/platform/yx_platform.h"

// A failed storage call: its name ("IyxsObject::GetID", ...), its HRESULT and,
// when the object supports error information for the interface and the thread
// has it, the error GUID and help context, and (only when all five reads
// succeed) the description, help file and source.
class CyxsException : public std::runtime_error {
 public:
  CyxsException(const char* call, IUnknown* object, REFIID iid, HRESULT hr);
  CyxsException(const CyxsException&) = default;

  HRESULT Result() const noexcept { return m_hr; }
  const std::wstring& Description() const noexcept { return m_description; }
  const std::wstring& HelpFile() const noexcept { return m_helpFile; }
  const std::wstring& Source() const noexcept { return m_source; }
  const GUID& ErrorGuid() const noexcept { return m_guid; }
  DWORD HelpContext() const noexcept { return m_helpContext; }

 private:
  HRESULT m_hr;
  std::wstring m_description;
  std::wstring m_helpFile;
  std::wstring m_source;
  GUID m_guid = GUID_NULL;
  DWORD m_helpContext = 0;
};

// Wrappers that throw CyxsException on a negative answer.
void yxsGetID(IyxsObject* object, GUID* id);
// Count first (capacity 0), then up to `capacity` objects, each with a reference.
void yxsGetReferenceArray(IyxsObject* object, std::uint32_t tag, std::uint32_t capacity, IyxsObject** array,
                          std::uint32_t* count);
void yxsRemoveFromReferenceArray(IyxsObject* object, std::uint32_t tag, IyxsObject* other);
// `storage` answers IyxsStorageNotifier (or IyxsStorage); what the storage hands
// back in *out (cleared first) is the caller's to release.
void yxsRemoveObject(IyxsStorageNotifier* storage, GUID id, IyxsObject** out);

// Walks: each consumes the references of its object arguments. With `rethrow`
// clear a CyxsException becomes its HRESULT; with it set it is passed on.
//
// Appends every object of the array `tag` (one reference each) to `objects`.
HRESULT yxsCollectReferences(IyxsObject* object, std::uint32_t tag, std::vector<IyxsObject*>& objects,
                             bool rethrow);
// Removes child from the parent's children, then the parent from the child's
// parents.
HRESULT yxsUnlink(IyxsObject* parent, IyxsObject* child, UINT_PTR ignored, bool rethrow);
// Deletes the children first (their results are not looked at), then the object.
// A child held by another parent is deleted too.
HRESULT yxsDeleteObjectTree(IyxsStorageNotifier* storage, IyxsObject* object, bool rethrow);
