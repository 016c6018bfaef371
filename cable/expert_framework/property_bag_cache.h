// The property-bag cache: one bag per resource name, filled from a bag factory.
// Producers only queue names as added, changed or removed (cheap, never touching the
// factory); synchronize() applies the queued names in one step. Callers receive
// copies, never the cached bags.
//
// Locks: the cache lock guards the map and is held across the factory calls of
// synchronize; the list lock guards the pending lists and the loaded flag. Order:
// cache lock, then list lock; queueing takes the list lock alone, so it never waits
// for a running synchronize; the factory is never called under the list lock. Both
// locks are recursive.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cable/expert_framework/property_bag_handle.h"
#include "support/kfl/cqv_cs.h"

namespace halvex {

// The source of the bags. A factory may return fewer bags than names; each bag
// carries its resource name under 0x101D000 (index 0).
class PropertyBagFactory {
 public:
  virtual ~PropertyBagFactory() = default;
  virtual std::vector<std::wstring> listResourceNames() = 0;
  virtual std::vector<PropertyBagHandle> getPropertyBags(const std::vector<std::wstring>& names) = 0;
};

// The source text and line of the "not cached" failure.
inline constexpr const char* kPropertyBagCacheSource = "cache/PropertyBagCache";
inline constexpr int kCacheNotCachedLine = 48;

class PropertyBagCache {
 public:
  // `factory` is not owned and outlives the cache.
  explicit PropertyBagCache(PropertyBagFactory* factory) : factory_(factory) {}
  PropertyBagCache(const PropertyBagCache&) = delete;
  PropertyBagCache& operator=(const PropertyBagCache&) = delete;
  // Releases every cached bag; queued names are discarded.
  ~PropertyBagCache() = default;

  // Append to the pending lists. Names are kept in their canonical spelling
  // (canonicalResourceName), so one resource never has two entries. Out of memory
  // throws std::bad_alloc; names queued before stay queued.
  void queueAdded(const std::wstring& name);
  void queueChanged(const std::wstring& name);
  void queueRemoved(const std::wstring& name);
  void queueAddedList(const std::vector<std::wstring>& names);
  void queueChangedList(const std::vector<std::wstring>& names);
  void queueRemovedList(const std::vector<std::wstring>& names);

  // Applies the pending lists: the first call loads every resource; then removals,
  // then changes (erased and read again), then additions (a name already cached
  // keeps its bag). When the factory or reading a bag's name fails, the names taken
  // from the pending lists go back to the front of them (a failed first load is
  // tried again by the next call and keeps none of the bags it had inserted), and
  // the exception leaves.
  void synchronize();

  // Empties the map and queues every resource of the factory as added, in front of
  // the names already pending (which stay, so a change queued while the factory was
  // read is not lost). The factory is asked before the list lock is taken. The next
  // synchronize rebuilds every bag.
  void reset();

  // Holds the cache lock for its lifetime. An operation that synchronizes and then
  // looks up holds it across both, so a reset from another thread (which empties
  // the map until the next synchronize) cannot fall between them; the lock is
  // recursive, so the calls made under it take it again.
  class Hold {
   public:
    explicit Hold(PropertyBagCache& cache) : _locked(cache.cacheLock_) {}

   private:
    Brisklet::CqvLock _locked;
  };

  bool contains(const std::wstring& name);
  // A copy of the cached bag; ItemNotExistException (cache/PropertyBagCache, line
  // 48) when the name is not cached.
  PropertyBagHandle getPropertyBag(const std::wstring& name);
  // A copy of every cached bag, in name order.
  std::vector<PropertyBagHandle> getAllPropertyBags();
  // Appends every cached name, in name order.
  void listResourceNames(std::vector<std::wstring>& names);

  // Test access to the pending lists and the loaded flag.
  struct Pending {
    bool loaded;
    std::vector<std::wstring> added, changed, removed;
  };
  Pending pending();

 private:
  void queue(std::vector<std::wstring>& list, const std::vector<std::wstring>& names);
  void insertBags(const std::vector<PropertyBagHandle>& bags);

  PropertyBagFactory* factory_;
  Brisklet::CqvCS cacheLock_;
  std::map<std::wstring, PropertyBagHandle> map_;
  Brisklet::CqvCS listLock_;
  bool loaded_ = false;
  std::vector<std::wstring> added_;
  std::vector<std::wstring> changed_;
  std::vector<std::wstring> removed_;
};

}  // namespace halvex
