// The property-bag cache.
#include "cable/expert_framework/property_bag_cache.h"

#include <utility>

namespace halvex {

namespace {

std::vector<std::wstring> canonical(const std::vector<std::wstring>& names) {
  std::vector<std::wstring> result;
  result.reserve(names.size());
  for (const std::wstring& name : names) {
    result.push_back(canonicalResourceName(name));
  }
  return result;
}

// Puts `taken` back in front of `pending`.
void putBack(std::vector<std::wstring>& pending, std::vector<std::wstring>& taken) {
  taken.insert(taken.end(), std::make_move_iterator(pending.begin()),
               std::make_move_iterator(pending.end()));
  pending.swap(taken);
}

}  // namespace

void PropertyBagCache::queue(std::vector<std::wstring>& list, const std::vector<std::wstring>& names) {
  std::vector<std::wstring> spelled = canonical(names);
  Brisklet::CqvLock locked(listLock_);
  list.reserve(list.size() + spelled.size());
  for (std::wstring& name : spelled) {
    list.push_back(std::move(name));
  }
}

void PropertyBagCache::queueAdded(const std::wstring& name) { queue(added_, {name}); }
void PropertyBagCache::queueChanged(const std::wstring& name) { queue(changed_, {name}); }
void PropertyBagCache::queueRemoved(const std::wstring& name) { queue(removed_, {name}); }
void PropertyBagCache::queueAddedList(const std::vector<std::wstring>& names) { queue(added_, names); }
void PropertyBagCache::queueChangedList(const std::vector<std::wstring>& names) { queue(changed_, names); }
void PropertyBagCache::queueRemovedList(const std::vector<std::wstring>& names) { queue(removed_, names); }

void PropertyBagCache::insertBags(const std::vector<PropertyBagHandle>& bags) {
  for (const PropertyBagHandle& bag : bags) {
    std::wstring name = canonicalResourceName(bag.getExpertResourceName(0));
    map_.emplace(std::move(name), bag);  // an existing entry stays unchanged
  }
}

void PropertyBagCache::synchronize() {
  Brisklet::CqvLock cacheLocked(cacheLock_);
  std::vector<std::wstring> added;
  std::vector<std::wstring> changed;
  std::vector<std::wstring> removed;
  bool wasLoaded = false;
  {
    Brisklet::CqvLock listLocked(listLock_);
    added.swap(added_);
    changed.swap(changed_);
    removed.swap(removed_);
    wasLoaded = loaded_;
    loaded_ = true;
  }
  try {
    std::vector<std::wstring> toAdd;
    if (!wasLoaded) {
      toAdd = canonical(factory_->listResourceNames());
    } else {
      for (const std::wstring& name : removed) {
        map_.erase(name);
      }
      toAdd = added;
      for (const std::wstring& name : changed) {
        map_.erase(name);
      }
      toAdd.insert(toAdd.end(), changed.begin(), changed.end());
    }
    if (!toAdd.empty()) {
      insertBags(factory_->getPropertyBags(toAdd));
    }
  } catch (...) {
    // One transient failure must not lose the names: they go back to the front of
    // the pending lists, and a failed first load is tried again next time. The bags
    // a failed first load inserted go: the retry reads every resource again, and a
    // bag kept from before would hide a change queued in between (an added name
    // that is already cached keeps its old bag).
    if (!wasLoaded) {
      map_.clear();
    }
    try {
      Brisklet::CqvLock listLocked(listLock_);
      if (!wasLoaded) {
        loaded_ = false;
      }
      putBack(added_, added);
      putBack(changed_, changed);
      putBack(removed_, removed);
    } catch (...) {
      // Out of memory while putting back: the first failure is the one to report.
    }
    throw;
  }
}

void PropertyBagCache::reset() {
  Brisklet::CqvLock cacheLocked(cacheLock_);
  // Asked for before the list lock is taken: a factory that waits for the storage
  // must never hold up producers that only queue names.
  std::vector<std::wstring> names = canonical(factory_->listResourceNames());
  {
    // Names queued while the factory was read stay queued behind the full list, so
    // a change reported meanwhile is not lost.
    Brisklet::CqvLock listLocked(listLock_);
    putBack(added_, names);
  }
  map_.clear();
}

bool PropertyBagCache::contains(const std::wstring& name) {
  const std::wstring key = canonicalResourceName(name);
  Brisklet::CqvLock cacheLocked(cacheLock_);
  return map_.count(key) != 0;
}

PropertyBagHandle PropertyBagCache::getPropertyBag(const std::wstring& name) {
  const std::wstring key = canonicalResourceName(name);
  Brisklet::CqvLock cacheLocked(cacheLock_);
  auto it = map_.find(key);
  if (it == map_.end()) {
    throw ItemNotExistException(
        SourceLocation{kPropertyBagCacheSource, kCacheNotCachedLine, QV_COMPONENT_NAME});
  }
  return it->second.copy();
}

std::vector<PropertyBagHandle> PropertyBagCache::getAllPropertyBags() {
  Brisklet::CqvLock cacheLocked(cacheLock_);
  std::vector<PropertyBagHandle> bags;
  bags.reserve(map_.size());
  for (const auto& entry : map_) {
    bags.push_back(entry.second.copy());
  }
  return bags;
}

void PropertyBagCache::listResourceNames(std::vector<std::wstring>& names) {
  Brisklet::CqvLock cacheLocked(cacheLock_);
  for (const auto& entry : map_) {
    names.push_back(entry.first);
  }
}

PropertyBagCache::Pending PropertyBagCache::pending() {
  Brisklet::CqvLock listLocked(listLock_);
  return Pending{loaded_, added_, changed_, removed_};
}

}  // namespace halvex
