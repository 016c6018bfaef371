// Synchronous and asynchronous notification handlers.
#include "cable/expert_framework/notification.h"

#include <exception>
#include <memory>

#include "cable/expert_framework/enumerators.h"

namespace halvex {

// Swaps the sink out without taking lock_ and releases the one reference that setSink took; with
// no sink there is nothing to release.
SyncNotificationHandler::~SyncNotificationHandler() {
  if (IyxSysExpertNotificationSink* sink = sink_.exchange(nullptr)) {
    sink->Release();
  }
}

// AddRef comes before the exchange, so setting the sink already held never lets its count reach
// zero between the two steps. lock_ makes this wait for a running notifyList.
void SyncNotificationHandler::setSink(IyxSysExpertNotificationSink* sink) {
  Brisklet::CqvLock locked(lock_);
  sink->AddRef();
  if (IyxSysExpertNotificationSink* old = sink_.exchange(sink)) {
    old->Release();
  }
}

void SyncNotificationHandler::clearSink() {
  Brisklet::CqvLock locked(lock_);
  if (IyxSysExpertNotificationSink* old = sink_.exchange(nullptr)) {
    old->Release();
  }
}

// Reads the atomic without lock_, so the answer may be stale by delivery time; notifyList checks
// again under the lock. Kind and names are ignored.
bool SyncNotificationHandler::hasSink(int, const std::vector<std::wstring>&) {
  return sink_.load() != nullptr;
}

void SyncNotificationHandler::notify(int kind, const std::wstring& name) {
  notifyList(kind, std::vector<std::wstring>{name});
}

void SyncNotificationHandler::notifyList(int kind, const std::vector<std::wstring>& names) {
  Brisklet::CqvLock locked(lock_);
  IyxSysExpertNotificationSink* sink = sink_.load();
  if (sink == nullptr) {
    return;
  }
  // The extra reference lasts for the call and is dropped after the try block, whether delivery
  // succeeds, throws or is never built.
  sink->AddRef();
  try {
    auto list = std::make_unique<qv::kfl::Vector<qv::kfl::WideString>>();
    list->reserve(names.size());
    for (const std::wstring& name : names) {
      list->pushBack(qv::kfl::WideString(name.c_str(), name.size()));
    }
    IyxSysEnumStringList* enumerator = createNameEnumerator(list.release());
    // Released also when the sink's method throws.
    struct Releaser {
      IyxSysEnumStringList* enumerator;
      ~Releaser() { enumerator->Release(); }
    } release{enumerator};
    sink->OnResourcesChanged(owner_, kind, enumerator);
  } catch (...) {
    // A delivery that cannot be built or that fails leaves no trace.
  }
  sink->Release();
}

void AsyncNotificationHandler::notify(int kind, const std::wstring& name) {
  notifyList(kind, std::vector<std::wstring>{name});
}

void AsyncNotificationHandler::notifyList(int kind, const std::vector<std::wstring>& names) {
  // An empty list is dropped here, while the synchronous handler would deliver it. The sink check
  // saves queueing work that no sink would receive.
  if (names.empty() || !inner_->hasSink(kind, names)) {
    return;
  }
  // The work item copies the names, so the caller's vector may go away after posting. inner_ is
  // called later on a worker thread.
  TaskHolder holder(new FunctorTask<NotifyWorkItem>(NotifyWorkItem{inner_, kind, names}));
  queue_->post(holder);
}

bool AsyncNotificationHandler::hasSink(int kind, const std::vector<std::wstring>& names) {
  return inner_->hasSink(kind, names);
}

}  // namespace halvex
