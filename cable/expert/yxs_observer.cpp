#include "cable/expert/yxs_observer.h"

#include <new>

#include "cable/expert_framework/property_bag_handle.h"
#include "cable/store/kova_store.h"

namespace nQVCKOVA100 {

namespace {

// The HRESULT of the exception in flight: a thrown int is itself, anything else E_FAIL.
HRESULT currentFailure() noexcept {
  try {
    throw;
  } catch (int hr) {
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

class YXSObserver::Locked {
 public:
  explicit Locked(YXSObserver& observer) : observer_(observer) { observer_.lock_.lock(); }
  ~Locked() { observer_.lock_.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  YXSObserver& observer_;
};

YXSObserver::YXSObserver() : lock_(lockStatus_), lockCreated_(lock_.isCreated()) {
  if (!lockCreated_) {
    nQVOSTRAS100::tStatus status;
    status.setCode(-52003, QV_COMPONENT_NAME, kObserverLockSource, kObserverLockLine);
    status.throwIfError();
  }
}

YXSObserver::~YXSObserver() {
  handler_ = nullptr;
  cache_ = nullptr;
  if (notifier_ != nullptr) notifier_->Release();
  notifier_ = nullptr;
}

HRESULT YXSObserver::BeginBatch() {
  Locked locked(*this);
  ++depth_;
  return S_OK;
}

HRESULT YXSObserver::EndBatch() {
  try {
    Locked locked(*this);
    if (--depth_ == 0) flush();
    return S_OK;
  } catch (...) {
    return currentFailure();
  }
}

HRESULT YXSObserver::record(std::vector<std::wstring>& list, IyxsObject* object) {
  if (object == nullptr) return E_FAIL;
  try {
    GUID id{};
    const HRESULT hr = object->GetID(&id);
    if (hr < 0) return hr;
    Locked locked(*this);
    list.push_back(halvex::formatGuid(id));
    return hr;
  } catch (...) {
    return currentFailure();
  }
}

HRESULT YXSObserver::ObjectCreated(IUnknown*, IyxsObject* object) { return record(added_, object); }
HRESULT YXSObserver::ObjectModified(IUnknown*, IyxsObject* object) { return record(changed_, object); }

HRESULT YXSObserver::ObjectDeleted(IUnknown*, GUID id) {
  try {
    Locked locked(*this);
    removed_.push_back(halvex::formatGuid(id));
    return S_OK;
  } catch (...) {
    return currentFailure();
  }
}

// Under the lock. A flush after detach finds no cache and no handler and keeps the
// names; so does a failed flush, for the next end of a batch.
void YXSObserver::flush() {
  if (cache_ == nullptr || handler_ == nullptr) return;
  cache_->queueRemovedList(removed_);
  cache_->queueAddedList(added_);
  cache_->queueChangedList(changed_);
  handler_->notifyList(kYxSysChangeRemoved, removed_);
  handler_->notifyList(kYxSysChangeAdded, added_);
  handler_->notifyList(kYxSysChangeChanged, changed_);
  removed_.clear();
  added_.clear();
  changed_.clear();
}

HRESULT YXSObserver::attach(IyxsStorageNotifier* notifier, halvex::NotificationHandler* handler,
                            halvex::PropertyBagCache* cache) {
  {
    Locked locked(*this);
    handler_ = handler;
    cache_ = cache;
    if (notifier != nullptr) notifier->AddRef();
    if (notifier_ != nullptr) notifier_->Release();
    notifier_ = notifier;
    depth_ = 0;
  }
  if (notifier == nullptr) return E_POINTER;
  // Not under the lock: the storage may deliver a batch at once, on its own thread.
  return notifier->RegisterObserver(kObserverRegistrationKind, kCableClassId, this);
}

HRESULT YXSObserver::detach() {
  IyxsStorageNotifier* notifier = nullptr;
  {
    Locked locked(*this);
    notifier = notifier_;
    notifier_ = nullptr;
    handler_ = nullptr;
    cache_ = nullptr;
  }
  if (notifier == nullptr) return S_OK;
  HRESULT hr = S_OK;
  void* control = nullptr;
  if (notifier->QueryInterface(IID_IyxsStorageNotifierControl, &control) >= 0 && control != nullptr) {
    auto* unregister = static_cast<IyxsStorageNotifierControl*>(control);
    // Not under the lock: unregistering waits for a callback in flight, which needs it.
    hr = unregister->UnregisterObserver(this, kObserverUnregistrationFlags);
    unregister->Release();
  }
  notifier->Release();
  return hr;
}

int YXSObserver::depth() {
  Locked locked(*this);
  return depth_;
}

std::vector<std::wstring> YXSObserver::pendingNames(int kind) {
  Locked locked(*this);
  return kind == kYxSysChangeRemoved ? removed_ : kind == kYxSysChangeAdded ? added_ : changed_;
}

}  // namespace nQVCKOVA100
