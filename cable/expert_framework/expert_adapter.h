// The expert adapter: the COM-style object the system-configuration host holds. It
// implements the host's expert interfaces, checks every argument, turns host types
// into the framework's own, calls one operation of the expert it owns, converts the
// results back and turns every exception into an HRESULT.
//
// Rules every method keeps:
//  - the methods that hand out a bag or a tag enumerator after work that may fail
//    (GetPropertyBag, RefreshPropertyBag, ValidateResource, ValidateNewResource,
//    CreateResource, and the tag listings once their arguments are checked) set
//    those out pointers to null first, so a failed call never leaves the host a
//    stale value to free; every other method writes its out parameters only when
//    it answers (ListResourceNames with no names, a failed ImportResources, rename,
//    delete or save write nothing);
//  - required pointers are checked in the order of the argument list (bags are
//    converted where their position says) and a null one gives E_POINTER;
//  - an exception becomes an HRESULT through the expert's describeCurrentException
//    first (which may also fill a text out parameter; a description that is not a
//    failure code becomes E_FAIL) and the framework's classification otherwise;
//  - a method that needs the expert while none exists (before Initialize, after
//    Shutdown) answers E_UNEXPECTED.
//
// Resource names from the host are passed to the expert in their canonical spelling
// (canonicalResourceName): a GUID text in any case names the same resource.
//
// No lock of its own: reference counts are serialised by the COM emulation, the sink
// by the synchronous handler, everything else by the expert. Initialize and
// Shutdown replace and delete the expert: the host must not call them while other
// calls run on the same object.
//
// Table of the primary interface: 0 to 2 IUnknown, 3 to 17 the IyxSysExpert3
// methods, 18 and 19 the destructor pair, 20 to 26 the methods of the plug-and-play,
// create-delete and import-export interfaces in that order.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cable/expert_framework/enumerators.h"
#include "cable/expert_framework/exceptions.h"
#include "cable/expert_framework/expert.h"
#include "cable/expert_framework/notification.h"
#include "cable/expert_framework/property_bag_handle.h"
#include "cable/expert_framework/yxsys_interfaces.h"
#include "support/com/com_object.h"

