// The retry wrapper: an expert that answers at once, through the placeholder expert
// while the real expert cannot be built, and that keeps trying to build the real
// one, once a second on a thread of its own, until it succeeds or is destroyed.
//
// When the real expert arrives it replays the locale the host had set (if any) and,
// only when the host had listed names or bags meanwhile, notifies kind 1 (added)
// with every resource name of the real expert, through the synchronous handler on
// the building thread.
#pragma once

#include <time.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cable/expert_framework/exceptions.h"
#include "cable/expert_framework/expert.h"
#include "cable/expert_framework/notification.h"
#include "support/core/platform.h"
#include "support/core/status.h"
#include "support/kfl/event.h"

namespace halvex {

namespace detail {

using tEvent = QV_LIB_NAMESPACE::nQVOSTRA000::tEvent;
using tEventWaitResult = QV_LIB_NAMESPACE::nQVOSTRA000::tEventWaitResult;

// How the retry thread waits for its stop signal; a test seam (the default is the
// event's own timed wait).
using RetryWait = tEventWaitResult (*)(tEvent& event, const timespec& deadline);
tEventWaitResult defaultRetryWait(tEvent& event, const timespec& deadline) noexcept;
extern std::atomic<RetryWait> retryWait;

// Waits for the stop signal until one second from now on the monotonic clock.
// Returns true when stopped. A wait that fails counts as the time-out, but only
// once the second is over, so a broken wait never turns into a busy loop.
bool waitOneSecondForStop(tEvent& event, nQVOSTRAS100::tStatus& status);

}  // namespace detail

template <class Real, class Info>
class RetryExpert;

// The body of the retry thread.
template <class Real, class Info>
class RetryThread final : public QV_LIB_NAMESPACE::nQVOSTRA000::iThread {
 public:
  RetryThread(RetryExpert<Real, Info>* owner, detail::tEvent* stopEvent)
      : owner_(owner), stopEvent_(stopEvent) {}
  void run() override;

 private:
  RetryExpert<Real, Info>* owner_;
  detail::tEvent* stopEvent_;
};

template <class Real, class Info>
class RetryExpert final : public Expert {
 public:
  // Tries once to build the real expert; when that fails, starts the retry thread
  // ("qvckovau", priority 0). Throws qverr::Exception when the stop event or the
  // thread cannot be created, and whatever replaying the locale or notifying throws.
  explicit RetryExpert(NotificationHandler* handler)
      : Expert(handler), nullExpert_(handler), current_(&nullExpert_), retryThread_(this, &stopEvent_) {
    nQVOSTRAS100::tStatus status;
    stopEvent_.create(true, status);
    status.throwIfError();
    if (tryCreate()) {
      return;
    }
    controller_.start(&retryThread_, status);
    status.throwIfError();
  }

  // Stops and joins the retry thread (at once, also while it waits), then deletes
  // the real expert; the placeholder goes last.
  ~RetryExpert() override {
    stopEvent_.signal();
    controller_.join();
    stopEvent_.destroy();
    realExpert_.reset();
  }

  // One attempt to build the real expert; true when it now answers.
  bool tryCreate() {
    Real* created = nullptr;
    try {
      created = new Real(handler());
    } catch (...) {
      return false;
    }
    install(created);
    return true;
  }

