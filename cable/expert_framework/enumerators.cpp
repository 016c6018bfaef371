// Owning enumerators and their creation.
#include "cable/expert_framework/enumerators.h"

#include <memory>

namespace halvex {

// Copies exactly length() characters into a new BSTR; a null result is the failure that makes Next
// discard the copies it already made and rewind.
bool NameEnumTraits::copy(Element* out, const qv::kfl::WideString& name) {
  *out = allocBStrLen(name.data(), static_cast<uint32_t>(name.length()));
  return *out != nullptr;
}

void NameEnumTraits::discard(Element element) { freeBStr(element); }

// Deleting the vector frees every name in it; clones hold a reference to this object as their
// owner, so it is destroyed only after all of them.
CyxSysEnumItemNamesSTL::~CyxSysEnumItemNamesSTL() { delete collection_; }

void CyxSysEnumItemNamesSTL::init(NameVector* names) {
  collection_ = names;
  // The enumerator starts at the first name; `names` must not be null.
  position_ = collection_->begin();
}

CyxSysEnumPropertyTagsSTL::~CyxSysEnumPropertyTagsSTL() { delete collection_; }

void CyxSysEnumPropertyTagsSTL::init(TagSetContainer* tags) {
  collection_ = tags;
  position_ = collection_->begin();
}

namespace {

template <class Owning, class Container>
typename Owning::Interface* createOwning(Container* list) {
  // If creation throws, the unique_ptr deletes the list; release() hands it to the new enumerator
  // only once the enumerator stands.
  std::unique_ptr<Container> owned(list);
  CQVComObject<Owning>* object = nullptr;
  HRESULT hr = E_OUTOFMEMORY;
  try {
    hr = CQVComObject<Owning>::CreateInstance(&object);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr) || object == nullptr) {
    // classifyCurrentException maps this negative int back to E_OUTOFMEMORY.
    throw static_cast<int>(E_OUTOFMEMORY);
  }
  // This is the single reference the caller receives.
  object->AddRef();
  object->init(owned.release());
  return object;
}

}  // namespace

IyxSysEnumStringList* createNameEnumerator(NameVector* names) {
  return createOwning<CyxSysEnumItemNamesSTL>(names);
}

IyxSysEnumPropertyTag* createTagEnumerator(TagSetContainer* tags) {
  return createOwning<CyxSysEnumPropertyTagsSTL>(tags);
}

}  // namespace halvex
