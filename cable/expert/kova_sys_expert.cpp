/*
 * Implements the cable expert's operations over a property-bag cache backed by KOVAStorage, and
 * maps store status codes to HRESULTs. Reads take the cache's Hold lock and synchronize before
 * answering. Writes go to the storage first and then queue the changed or added names on the
 * cache, which picks them up at its next synchronize. The constructor builds the session, storage,
 * cache, worker queue and asynchronous handler in member order, then attaches a storage observer
 * that the destructor detaches before any of them is torn down.
 */
#include "cable/expert/kova_sys_expert.h"

#include <memory>

namespace nQVCKOVA100 {

namespace {

struct StatusRow {
  int32_t code;
  HRESULT hr;
};

// The first row with the code wins.
constexpr StatusRow kStatusTable[] = {
    {-229958, halvex::kHrItemNotExist},
    {-229957, E_FAIL},
    {-229956, E_FAIL},
    {-229955, E_FAIL},
    {-229954, E_FAIL},
    {-229953, halvex::kHrInvalidName},
    {-229952, halvex::kHrNameInUse},
    {-52000, E_OUTOFMEMORY},
    {-52002, E_NOTIMPL},
    {-52006, halvex::kHrItemNotExist},
    {-52009, static_cast<HRESULT>(0x80040383)},
    {-52010, static_cast<HRESULT>(0x80040383)},
    {-52020, static_cast<HRESULT>(0x80040383)},
    {-52027, static_cast<HRESULT>(0x80040382)},
    {-50352, E_OUTOFMEMORY},
    {-50300, static_cast<HRESULT>(0x80040383)},
    {-50265, E_NOTIMPL},
    {-50256, E_NOTIMPL},
    {-50150, E_FAIL},
    {-50107, halvex::kHrNameInUse},
};

halvex::SourceLocation expertAt(int line) { return HALVEX_AT(kKOVASysExpertSource, line); }

}  // namespace

HRESULT hresultForStatusCode(int32_t code) noexcept {
  for (const StatusRow& row : kStatusTable) {
    // A linear scan: -52006 finds its row and gives kHrItemNotExist, while a code with no row,
    // such as 0, falls through to E_FAIL.
    if (row.code == code) return row.hr;
  }
  return E_FAIL;
}

// Opens the session with an empty path and raises on failure, so session_ never exists unopened.
KOVASysExpert::LocalSession::LocalSession(tStatus&& status) : tKOVASession(L"", status) {
  qverr::throwOnStatusError(status);
}

halvex::TaskQueue* KOVASysExpert::startWorkers() {
  tStatus status;
  // The queue stays in the unique_ptr until its status has passed, so a failed start destroys it
  // instead of leaking it.
  auto queue = std::make_unique<halvex::ThreadedTaskQueue<2u>>(status, 0, kExpertWorkerName);
  qverr::throwOnStatusError(status);  // a half-started queue joins what it started
  return queue.release();
}

// Members are initialized in declaration order, which this list follows: each piece is built from
// the ones before it, starting with the session.
KOVASysExpert::KOVASysExpert(halvex::NotificationHandler* handler)
    : halvex::Expert(handler),
      storage_(&session_),
      cache_(&storage_),
      taskQueue_(startWorkers()),
      asyncHandler_(handler, &taskQueue_),
      bags_(&cache_),
      notifications_(&asyncHandler_) {
  attachObserver();
}

// Steps 5 to 7 of the construction; what the members built is destroyed by the
// language when this throws.
void KOVASysExpert::attachObserver() {
  CQVComObject<YXSObserver>* observer = nullptr;
  // The observer's reference is taken here and is either kept in observer_ at the end or released
  // on failure.
  if (HRESULT hr = CQVComObject<YXSObserver>::CreateInstance(&observer); hr < 0) throw static_cast<int>(hr);
  observer->AddRef();
  bool attached = false;
  try {
    IyxsStorage* storage = nullptr;
    try {
      // Any exception from getStorage is swallowed and turned into a null result, which raises
      // FailException below.
      storage = session_.getStorage();
    } catch (...) {
    }
    if (storage == nullptr) throw halvex::FailException(expertAt(kExpertNoStorageLine));
    void* notifier = nullptr;
    if (HRESULT hr = storage->QueryInterface(IID_IyxsStorageNotifier, &notifier); hr < 0) throw static_cast<int>(hr);
    const HRESULT hr = observer->attach(static_cast<IyxsStorageNotifier*>(notifier), notifications_, bags_);
    // The notifier's reference is dropped right after attach, whether or not attach succeeded.
    static_cast<IyxsStorageNotifier*>(notifier)->Release();
    attached = true;  // attach holds the notifier whatever the registration answered
    if (hr < 0) throw static_cast<int>(hr);
  } catch (...) {
    if (attached) observer->detach();
    observer->Release();
    throw;
  }
  observer_ = observer;
}

KOVASysExpert::~KOVASysExpert() {
  // Before anything the observer uses goes away; the members then end in reverse
  // order: handler, task queue (drains and joins), cache, storage, session.
  observer_->detach();
  observer_->Release();
  observer_ = nullptr;
}

void KOVASysExpert::listResourceNames(halvex::NameList& names) {
  // Hold keeps the cache locked across synchronize and the read, so the answer matches the state
  // just synchronized.
  halvex::PropertyBagCache::Hold held(*bags_);
  bags_->synchronize();
  bags_->listResourceNames(names);
}

void KOVASysExpert::getAllPropertyBags(halvex::BagList& bags) {
  halvex::PropertyBagCache::Hold held(*bags_);
  bags_->synchronize();
  for (halvex::PropertyBagHandle& bag : bags_->getAllPropertyBags()) bags.push_back(bag);
}

halvex::PropertyBagHandle KOVASysExpert::getPropertyBag(const std::wstring& name) {
  halvex::PropertyBagCache::Hold held(*bags_);
  bags_->synchronize();
  return bags_->getPropertyBag(name);
}

halvex::PropertyBagHandle KOVASysExpert::refreshPropertyBag(const std::wstring& name,
                                                            const std::vector<unsigned int>&, bool) {
  // The name is queued before synchronizing, so the returned bag is rebuilt from the store.
  bags_->queueChanged(name);
  halvex::PropertyBagHandle bag = [&] {
    halvex::PropertyBagCache::Hold held(*bags_);
    bags_->synchronize();
    return bags_->getPropertyBag(name);
  }();
  // The change notification goes out after the Hold has been released.
  notifications_->notify(kYxSysChangeChanged, name);
  return bag;
}

void KOVASysExpert::setLocale(int lcid) {
  // The new language is kept only together with its reset: after a failed reset
  // (the listing of the cables failed) the old one is back, so that the host's
  // retry with the same language sees a change and resets. The cache lock keeps
  // other setLocale calls and every synchronize out until then.
  halvex::PropertyBagCache::Hold held(*bags_);
  const int previous = storage_.locale();
  if (!storage_.setLocale(lcid)) return;
  try {
    bags_->reset();
  } catch (...) {
    storage_.setLocale(previous);
    throw;
  }
}

void KOVASysExpert::renameResource(const std::wstring& name, const std::wstring& newName, int flags,
                                   std::wstring& otherName) {
  // Pending changes are synchronized without the Hold before the write, and the written names are
  // then queued for the next synchronize.
  bags_->synchronize();
  storage_.renameResource(name, newName, flags, otherName);
  bags_->queueChanged(name);
  if (!otherName.empty()) bags_->queueChanged(otherName);
}

void KOVASysExpert::validateResource(const std::wstring&, const halvex::PropertyBagHandle& bag,
                                     halvex::TagSet& tags, std::wstring&) {
  bags_->synchronize();
  storage_.validate(bag, halvex::tagVector(halvex::TagIterator::modifiedTags(bag), halvex::TagIterator()), tags);
}

void KOVASysExpert::saveResource(const std::wstring& name, const halvex::PropertyBagHandle& bag, bool&,
                                 std::wstring&) {
  bags_->synchronize();
  storage_.updateFromBag(name, bag);
  bags_->queueChanged(name);
}

void KOVASysExpert::listResourceTags(const std::wstring& name, halvex::TagSet&) {
  halvex::PropertyBagCache::Hold held(*bags_);
  bags_->synchronize();
  if (!bags_->contains(name)) throw halvex::ItemNotExistException(expertAt(kExpertListTagsLine));
}

void KOVASysExpert::validateNewResource(const halvex::PropertyBagHandle& bag, halvex::TagSet& tags,
                                        std::wstring&) {
  // A new resource is validated on every tag of its bag rather than only the modified ones, and
  // without synchronizing the cache.
  storage_.validate(bag, halvex::tagVector(halvex::TagIterator::allTags(bag), halvex::TagIterator()), tags);
}

halvex::PropertyBagHandle KOVASysExpert::createResource(const halvex::PropertyBagHandle& bag, std::wstring&) {
  const std::wstring name = storage_.createFromBag(bag);
  // queueAdded comes before the synchronize, so the returned bag is built for the new cable.
  bags_->queueAdded(name);
  halvex::PropertyBagCache::Hold held(*bags_);
  bags_->synchronize();
  return bags_->getPropertyBag(name);
}

void KOVASysExpert::deleteResource(const std::wstring& name, int mode, bool& flag, std::wstring&) {
  bags_->synchronize();
  // flag is cleared before storage_.deleteResource, which always throws.
  flag = false;
  storage_.deleteResource(name, mode);
}

void KOVASysExpert::getSettableTags(const std::wstring& name, halvex::TagSet& tags) {
  {
    halvex::PropertyBagCache::Hold held(*bags_);
    bags_->synchronize();
    if (!bags_->contains(name)) throw halvex::ItemNotExistException(expertAt(kExpertSettableTagsLine));
  }
  // The Hold ended with the block, so the settable tags are collected without the cache lock.
  storage_.getSettableTags(tags);
}

void KOVASysExpert::importResources(halvex::PropertyBagHandle, std::wstring&, halvex::NameList&, int&) {
  throw halvex::NotImplException(expertAt(kExpertImportLine));
}

HRESULT KOVASysExpert::describeCurrentException(std::wstring* text) {
  try {
    // Rethrows the exception being handled; anything that is not a qverr exception leaves this
    // function.
    throw;
  } catch (const qverr::ExceptionBase& e) {
    if (text != nullptr) text->clear();
    return hresultForStatusCode(e.code());
  }
}

}  // namespace nQVCKOVA100
