// The expert: the object that knows one kind of resource and answers the
// system-configuration host about it, as 21 operations in a fixed slot order; and
// the placeholder expert that answers while the real one cannot be built.
//
// Every operation reports failure by throwing the exceptions of exceptions.h; the
// adapter (expert_adapter.h) turns them into HRESULTs.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "cable/expert_framework/exceptions.h"
#include "cable/expert_framework/property_bag_handle.h"

namespace halvex {

class NotificationHandler;

using NameList = std::vector<std::wstring>;
using TagSet = std::set<unsigned int>;
using BagList = std::vector<PropertyBagHandle>;

// The identity of an expert. No data, no virtual destructor; slots 0 to 3.
class ExpertInfo {
 public:
  virtual void getExpertGuid(GUID& out) = 0;        // 0
  virtual std::wstring getDisplayName() = 0;        // 1
  virtual std::wstring getVersion() = 0;            // 2
  // 3: the short name by which the host finds the expert; every expert of this
  //    library answers "kova", so expert-info classes do not override it.
  virtual std::wstring getExpertName();

 protected:
  ExpertInfo() = default;
  ~ExpertInfo() = default;
};

// The expert. Slots: 0 to 3 from ExpertInfo, 4 and 5 the destructor pair, then the
// operations below in declaration order (6 to 20).
class Expert : public ExpertInfo {
 public:
  // `handler` (not owned) is where the expert notifies the host of changes.
  explicit Expert(NotificationHandler* handler) : handler_(handler) {}
  virtual ~Expert();  // 4, 5

  // 6: appends the name of every resource (the caller passes an empty vector).
  virtual void listResourceNames(NameList& names) = 0;
  // 7: appends one bag per resource; each bag belongs to the caller.
  virtual void getAllPropertyBags(BagList& bags) = 0;
  // 8: the bag of one resource; ItemNotExistException when there is none.
  virtual PropertyBagHandle getPropertyBag(const std::wstring& name) = 0;
  // 9: reads the resource again; `tags` are those the host asks for and `flag` is
  //    the host's, passed through. ItemNotExistException for an unknown name.
  virtual PropertyBagHandle refreshPropertyBag(const std::wstring& name,
                                               const std::vector<unsigned int>& tags,
                                               bool flag) = 0;
  // 10: the Windows locale id for localized texts.
  virtual void setLocale(int lcid) = 0;
  // 11: gives the resource `newName`; when another resource had to be renamed to
  //     free it, `otherName` receives that resource's name, else stays empty.
  virtual void renameResource(const std::wstring& name, const std::wstring& newName, int flags,
                              std::wstring& otherName) = 0;
  // 12: validates the bag's values for an existing resource; fills `tags` with the
  //     accepted tags; a rejected value throws ValidationValueException.
  virtual void validateResource(const std::wstring& name, const PropertyBagHandle& bag,
                                TagSet& tags, std::wstring& text) = 0;
  // 13: writes the bag's values into the resource; `flag` (false on entry) goes to
  //     the host.
  virtual void saveResource(const std::wstring& name, const PropertyBagHandle& bag, bool& flag,
                            std::wstring& text) = 0;
  // 14: the tags of the resource; ItemNotExistException for an unknown name.
  virtual void listResourceTags(const std::wstring& name, TagSet& tags) = 0;
  // 15: as validateResource, for a resource about to be created.
  virtual void validateNewResource(const PropertyBagHandle& bag, TagSet& tags,
                                   std::wstring& text) = 0;
  // 16: creates a resource from the bag and returns the new resource's bag.
  virtual PropertyBagHandle createResource(const PropertyBagHandle& bag, std::wstring& text) = 0;
  // 17: deletes the resource; `flag` (false on entry) goes to the host.
  virtual void deleteResource(const std::wstring& name, int mode, bool& flag,
                              std::wstring& text) = 0;
  // 18: the tags a client may change; ItemNotExistException for an unknown name.
  virtual void getSettableTags(const std::wstring& name, TagSet& tags) = 0;
  // 19: imports the resources the bag describes; returns their names and a count.
  virtual void importResources(PropertyBagHandle bag, std::wstring& text, NameList& names,
                               int& count) = 0;
  // 20: call only inside a catch handler. Rethrows the exception in flight and
  //     returns the HRESULT for the kinds this expert knows (writing a description
  //     into `text` when it is not null); an exception of another kind leaves the
  //     call. This base only rethrows.
  virtual HRESULT describeCurrentException(std::wstring* text);

  NotificationHandler* handler() const { return handler_; }

 private:
  NotificationHandler* handler_;
};

// The placeholder expert, over the expert-info class of the real expert: the host
// sees the real identity at once, empty lists, "no such resource" for every named
// resource, and "not implemented" for creation, new-resource validation, deletion
// and import.
template <class Info>
class NullExpert : public Expert {
 public:
  explicit NullExpert(NotificationHandler* handler) : Expert(handler) {}
  ~NullExpert() override = default;

  void getExpertGuid(GUID& out) override { info_.getExpertGuid(out); }
  std::wstring getDisplayName() override { return info_.getDisplayName(); }
  std::wstring getVersion() override { return info_.getVersion(); }
  std::wstring getExpertName() override { return info_.getExpertName(); }

  void listResourceNames(NameList&) override {}
  void getAllPropertyBags(BagList&) override {}
  PropertyBagHandle getPropertyBag(const std::wstring&) override { throw ItemNotExistException(HALVEX_HERE); }
  PropertyBagHandle refreshPropertyBag(const std::wstring&, const std::vector<unsigned int>&, bool) override {
    throw ItemNotExistException(HALVEX_HERE);
  }
  void setLocale(int) override {}
  void renameResource(const std::wstring&, const std::wstring&, int, std::wstring&) override {
    throw ItemNotExistException(HALVEX_HERE);
  }
  void validateResource(const std::wstring&, const PropertyBagHandle&, TagSet&, std::wstring&) override {
    throw ItemNotExistException(HALVEX_HERE);
  }
  void saveResource(const std::wstring&, const PropertyBagHandle&, bool&, std::wstring&) override {
    throw ItemNotExistException(HALVEX_HERE);
  }
  void listResourceTags(const std::wstring&, TagSet&) override { throw ItemNotExistException(HALVEX_HERE); }
  void validateNewResource(const PropertyBagHandle&, TagSet&, std::wstring&) override {
    throw NotImplException(HALVEX_HERE);
  }
  PropertyBagHandle createResource(const PropertyBagHandle&, std::wstring&) override {
    throw NotImplException(HALVEX_HERE);
  }
  void deleteResource(const std::wstring&, int, bool&, std::wstring&) override {
    throw NotImplException(HALVEX_HERE);
  }
  void getSettableTags(const std::wstring&, TagSet&) override { throw ItemNotExistException(HALVEX_HERE); }
  void importResources(PropertyBagHandle, std::wstring&, NameList&, int&) override {
    throw NotImplException(HALVEX_HERE);
  }

 private:
  Info info_;
};

}  // namespace halvex
