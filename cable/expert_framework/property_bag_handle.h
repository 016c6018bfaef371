// The property-bag handle through which framework and expert code use a bag: one
// counted reference, typed accessors for the properties the framework knows, every
// failed HRESULT raised as an exception; the tag iterator over a bag's tag
// enumerations; and the braced GUID text used as a resource name.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "cable/expert_framework/exceptions.h"
#include "cable/expert_framework/yxsys_interfaces.h"

namespace halvex {

// Property tags the framework knows. An indexed family occupies base .. base + 4094.
inline constexpr unsigned int kQVTarvoIndexedPropertyExpertResourceName = 0x101D000;
inline constexpr unsigned int kQVTarvoIndexedPropertyExpertName = 0x101E000;
inline constexpr unsigned int kQVTarvoIndexedPropertyExpertUserAlias = 0x101F000;
inline constexpr unsigned int kQVTarvoIndexedPropertyExpertObjectId = 0x1022000;
inline constexpr unsigned int kKOVAPropertyLineReserved = 0x1047000;
inline constexpr unsigned int kQVTarvoResourcePropertyVendorName = 0x1004000;
inline constexpr unsigned int kQVTarvoResourcePropertyProductName = 0x1006000;
inline constexpr unsigned int kQVTarvoResourcePropertySerialNumber = 0x1007000;
inline constexpr unsigned int kQVTarvoResourcePropertyIsSimulated = 0x1009000;
inline constexpr unsigned int kQVTarvoResourcePropertyItemResourceName = 0x1045000;
inline constexpr unsigned int kKOVAPropertyLineCount = 0x1046000;

// Highest index of an indexed family; the single-tag families accept only 0.
inline constexpr unsigned int kIndexedFamilyLimit = 4094;

// The source text of failures raised by the handle, and its fixed lines.
inline constexpr const char* kPropertyBagHandleSource = "propbag/PropertyBagHandle";
inline constexpr int kHandleNullBagLine = 39;      // null bag, or a copy that is not a bag
inline constexpr int kHandleCopyLine = 231;        // the bag's Copy failed
inline constexpr int kHandleSetLine = 292;         // a typed set failed
inline constexpr int kHandleGetLine = 305;         // a typed get failed

// One counted reference to an IyxSysPropertyBag4; never null.
class PropertyBagHandle {
 public:
  // Adds a reference; a null bag throws UnexpectedException.
  explicit PropertyBagHandle(IyxSysPropertyBag4* bag);
  // A handle over `bag` asked for IyxSysPropertyBag4 (a bag that does not answer it,
  // or null, throws UnexpectedException).
  static PropertyBagHandle fromBag(IyxSysPropertyBag* bag);
  PropertyBagHandle(const PropertyBagHandle& other);
  PropertyBagHandle& operator=(const PropertyBagHandle& other);
  ~PropertyBagHandle();

  IyxSysPropertyBag4* get() const { return bag_; }

  // An independent copy of the bag (the bag's Copy), with no modified tags.
  PropertyBagHandle copy() const;

  // Whether the bag holds a value under `tag`.
  bool has(unsigned int tag) const;

  // Typed access by tag. Failures (absent 0x80040371, wrong type 0x80040370, out of
  // memory) throw HResultException with the bag's HRESULT.
  void setString(unsigned int tag, const std::wstring& value);
  std::wstring getString(unsigned int tag) const;  // a null string reads as ""
  void setInt(unsigned int tag, int value);
  int getInt(unsigned int tag) const;
  void setUnsigned(unsigned int tag, unsigned int value);
  unsigned int getUnsigned(unsigned int tag) const;
  void setBool(unsigned int tag, bool value);
  bool getBool(unsigned int tag) const;
  void setGuid(unsigned int tag, const GUID& value);
  GUID getGuid(unsigned int tag) const;

  // Family accessors: the tag is the family's base plus `index`; an index above the
  // family's limit throws FailException before the bag is touched.
  void setExpertResourceName(const std::wstring& value, unsigned int index);
  std::wstring getExpertResourceName(unsigned int index) const;
  void setExpertName(const std::wstring& value, unsigned int index);
  void setExpertUserAlias(const std::wstring& value, unsigned int index);
  std::wstring getExpertUserAlias(unsigned int index) const;
  void setExpertObjectId(const GUID& value, unsigned int index);
  GUID getExpertObjectId(unsigned int index) const;
  void setVendorName(const std::wstring& value, unsigned int index);
  std::wstring getVendorName(unsigned int index) const;
  void setProductName(const std::wstring& value, unsigned int index);
  std::wstring getProductName(unsigned int index) const;
  void setSerialNumber(const std::wstring& value, unsigned int index);
  void setItemResourceName(const std::wstring& value, unsigned int index);
  void setIsSimulated(bool value, unsigned int index);
  bool getIsSimulated(unsigned int index) const;
  void setLineReserved(unsigned int value, unsigned int index);
  unsigned int getLineReserved(unsigned int index) const;
  void setLineCount(int value, unsigned int index);
  int getLineCount(unsigned int index) const;

 private:
  IyxSysPropertyBag4* bag_;
};

// Walks the tags of one of a bag's tag enumerations (all tags, or the modified
// ones). A copy gets its own enumerator (the source's Clone) and moves
// independently. Two iterators are equal when both are at the end, or when neither
// is and both use the same enumerator object.
class TagIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = unsigned int;
  using difference_type = std::ptrdiff_t;
  using pointer = const unsigned int*;
  using reference = const unsigned int&;

  // The end iterator.
  TagIterator() = default;
  // The first tag of `tags` (null: no tags, at the end). Adds its own references to
  // both; reads the first tag with Next.
  TagIterator(IyxSysPropertyBag4* bag, IyxSysEnumPropertyTag* tags);
  TagIterator(const TagIterator& other);
  TagIterator& operator=(const TagIterator& other);
  ~TagIterator();

  // Begin iterators over all tags (GetTags) or the modified tags (GetModifiedTags)
  // of `bag`; a failing call throws HResultException.
  static TagIterator allTags(const PropertyBagHandle& bag);
  static TagIterator modifiedTags(const PropertyBagHandle& bag);

  const unsigned int& operator*() const { return tag_; }
  TagIterator& operator++();
  bool operator==(const TagIterator& other) const;
  bool operator!=(const TagIterator& other) const { return !(*this == other); }

 private:
  void release() noexcept;

  IyxSysPropertyBag4* bag_ = nullptr;
  IyxSysEnumPropertyTag* tags_ = nullptr;
  bool atEnd_ = true;
  unsigned int tag_ = 0;
};

// The tags of [first, last) in a vector of exactly that size; first and last do not
// move.
std::vector<unsigned int> tagVector(const TagIterator& first, const TagIterator& last);

// The braced upper-case text of a GUID (38 characters).
std::wstring formatGuid(const GUID& guid);
// The GUID of a braced text in either case; any other text gives GUID_NULL.
GUID parseGuid(const std::wstring& text);
// The one spelling of a resource name: a GUID text in any case becomes its braced
// upper-case text; any other text stays as it is.
std::wstring canonicalResourceName(const std::wstring& name);

}  // namespace halvex
