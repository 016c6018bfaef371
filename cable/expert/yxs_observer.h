// The cable expert's listener on the configuration storage: collects the cables
// created, deleted and modified between the storage's begin and end of a batch, and
// at the end of the outermost batch queues their resource names in the property-bag
// cache and posts one notification per kind (2 removed, 1 added, 3 changed).
//
// Every callback, the flush and detach run under the observer lock (recursive,
// priority inheriting). detach clears the handler and the cache under that lock, so
// a callback still in flight afterwards finds them cleared and flushes nothing.
#pragma once

#include <string>
#include <vector>

#include "cable/expert_framework/notification.h"
#include "cable/expert_framework/property_bag_cache.h"
#include "cable/store/yxs_storage.h"
#include "support/com/com_object.h"
#include "support/kfl/event.h"

namespace nQVCKOVA100 {

// The source text and line of a failure to create the observer lock.
inline constexpr const char* kObserverLockSource = "quarks/synchronization";
inline constexpr int kObserverLockLine = 655;
// The registration values passed to the storage unchanged.
inline constexpr uint32_t kObserverRegistrationKind = 11;
inline constexpr uint32_t kObserverUnregistrationFlags = 1;

class YXSObserver : public CQVComObjectRootEx<CQVComMultiThreadModelNoCS>, public IyxsStorageObserver {
 public:
  QV_BEGIN_COM_MAP(YXSObserver)
    QV_COM_INTERFACE_ENTRY_IID(IID_IyxsStorageObserver, IyxsStorageObserver)
  QV_END_COM_MAP()

  // Creates the observer lock; failing that, raises -52003 (quarks/synchronization,
  // line 655) as a qverr::Exception.
  YXSObserver();
  // Releases a notifier still held.
  virtual ~YXSObserver();

  // IyxsStorageObserver (slots 3 to 9).
  HRESULT BeginBatch() override;
  HRESULT EndBatch() override;
  HRESULT Slot5() override { return S_OK; }
  HRESULT ObjectCreated(IUnknown* source, IyxsObject* object) override;
  HRESULT ObjectDeleted(IUnknown* source, GUID id) override;
  HRESULT ObjectModified(IUnknown* source, IyxsObject* object) override;
  HRESULT Slot9() override { return S_OK; }

  // Stores `handler` and `cache` (neither owned), holds a reference to `notifier`,
  // sets the depth to 0 and registers with the notifier (kind 11, the cable class);
  // returns the registration's HRESULT.
  virtual HRESULT attach(IyxsStorageNotifier* notifier, halvex::NotificationHandler* handler,
                         halvex::PropertyBagCache* cache);
  // Unregisters through the notifier's control interface (which waits for a
  // callback in flight), releases the notifier and clears the handler and the
  // cache. Without a notifier, or a notifier without the control interface, nothing
  // is unregistered (S_OK). Returns the unregistration's HRESULT.
  virtual HRESULT detach();

  // Test access.
  int depth();
  std::vector<std::wstring> pendingNames(int kind);

 private:
  class Locked;
  HRESULT record(std::vector<std::wstring>& list, IyxsObject* object);
  void flush();

  nQVOSTRAS100::tStatus lockStatus_;  // where creating the lock records a failure
  QV_LIB_NAMESPACE::nQVOSTRA000::tFastMutex lock_;
  bool lockCreated_;
  IyxsStorageNotifier* notifier_ = nullptr;
  halvex::NotificationHandler* handler_ = nullptr;
  halvex::PropertyBagCache* cache_ = nullptr;
  int32_t depth_ = 0;
  std::vector<std::wstring> removed_;
  std::vector<std::wstring> added_;
  std::vector<std::wstring> changed_;
};

}  // namespace nQVCKOVA100