namespace halvex {

// The text as a new BSTR in *target: E_POINTER for a null target, E_OUTOFMEMORY
// (target null) when it cannot be allocated.
HRESULT toBStr(const std::wstring& text, BSTR* target) noexcept;

// E is the expert type the adapter creates: constructible from a
// NotificationHandler* and derived from halvex::Expert.
template <class E>
class ExpertAdapter : public IyxSysExpert3,
                      public IyxSysExpertPlugPlay,
                      public IyxSysExpertCreateDelete,
                      public IyxSysExpertImportExport,
                      public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(ExpertAdapter)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysExpertInfo, IyxSysExpert3)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysExpert, IyxSysExpert3)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysExpert2, IyxSysExpert3)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysExpert3, IyxSysExpert3)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysExpertPlugPlay, IyxSysExpertPlugPlay)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysExpertCreateDelete, IyxSysExpertCreateDelete)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxSysExpertImportExport, IyxSysExpertImportExport)
  QV_END_COM_MAP()

  ExpertAdapter() : syncHandler_(static_cast<IyxSysExpert3*>(this)) {}

  // ---- IyxSysExpertInfo (3 to 6)
  HRESULT GetExpertGuid(GUID* out) override {
    if (out == nullptr) return E_POINTER;
    try {
      expert().getExpertGuid(*out);
      return S_OK;
    } catch (...) {
      return translateException(nullptr);
    }
  }
  // A null out is found only after the expert answered.
  HRESULT GetDisplayName(BSTR* out) override {
    return textAnswer(out, [](E& e) { return e.getDisplayName(); });
  }
  HRESULT GetVersion(BSTR* out) override {
    return textAnswer(out, [](E& e) { return e.getVersion(); });
  }
  HRESULT GetExpertName(BSTR* out) override {
    return textAnswer(out, [](E& e) { return e.getExpertName(); });
  }

  // ---- IyxSysExpert (7 to 11)
  // Creates a new expert; an existing one is deleted once the new one stands.
  HRESULT Initialize() override {
    try {
      E* created = new E(&syncHandler_);
      delete expert_.exchange(created);
      return S_OK;
    } catch (...) {
      return translateException(nullptr);
    }
  }
  // Clears the sink, then deletes the expert. S_OK also when there was none.
  HRESULT Shutdown() override {
    syncHandler_.clearSink();
    delete expert_.exchange(nullptr);
    return S_OK;
  }
  // Hands each bag to the collector's slot 5, in list order, ignoring its answers;
  // S_FALSE when there is none.
  HRESULT GetAllPropertyBags(IyxSysPropertyBagCollector* collector) override {
    if (collector == nullptr) return E_POINTER;
    try {
      BagList bags;
      expert().getAllPropertyBags(bags);
      if (bags.empty()) return S_FALSE;
      for (const PropertyBagHandle& bag : bags) {
        collector->AddBag(bag.get());
      }
      return S_OK;
    } catch (...) {
      return translateException(nullptr);
    }
  }
  // S_FALSE (and *out untouched) when there are no names.
  HRESULT ListResourceNames(IyxSysEnumStringList** out) override {
    if (out == nullptr) return E_POINTER;
    try {
      NameList names;
      expert().listResourceNames(names);
      if (names.empty()) return S_FALSE;
      *out = nameEnumerator(names);
      return S_OK;
    } catch (...) {
      return translateException(nullptr);
    }
  }
  HRESULT GetPropertyBag(const wchar_t* name, IyxSysPropertyBag** out) override {
    if (out != nullptr) *out = nullptr;
    if (name == nullptr || out == nullptr) return E_POINTER;
    try {
      *out = handOut(expert().getPropertyBag(canonicalResourceName(name)));
      return S_OK;
    } catch (...) {
      return translateException(nullptr);
    }
  }

  // ---- IyxSysExpert2 (12 to 16)
  // The bag is handed out in every successful case; the result says whether the
  // requested tags are in it: S_OK all (or none asked), S_FALSE some, 0x80040371 none.
  HRESULT RefreshPropertyBag(const wchar_t* name, uint32_t count, const uint32_t* tags, int32_t flag,
                             IyxSysPropertyBag** out) override {
    if (out != nullptr) *out = nullptr;
    if (name == nullptr || tags == nullptr || out == nullptr) return E_POINTER;
    try {
      const std::vector<unsigned int> requested(tags, tags + count);
      PropertyBagHandle bag = expert().refreshPropertyBag(canonicalResourceName(name), requested, flag != 0);
      std::size_t absent = 0;
      for (unsigned int tag : requested) {
        absent += bag.get()->HasProperty(tag) != S_OK ? 1 : 0;
      }
      *out = handOut(bag);
      if (absent == 0) return S_OK;
      return absent < requested.size() ? S_FALSE : kHrPropertyAbsent;
    } catch (...) {
      return translateException(nullptr);
    }
  }
  HRESULT SetLocale(int32_t lcid) override {
    try {
      expert().setLocale(lcid);
      return S_OK;
    } catch (...) {
      return translateException(nullptr);
    }
  }
  HRESULT RenameResource(const wchar_t* name, const wchar_t* newName, int32_t flags, int32_t* movedOther,
                         BSTR* otherName) override {
    if (name == nullptr || newName == nullptr || movedOther == nullptr || otherName == nullptr) {
      return E_POINTER;
    }
    try {
      std::wstring other;
      expert().renameResource(canonicalResourceName(name), newName, flags, other);
      *movedOther = other.empty() ? 0 : 1;
      return toBStr(other, otherName);
    } catch (...) {
      return translateException(nullptr);
    }
  }
  HRESULT ValidateResource(const wchar_t* name, IyxSysPropertyBag* bag, IyxSysEnumPropertyTag** outTags,
                           BSTR* outText) override {
    if (outTags != nullptr) *outTags = nullptr;
    if (outText != nullptr) *outText = nullptr;
    if (name == nullptr || bag == nullptr) return E_POINTER;
    try {
      PropertyBagHandle handle = PropertyBagHandle::fromBag(bag);
      if (outTags == nullptr) return E_POINTER;
      TagSet tags;
      std::wstring text;
      expert().validateResource(canonicalResourceName(name), handle, tags, text);
      return tagResult(tags, text, outTags, outText);
    } catch (...) {
      return translateException(outText);
    }
  }
  // The same as SaveResourceWithText without a text.
  HRESULT SaveResource(const wchar_t* name, IyxSysPropertyBag* bag, int32_t* outFlag) override {
    return SaveResourceWithText(name, bag, outFlag, nullptr);
  }

  // ---- IyxSysExpert3 (17)
  HRESULT ListResourceTags(const wchar_t* name, IyxSysEnumPropertyTag** out) override {
    return tagQuery(name, out, [](E& e, const std::wstring& n, TagSet& t) { e.listResourceTags(n, t); });
  }

  // 18, 19. A last Release without Shutdown does what Shutdown does first, so no
  // notification reaches the host through an adapter being destroyed.
  virtual ~ExpertAdapter() {
    this->m_count.store(1);  // AddRef and Release during destruction must not delete again
    syncHandler_.clearSink();
    delete expert_.exchange(nullptr);
  }

  // ---- IyxSysExpertPlugPlay (20)
  HRESULT SetNotificationSink(IyxSysExpertNotificationSink* sink) override {
    try {
      if (sink != nullptr) {
        syncHandler_.setSink(sink);
      } else {
        syncHandler_.clearSink();
      }
      return S_OK;
    } catch (...) {
      return translateException(nullptr);
    }
  }

  // ---- IyxSysExpertCreateDelete (21 to 23)
  HRESULT ValidateNewResource(IyxSysPropertyBag* bag, IyxSysEnumPropertyTag** outTags, BSTR* outText) override {
    if (outTags != nullptr) *outTags = nullptr;
    if (outText != nullptr) *outText = nullptr;
    if (bag == nullptr) return E_POINTER;
    try {
      PropertyBagHandle handle = PropertyBagHandle::fromBag(bag);
      if (outTags == nullptr) return E_POINTER;
      TagSet tags;
      std::wstring text;
      expert().validateNewResource(handle, tags, text);
      return tagResult(tags, text, outTags, outText);
    } catch (...) {
      return translateException(outText);
    }
  }
  // When the text cannot be handed out, the new bag is released and not handed out.
  HRESULT CreateResource(IyxSysPropertyBag* bag, BSTR* outText, IyxSysPropertyBag** outBag) override {
    if (outText != nullptr) *outText = nullptr;
    if (outBag != nullptr) *outBag = nullptr;
    if (bag == nullptr) return E_POINTER;
    try {
      PropertyBagHandle handle = PropertyBagHandle::fromBag(bag);
      if (outBag == nullptr) return E_POINTER;
      std::wstring text;
      PropertyBagHandle created = expert().createResource(handle, text);
      if (outText != nullptr) {
        const HRESULT hr = toBStr(text, outText);
        if (FAILED(hr)) return hr;
      }
      *outBag = handOut(created);
      return S_OK;
    } catch (...) {
      return translateException(outText);
    }
  }
  HRESULT DeleteResource(const wchar_t* name, int32_t mode, int32_t* outFlag, BSTR* outText) override {
    if (name == nullptr) return E_POINTER;
    try {
      bool flag = false;
      std::wstring text;
      expert().deleteResource(canonicalResourceName(name), mode, flag, text);
      if (outFlag != nullptr) *outFlag = flag ? 1 : 0;
      return outText != nullptr ? toBStr(text, outText) : S_OK;
    } catch (...) {
      return translateException(outText);
    }
  }

  // ---- IyxSysExpertImportExport (24 to 26)
  HRESULT GetSettableTags(const wchar_t* name, IyxSysEnumPropertyTag** out) override {
    return tagQuery(name, out, [](E& e, const std::wstring& n, TagSet& t) { e.getSettableTags(n, t); });
  }
  // The bag is converted first (a null bag gives E_UNEXPECTED through the handle).
  HRESULT ImportResources(IyxSysPropertyBag* bag, BSTR* outText, IyxSysEnumStringList** outNames,
                          int32_t* outCount) override {
    try {
      PropertyBagHandle handle = PropertyBagHandle::fromBag(bag);
      if (outText == nullptr || outNames == nullptr || outCount == nullptr) return E_POINTER;
      std::wstring text;
      NameList names;
      int count = 0;
      expert().importResources(handle, text, names, count);
      IyxSysEnumStringList* enumerator = nameEnumerator(names);
      const HRESULT hr = toBStr(text, outText);
      if (FAILED(hr)) {
        enumerator->Release();
        return hr;
      }
      *outCount = count;
      *outNames = enumerator;
      return hr;
    } catch (...) {
      return translateException(nullptr);
    }
  }
  HRESULT SaveResourceWithText(const wchar_t* name, IyxSysPropertyBag* bag, int32_t* outFlag,
                               BSTR* outText) override {
    if (name == nullptr) return E_POINTER;
    try {
      PropertyBagHandle handle = PropertyBagHandle::fromBag(bag);
      if (outFlag == nullptr) return E_POINTER;
      bool flag = false;
      std::wstring text;
      expert().saveResource(canonicalResourceName(name), handle, flag, text);
      *outFlag = flag ? 1 : 0;
      return outText != nullptr ? toBStr(text, outText) : S_OK;
    } catch (...) {
      return translateException(outText);
    }
  }

  // The expert the adapter owns (null before Initialize and after Shutdown).
  E* currentExpert() const { return expert_.load(); }

 private:
  E& expert() {
    E* current = expert_.load();
    if (current == nullptr) {
      throw UnexpectedException(HALVEX_HERE);
    }
    return *current;
  }

  // Call only inside a catch handler: the expert's description first, else the
  // framework's classification. `text`, when given, receives the expert's
  // description (possibly empty) when the expert knew the exception.
  HRESULT translateException(BSTR* text) noexcept {
    E* current = expert_.load();
    if (current == nullptr) {
      return classifyCurrentException();
    }
    try {
      std::wstring description;
      const HRESULT hr = current->describeCurrentException(text != nullptr ? &description : nullptr);
      if (text != nullptr) {
        toBStr(description, text);
      }
      // A failure described as success would hand the host S_OK with null out
      // pointers, whatever the expert.
      return hr < 0 ? hr : E_FAIL;
    } catch (...) {
      return classifyCurrentException();
    }
  }

  template <class F>
  HRESULT textAnswer(BSTR* out, F answer) {
    try {
      const std::wstring text = answer(expert());
      return toBStr(text, out);
    } catch (...) {
      return translateException(nullptr);
    }
  }

  template <class F>
  HRESULT tagQuery(const wchar_t* name, IyxSysEnumPropertyTag** out, F query) {
    if (name == nullptr || out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
      TagSet tags;
      query(expert(), canonicalResourceName(name), tags);
      if (tags.empty()) return S_FALSE;
      *out = createTagEnumerator(new TagSetContainer(std::move(tags)));
      return S_OK;
    } catch (...) {
      return translateException(nullptr);
    }
  }

  // The answer of the validation methods: with accepted tags, their enumerator and
  // S_OK (or the text conversion's result); without, S_FALSE (the text is still
  // handed out).
  static HRESULT tagResult(TagSet& tags, const std::wstring& text, IyxSysEnumPropertyTag** outTags,
                           BSTR* outText) {
    if (tags.empty()) {
      if (outText != nullptr) toBStr(text, outText);
      return S_FALSE;
    }
    IyxSysEnumPropertyTag* enumerator = createTagEnumerator(new TagSetContainer(std::move(tags)));
    if (outText != nullptr) {
      const HRESULT hr = toBStr(text, outText);
      if (FAILED(hr)) {
        enumerator->Release();
        return hr;
      }
    }
    *outTags = enumerator;
    return S_OK;
  }

  static IyxSysEnumStringList* nameEnumerator(const NameList& names) {
    auto list = std::make_unique<NameVector>();
    list->reserve(names.size());
    for (const std::wstring& name : names) {
      list->pushBack(qv::kfl::WideString(name.c_str(), name.size()));
    }
    return createNameEnumerator(list.release());
  }

  // One new reference for the host.
  static IyxSysPropertyBag* handOut(const PropertyBagHandle& bag) {
    bag.get()->AddRef();
    return bag.get();
  }

  SyncNotificationHandler syncHandler_;
  std::atomic<E*> expert_{nullptr};
};

}  // namespace halvex
