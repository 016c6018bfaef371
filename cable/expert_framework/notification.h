// Change notifications to the host: a synchronous handler that calls the host's
// sink at once (owned by the expert adapter), and an asynchronous handler that
// queues each notification for a worker thread, which then hands it to the
// synchronous handler (owned by an expert).
//
// Change kinds: 1 resources added, 2 removed, 3 changed (kYxSysChange* in
// yxsys_interfaces.h). No order is promised between two notifications delivered by
// different workers; deliveries never overlap.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "cable/expert_framework/task_queue.h"
#include "cable/expert_framework/yxsys_interfaces.h"
#include "support/kfl/cqv_cs.h"

namespace halvex {

class NotificationHandler {
 public:
  virtual ~NotificationHandler() = default;
  // One resource name: the same as notifyList with a one-element list.
  virtual void notify(int kind, const std::wstring& name) = 0;
  virtual void notifyList(int kind, const std::vector<std::wstring>& names) = 0;
  // True when a delivery would reach a sink now.
  virtual bool hasSink(int kind, const std::vector<std::wstring>& names) = 0;
};

// Calls the host's sink on the calling thread, under a lock that also serialises
// sink changes: a delivery runs to its end before the sink can be changed, and two
// deliveries never overlap. A sink method must therefore not wait for a thread that
// is changing the sink. Every failure of a delivery is silent.
class SyncNotificationHandler final : public NotificationHandler {
 public:
  // `owner` is the expert object handed to the sink as the notifying expert (not
  // referenced: the owner embeds this handler).
  explicit SyncNotificationHandler(IUnknown* owner) : owner_(owner) {}
  ~SyncNotificationHandler() override;

  // Replaces the sink (holding one reference to it); waits for a running delivery.
  void setSink(IyxSysExpertNotificationSink* sink);
  // Releases the sink; waits for a running delivery.
  void clearSink();

  void notify(int kind, const std::wstring& name) override;
  // Delivers (owner, kind, an enumerator of the names in list order); an empty list
  // is delivered as an empty enumerator. Without a sink the notification is dropped.
  void notifyList(int kind, const std::vector<std::wstring>& names) override;
  // Whether a sink is set; does not wait for a running delivery.
  bool hasSink(int kind, const std::vector<std::wstring>& names) override;

 private:
  Brisklet::CqvCS lock_;
  std::atomic<IyxSysExpertNotificationSink*> sink_{nullptr};
  IUnknown* owner_;
};

// One queued notification: the target handler, the kind and a copy of the names.
struct NotifyWorkItem {
  NotificationHandler* handler;
  int kind;
  std::vector<std::wstring> names;

  void operator()() const { handler->notifyList(kind, names); }
};

// Queues notifications for the inner handler on a task queue. A notification is
// dropped at once when the list is empty or the inner handler has no sink; a queued
// one is delivered only when a sink is set at delivery time. Out of memory while
// queueing throws std::bad_alloc to the caller and queues nothing.
class AsyncNotificationHandler final : public NotificationHandler {
 public:
  // Neither is owned; both outlive this handler.
  AsyncNotificationHandler(NotificationHandler* inner, AutoTaskQueue* queue)
      : inner_(inner), queue_(queue) {}

  void notify(int kind, const std::wstring& name) override;
  void notifyList(int kind, const std::vector<std::wstring>& names) override;
  bool hasSink(int kind, const std::vector<std::wstring>& names) override;

 private:
  NotificationHandler* inner_;
  AutoTaskQueue* queue_;
};

}  // namespace halvex
