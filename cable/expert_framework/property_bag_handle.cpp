// Property-bag handle, tag iterator and GUID texts.
#include "cable/expert_framework/property_bag_handle.h"

#include "support/com/bstr.h"
#include "support/kfl/guid.h"

namespace halvex {

namespace {

// Every handle failure is reported under the same source text, so the line number alone tells
// which step failed.
SourceLocation handleAt(int line) {
  return SourceLocation{kPropertyBagHandleSource, line, QV_COMPONENT_NAME};
}

// A failed typed set or get, with the handle's fixed line for each direction.
void checkSet(HRESULT hr) { throwOnHResultFailure(hr, handleAt(kHandleSetLine)); }
// All typed setters share one line and all typed getters another, so a failure shows the direction
// but not the tag or type involved.
void checkGet(HRESULT hr) { throwOnHResultFailure(hr, handleAt(kHandleGetLine)); }

// Gives base + index for index 0 through `limit`. For example, index 3 on
// kQVTarvoIndexedPropertyExpertResourceName gives 0x101D003, and index 4095 on an indexed family
// throws before any bag call.
unsigned int familyTag(unsigned int base, unsigned int limit, unsigned int index) {
  if (index > limit) {
    throw FailException(HALVEX_HERE);
  }
  return base + index;
}

unsigned int indexed(unsigned int base, unsigned int index) {
  return familyTag(base, kIndexedFamilyLimit, index);
}

// With a limit of 0, index 0 gives the base tag itself and any other index throws FailException.
unsigned int single(unsigned int base, unsigned int index) { return familyTag(base, 0, index); }

}  // namespace

// A null bag throws before the handle takes a reference, so no handle ever exists with a null
// pointer.
PropertyBagHandle::PropertyBagHandle(IyxSysPropertyBag4* bag) : bag_(bag) {
  if (bag_ == nullptr) {
    throw UnexpectedException(handleAt(kHandleNullBagLine));
  }
  bag_->AddRef();
}

// A successful QueryInterface adds a reference, and the handle constructor adds another. The
// Release below drops the first, so the handle ends up owning exactly one.
PropertyBagHandle PropertyBagHandle::fromBag(IyxSysPropertyBag* bag) {
  IyxSysPropertyBag4* bag4 = nullptr;
  if (bag != nullptr) {
    void* out = nullptr;
    if (bag->QueryInterface(IID_IyxSysPropertyBag4, &out) >= 0) {
      bag4 = static_cast<IyxSysPropertyBag4*>(out);
    }
  }
  // Covers both a null `bag` and a bag that does not answer IyxSysPropertyBag4.
  if (bag4 == nullptr) {
    throw UnexpectedException(handleAt(kHandleNullBagLine));
  }
  PropertyBagHandle handle(bag4);
  bag4->Release();
  return handle;
}

PropertyBagHandle::PropertyBagHandle(const PropertyBagHandle& other) : bag_(other.bag_) {
  bag_->AddRef();
}

// The new reference is added before the old one is released, so assigning a handle to itself never
// drops the bag's last reference.
PropertyBagHandle& PropertyBagHandle::operator=(const PropertyBagHandle& other) {
  other.bag_->AddRef();
  bag_->Release();
  bag_ = other.bag_;
  return *this;
}

// The never-null invariant is why Release needs no null check here.
PropertyBagHandle::~PropertyBagHandle() {
  bag_->Release();
  bag_ = nullptr;
}

// The copy comes back from Copy with one reference and is asked for IyxSysPropertyBag4 again,
// which adds a second. Releasing `copied` and then `bag4` leaves the new handle as the only owner,
// and the cached bag is never shared with the caller.
PropertyBagHandle PropertyBagHandle::copy() const {
  IyxSysPropertyBag4* copied = nullptr;
  throwOnHResultFailure(bag_->Copy(&copied), handleAt(kHandleCopyLine));
  if (copied == nullptr) {
    throw UnexpectedException(handleAt(kHandleNullBagLine));
  }
  void* asked = nullptr;
  // The HRESULT is not checked; a null `asked` is the test for success.
  copied->QueryInterface(IID_IyxSysPropertyBag4, &asked);
  copied->Release();
  if (asked == nullptr) {
    throw UnexpectedException(handleAt(kHandleNullBagLine));
  }
  auto* bag4 = static_cast<IyxSysPropertyBag4*>(asked);
  PropertyBagHandle handle(bag4);
  bag4->Release();
  return handle;
}

// Only S_OK counts as present; any other success code, such as S_FALSE, reads as absent.
bool PropertyBagHandle::has(unsigned int tag) const { return bag_->HasProperty(tag) == S_OK; }

void PropertyBagHandle::setString(unsigned int tag, const std::wstring& value) {
  // The bag keeps its own copy of a NUL-terminated text.
  checkSet(bag_->SetString(tag, const_cast<wchar_t*>(value.c_str())));
}

// The BSTR is freed whether or not copying it into the result throws. A null BSTR from a
// successful get gives an empty string.
std::wstring PropertyBagHandle::getString(unsigned int tag) const {
  BSTR text = nullptr;
  checkGet(bag_->GetString(tag, &text));
  std::wstring result;
  if (text != nullptr) {
    try {
      result.assign(text, bstrLength(text));
    } catch (...) {
      freeBStr(text);
      throw;
    }
    freeBStr(text);
  }
  return result;
}

void PropertyBagHandle::setInt(unsigned int tag, int value) { checkSet(bag_->SetInt(tag, value)); }

int PropertyBagHandle::getInt(unsigned int tag) const {
  int32_t value = 0;
  checkGet(bag_->GetInt(tag, &value));
  return value;
}

void PropertyBagHandle::setUnsigned(unsigned int tag, unsigned int value) {
  checkSet(bag_->SetUnsigned(tag, value));
}

unsigned int PropertyBagHandle::getUnsigned(unsigned int tag) const {
  uint32_t value = 0;
  checkGet(bag_->GetUnsigned(tag, &value));
  return value;
}

// Stored as 1 or 0; getBool reads any nonzero value as true.
void PropertyBagHandle::setBool(unsigned int tag, bool value) { checkSet(bag_->SetBool(tag, value ? 1 : 0)); }

bool PropertyBagHandle::getBool(unsigned int tag) const {
  int32_t value = 0;
  checkGet(bag_->GetBool(tag, &value));
  return value != 0;
}

void PropertyBagHandle::setGuid(unsigned int tag, const GUID& value) { checkSet(bag_->SetGuid(tag, value)); }

GUID PropertyBagHandle::getGuid(unsigned int tag) const {
  GUID value = GUID_NULL;
  checkGet(bag_->GetGuid(tag, &value));
  return value;
}

void PropertyBagHandle::setExpertResourceName(const std::wstring& value, unsigned int index) {
  setString(indexed(kQVTarvoIndexedPropertyExpertResourceName, index), value);
}
// PropertyBagCache reads index 0 of this family to key its map.
std::wstring PropertyBagHandle::getExpertResourceName(unsigned int index) const {
  return getString(indexed(kQVTarvoIndexedPropertyExpertResourceName, index));
}
void PropertyBagHandle::setExpertName(const std::wstring& value, unsigned int index) {
  setString(indexed(kQVTarvoIndexedPropertyExpertName, index), value);
}
void PropertyBagHandle::setExpertUserAlias(const std::wstring& value, unsigned int index) {
  setString(indexed(kQVTarvoIndexedPropertyExpertUserAlias, index), value);
}
std::wstring PropertyBagHandle::getExpertUserAlias(unsigned int index) const {
  return getString(indexed(kQVTarvoIndexedPropertyExpertUserAlias, index));
}
void PropertyBagHandle::setExpertObjectId(const GUID& value, unsigned int index) {
  setGuid(indexed(kQVTarvoIndexedPropertyExpertObjectId, index), value);
}
GUID PropertyBagHandle::getExpertObjectId(unsigned int index) const {
  return getGuid(indexed(kQVTarvoIndexedPropertyExpertObjectId, index));
}
void PropertyBagHandle::setVendorName(const std::wstring& value, unsigned int index) {
  setString(single(kQVTarvoResourcePropertyVendorName, index), value);
}
std::wstring PropertyBagHandle::getVendorName(unsigned int index) const {
  return getString(single(kQVTarvoResourcePropertyVendorName, index));
}
void PropertyBagHandle::setProductName(const std::wstring& value, unsigned int index) {
  setString(single(kQVTarvoResourcePropertyProductName, index), value);
}
std::wstring PropertyBagHandle::getProductName(unsigned int index) const {
  return getString(single(kQVTarvoResourcePropertyProductName, index));
}
void PropertyBagHandle::setSerialNumber(const std::wstring& value, unsigned int index) {
  setString(single(kQVTarvoResourcePropertySerialNumber, index), value);
}
void PropertyBagHandle::setItemResourceName(const std::wstring& value, unsigned int index) {
  setString(single(kQVTarvoResourcePropertyItemResourceName, index), value);
}
void PropertyBagHandle::setIsSimulated(bool value, unsigned int index) {
  setBool(single(kQVTarvoResourcePropertyIsSimulated, index), value);
}
bool PropertyBagHandle::getIsSimulated(unsigned int index) const {
  return getBool(single(kQVTarvoResourcePropertyIsSimulated, index));
}
void PropertyBagHandle::setLineReserved(unsigned int value, unsigned int index) {
  setUnsigned(indexed(kKOVAPropertyLineReserved, index), value);
}
unsigned int PropertyBagHandle::getLineReserved(unsigned int index) const {
  return getUnsigned(indexed(kKOVAPropertyLineReserved, index));
}
void PropertyBagHandle::setLineCount(int value, unsigned int index) {
  setInt(single(kKOVAPropertyLineCount, index), value);
}
int PropertyBagHandle::getLineCount(unsigned int index) const {
  return getInt(single(kKOVAPropertyLineCount, index));
}

// ---------------------------------------------------------------- TagIterator

TagIterator::TagIterator(IyxSysPropertyBag4* bag, IyxSysEnumPropertyTag* tags)
    : bag_(bag), tags_(tags) {
  // `atEnd_` starts true. It is cleared only when there is an enumerator, and the first Next
  // decides at once whether an empty enumeration is already at the end.
  if (bag_ != nullptr) bag_->AddRef();
  if (tags_ != nullptr) {
    tags_->AddRef();
    atEnd_ = false;
    ++*this;
  }
}

// A source at the end is copied without an enumerator, so the copy is also an end iterator.
TagIterator::TagIterator(const TagIterator& other)
    : bag_(other.bag_), atEnd_(other.atEnd_), tag_(other.tag_) {
  if (bag_ != nullptr) bag_->AddRef();
  if (other.tags_ != nullptr && !other.atEnd_) {
    IyxSysEnumPropertyTag* clone = nullptr;
    const HRESULT hr = other.tags_->Clone(&clone);
    // A throwing constructor does not run the destructor, so the bag reference added above must be
    // released here.
    if (hr < 0) {
      release();
      throwOnHResultFailure(hr, HALVEX_HERE);
    }
    tags_ = clone;
  }
}

// Copy-and-swap: if cloning throws, *this is unchanged. Otherwise the old references leave in
// `copy` and are released by its destructor.
TagIterator& TagIterator::operator=(const TagIterator& other) {
  if (this != &other) {
    TagIterator copy(other);
    std::swap(bag_, copy.bag_);
    std::swap(tags_, copy.tags_);
    atEnd_ = copy.atEnd_;
    tag_ = copy.tag_;
  }
  return *this;
}

TagIterator::~TagIterator() { release(); }

void TagIterator::release() noexcept {
  if (tags_ != nullptr) {
    tags_->Release();
    tags_ = nullptr;
  }
  if (bag_ != nullptr) {
    bag_->Release();
    bag_ = nullptr;
  }
}

// The iterator adds its own reference to the enumerator, so the one returned by GetTags is
// released here. A null enumerator gives the end iterator.
TagIterator TagIterator::allTags(const PropertyBagHandle& bag) {
  IyxSysEnumPropertyTag* tags = nullptr;
  throwOnHResultFailure(bag.get()->GetTags(&tags), HALVEX_HERE);
  TagIterator first(bag.get(), tags);
  if (tags != nullptr) tags->Release();
  return first;
}

TagIterator TagIterator::modifiedTags(const PropertyBagHandle& bag) {
  IyxSysEnumPropertyTag* tags = nullptr;
  throwOnHResultFailure(bag.get()->GetModifiedTags(&tags), HALVEX_HERE);
  TagIterator first(bag.get(), tags);
  if (tags != nullptr) tags->Release();
  return first;
}

TagIterator& TagIterator::operator++() {
  uint32_t next = 0;
  ULONG fetched = 0;
  // Any result other than S_OK ends the walk, and `tag_` keeps the last tag read.
  atEnd_ = tags_->Next(1, &next, &fetched) != S_OK;
  if (!atEnd_) tag_ = next;
  return *this;
}

bool TagIterator::operator==(const TagIterator& other) const {
  // An end iterator equals only another end iterator, whatever enumerators either holds.
  if (atEnd_ || other.atEnd_) {
    return atEnd_ && other.atEnd_;
  }
  if (tags_ == other.tags_) {
    return true;
  }
  if (tags_ == nullptr || other.tags_ == nullptr) {
    return false;
  }
  // Identity is compared through IUnknown because two interface pointers to one object may differ.
  // The references QueryInterface adds are released before returning.
  void* mine = nullptr;
  void* theirs = nullptr;
  tags_->QueryInterface(IID_IUnknown, &mine);
  other.tags_->QueryInterface(IID_IUnknown, &theirs);
  const bool same = mine != nullptr && mine == theirs;
  if (mine != nullptr) static_cast<IUnknown*>(mine)->Release();
  if (theirs != nullptr) static_cast<IUnknown*>(theirs)->Release();
  return same;
}

// Each walk runs on its own clone, so `first` never advances. The first walk counts, and the
// second fills. The `i < count` test keeps the second walk inside the vector if it yields more
// tags than the first.
std::vector<unsigned int> tagVector(const TagIterator& first, const TagIterator& last) {
  std::size_t count = 0;
  for (TagIterator it(first); it != last; ++it) ++count;
  std::vector<unsigned int> tags(count);
  std::size_t i = 0;
  for (TagIterator it(first); it != last && i < count; ++it) tags[i++] = *it;
  return tags;
}

// ---------------------------------------------------------------- GUID texts

std::wstring formatGuid(const GUID& guid) {
  qv::kfl::WideString text;
  qv::kfl::Guid(guid).toString(text);
  return std::wstring(text.data(), text.length());
}

// The result starts as GUID_NULL, which is the value returned when the text does not parse.
GUID parseGuid(const std::wstring& text) {
  GUID guid = GUID_NULL;
  qv::kfl::guidFromWideString(text.c_str(), guid);
  return guid;
}

// Text that is not a GUID comes back unchanged. GUID text in either case is rebuilt through
// formatGuid, so two spellings of one GUID map to a single cache key.
std::wstring canonicalResourceName(const std::wstring& name) {
  const GUID guid = parseGuid(name);
  if (guid == GUID_NULL) {
    return name;
  }
  return formatGuid(guid);
}

}  // namespace halvex
