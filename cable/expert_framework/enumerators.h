// Enumerators handed to the host: resource names (IyxSysEnumStringList, one new
// BSTR per element) and property tags (IyxSysEnumPropertyTag, ascending). Each kind
// has an owning enumerator, which owns the list it was given, and a clone
// enumerator made by Clone, which shares the list and keeps its owner alive.
//
// No lock: an enumerator is used by one client at a time; the list never changes
// after the enumerator took it over, so clones on other threads read it safely.
#pragma once

#include <cstdint>
#include <set>

#include "cable/expert_framework/yxsys_interfaces.h"
#include "support/com/com_object.h"
#include "support/kfl/string_base.h"
#include "support/kfl/vector.h"

namespace halvex {

using NameVector = qv::kfl::Vector<qv::kfl::WideString>;
using TagSetContainer = std::set<unsigned int>;

// What an enumerator of names hands out and how.
struct NameEnumTraits {
  using Interface = IyxSysEnumStringList;
  using Element = BSTR;
  using Container = NameVector;
  static const IID& iid() { return IID_IyxSysEnumStringList; }
  // A new BSTR of the name; false when it cannot be allocated.
  static bool copy(Element* out, const qv::kfl::WideString& name);
  static void discard(Element element);
};

struct TagEnumTraits {
  using Interface = IyxSysEnumPropertyTag;
  using Element = uint32_t;
  using Container = TagSetContainer;
  static const IID& iid() { return IID_IyxSysEnumPropertyTag; }
  static bool copy(Element* out, unsigned int tag) {
    *out = tag;
    return true;
  }
  static void discard(Element) {}
};

template <class Traits>
class CQVComEnumOnSTL;

// The enumerator methods shared by both classes of a kind. Holds, in order, the
// owner (counted, or null), the collection and the position.
template <class Traits>
class IQVEnumOnSTLImpl : public Traits::Interface {
 public:
  using Interface = typename Traits::Interface;
  using Element = typename Traits::Element;
  using Container = typename Traits::Container;

  // Copies up to `count` elements from the position on. E_POINTER for a null array,
  // or a null `fetched` with count other than 1; E_FAIL without a collection;
  // E_OUTOFMEMORY when an element cannot be copied (nothing is handed out and the
  // position stays where the call started); else S_OK when `count` elements were
  // copied, S_FALSE when fewer.
  HRESULT Next(ULONG count, Element* out, ULONG* fetched) override;
  // Moves on by `count`; S_FALSE (at the end) when the end came first.
  HRESULT Skip(ULONG count) override;
  // Back to the beginning; E_FAIL without a collection.
  HRESULT Reset() override;
  // A clone enumerator over the same collection at the same position.
  HRESULT Clone(Interface** out) override;

 protected:
  IQVEnumOnSTLImpl() = default;
  // Releases the owner.
  ~IQVEnumOnSTLImpl();

  IUnknown* owner_ = nullptr;
  Container* collection_ = nullptr;
  typename Container::const_iterator position_{};
};

// The clone enumerator: shares the collection, keeps its owner alive.
template <class Traits>
class CQVComEnumOnSTL : public IQVEnumOnSTLImpl<Traits>,
                        public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  using Interface = typename Traits::Interface;
  QV_BEGIN_COM_MAP(CQVComEnumOnSTL)
    QV_COM_INTERFACE_ENTRY_IID(Traits::iid(), Interface)
  QV_END_COM_MAP()

  void init(IUnknown* owner, typename Traits::Container* collection,
            typename Traits::Container::const_iterator position) {
    owner->AddRef();
    this->owner_ = owner;
    this->collection_ = collection;
    this->position_ = position;
  }
};

// The owning name enumerator: deletes its vector (every string with it) at the end.
class CyxSysEnumItemNamesSTL : public IQVEnumOnSTLImpl<NameEnumTraits>,
                               public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(CyxSysEnumItemNamesSTL)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysEnumStringList, IyxSysEnumStringList)
  QV_END_COM_MAP()

  ~CyxSysEnumItemNamesSTL();
  // Takes over `names`.
  void init(NameVector* names);
};

// The owning tag enumerator: deletes its set at the end.
class CyxSysEnumPropertyTagsSTL : public IQVEnumOnSTLImpl<TagEnumTraits>,
                                  public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(CyxSysEnumPropertyTagsSTL)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysEnumPropertyTag, IyxSysEnumPropertyTag)
  QV_END_COM_MAP()

  ~CyxSysEnumPropertyTagsSTL();
  // Takes over `tags`.
  void init(TagSetContainer* tags);
};

// Create an owning enumerator over the given list, which it takes over (also when
// creation fails: the list is then deleted), positioned at the first element, with
// one reference for the caller. Out of memory throws the int E_OUTOFMEMORY.
IyxSysEnumStringList* createNameEnumerator(NameVector* names);
IyxSysEnumPropertyTag* createTagEnumerator(TagSetContainer* tags);

// ---------------------------------------------------------------- template bodies

template <class Traits>
IQVEnumOnSTLImpl<Traits>::~IQVEnumOnSTLImpl() {
  if (owner_ != nullptr) {
    owner_->Release();
    owner_ = nullptr;
  }
}

template <class Traits>
HRESULT IQVEnumOnSTLImpl<Traits>::Next(ULONG count, Element* out, ULONG* fetched) {
  if (out == nullptr || (fetched == nullptr && count != 1)) {
    return E_POINTER;
  }
  if (collection_ == nullptr) {
    return E_FAIL;
  }
  const auto start = position_;
  ULONG copied = 0;
  while (copied < count && position_ != collection_->end()) {
    if (!Traits::copy(&out[copied], *position_)) {
      for (ULONG i = 0; i < copied; ++i) {
        Traits::discard(out[i]);
      }
      position_ = start;
      if (fetched != nullptr) {
        *fetched = 0;
      }
      return E_OUTOFMEMORY;
    }
    ++copied;
    ++position_;
  }
  if (fetched != nullptr) {
    *fetched = copied;
  }
  return copied == count ? S_OK : S_FALSE;
}

template <class Traits>
HRESULT IQVEnumOnSTLImpl<Traits>::Skip(ULONG count) {
  if (count == 0) {
    return S_OK;
  }
  if (collection_ == nullptr) {
    return S_FALSE;
  }
  for (ULONG i = 0; i < count; ++i) {
    if (position_ == collection_->end()) {
      return S_FALSE;
    }
    ++position_;
  }
  return S_OK;
}

template <class Traits>
HRESULT IQVEnumOnSTLImpl<Traits>::Reset() {
  if (collection_ == nullptr) {
    return E_FAIL;
  }
  position_ = collection_->begin();
  return S_OK;
}

template <class Traits>
HRESULT IQVEnumOnSTLImpl<Traits>::Clone(Interface** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  CQVComObject<CQVComEnumOnSTL<Traits>>* clone = nullptr;
  HRESULT hr = E_OUTOFMEMORY;
  try {
    hr = CQVComObject<CQVComEnumOnSTL<Traits>>::CreateInstance(&clone);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (FAILED(hr) || clone == nullptr) {
    return E_OUTOFMEMORY;
  }
  IUnknown* owner = owner_ != nullptr ? owner_ : static_cast<Interface*>(this);
  clone->init(owner, collection_, position_);
  void* asked = nullptr;
  hr = clone->QueryInterface(Traits::iid(), &asked);
  if (FAILED(hr)) {
    delete clone;
    return hr;
  }
  *out = static_cast<Interface*>(asked);
  return S_OK;
}

}  // namespace halvex