  void getExpertGuid(GUID& out) override { current().getExpertGuid(out); }
  std::wstring getDisplayName() override { return current().getDisplayName(); }
  std::wstring getVersion() override { return current().getVersion(); }
  std::wstring getExpertName() override { return current().getExpertName(); }
  void listResourceNames(NameList& names) override {
    namesRequested_.store(true);
    current().listResourceNames(names);
  }
  void getAllPropertyBags(BagList& bags) override {
    namesRequested_.store(true);
    current().getAllPropertyBags(bags);
  }
  PropertyBagHandle getPropertyBag(const std::wstring& name) override {
    return current().getPropertyBag(name);
  }
  PropertyBagHandle refreshPropertyBag(const std::wstring& name, const std::vector<unsigned int>& tags,
                                       bool flag) override {
    return current().refreshPropertyBag(name, tags, flag);
  }
  void setLocale(int lcid) override {
    locale_.store(lcid);
    current().setLocale(lcid);
  }
  void renameResource(const std::wstring& name, const std::wstring& newName, int flags,
                      std::wstring& otherName) override {
    current().renameResource(name, newName, flags, otherName);
  }
  void validateResource(const std::wstring& name, const PropertyBagHandle& bag, TagSet& tags,
                        std::wstring& text) override {
    current().validateResource(name, bag, tags, text);
  }
  void saveResource(const std::wstring& name, const PropertyBagHandle& bag, bool& flag,
                    std::wstring& text) override {
    current().saveResource(name, bag, flag, text);
  }
  void listResourceTags(const std::wstring& name, TagSet& tags) override {
    current().listResourceTags(name, tags);
  }
  void validateNewResource(const PropertyBagHandle& bag, TagSet& tags, std::wstring& text) override {
    current().validateNewResource(bag, tags, text);
  }
  PropertyBagHandle createResource(const PropertyBagHandle& bag, std::wstring& text) override {
    return current().createResource(bag, text);
  }
  void deleteResource(const std::wstring& name, int mode, bool& flag, std::wstring& text) override {
    current().deleteResource(name, mode, flag, text);
  }
  void getSettableTags(const std::wstring& name, TagSet& tags) override {
    current().getSettableTags(name, tags);
  }
  void importResources(PropertyBagHandle bag, std::wstring& text, NameList& names, int& count) override {
    current().importResources(PropertyBagHandle(bag), text, names, count);
  }
  HRESULT describeCurrentException(std::wstring* text) override {
    return current().describeCurrentException(text);
  }

  // Whether the real expert answers now (test access).
  bool isReady() const { return current_.load() != &nullExpert_; }

 private:
  friend class RetryThread<Real, Info>;

  Expert& current() { return *current_.load(); }

  // Puts a newly built real expert in place, then replays the locale and notifies
  // the names when the host had asked for them. Exceptions of the replay leave,
  // with the real expert already in place.
  void install(Real* created) {
    if (realExpert_.get() != created) {
      realExpert_.reset(created);
    }
    current_.exchange(created);
    const int lcid = locale_.load();
    if (lcid != 0) {
      current().setLocale(lcid);
    }
    if (namesRequested_.load()) {
      NameList names;
      current().listResourceNames(names);
      if (!names.empty()) {
        handler()->notifyList(kYxSysChangeAdded, names);
      }
    }
  }

  std::unique_ptr<Real> realExpert_;
  NullExpert<Info> nullExpert_;
  std::atomic<Expert*> current_;
  detail::tEvent stopEvent_;
  RetryThread<Real, Info> retryThread_;
  QV_LIB_NAMESPACE::nQVOSTRA000::tThreadController controller_;
  // Written by host threads, read by the building thread.
  std::atomic<bool> namesRequested_{false};
  std::atomic<int> locale_{0};
};

template <class Real, class Info>
void RetryThread<Real, Info>::run() {
  try {
    for (;;) {
      nQVOSTRAS100::tStatus status;
      if (detail::waitOneSecondForStop(*stopEvent_, status)) {
        return;
      }
      if (status.isError() && status.code != QV_LIB_NAMESPACE::nQVOSTRA000::kErrorTimedOut) {
        status.throwIfError();
      }
      Real* created = nullptr;
      try {
        created = new Real(owner_->handler());
      } catch (...) {
        continue;  // the next attempt comes after another full second
      }
      owner_->install(created);
      return;
    }
  } catch (...) {
    // The thread ends quietly; a real expert already installed stays.
  }
}

}  // namespace halvex
