// The cable expert: the expert the retry wrapper builds and the adapter serves to the
// system-configuration host. It owns a session on the local configuration, the
// cables seen as property bags, the property-bag cache, a task queue with two worker
// threads, the asynchronous notification handler and the storage observer; it
// answers from the cache, writes through KOVAStorage, queues the names it changed and
// maps status errors to HRESULTs.
#pragma once

#include <string>
#include <vector>

#include "cable/expert/kova_storage.h"
#include "cable/expert/kova_sys_expert_info.h"
#include "cable/expert/yxs_observer.h"
#include "cable/expert_framework/expert.h"
#include "cable/expert_framework/notification.h"
#include "cable/expert_framework/property_bag_cache.h"
#include "cable/expert_framework/task_queue.h"

namespace nQVCKOVA100 {

// The source text of failures raised by the expert, and its fixed lines.
inline constexpr const char* kKOVASysExpertSource = "sysapi/KOVASysExpert";
inline constexpr int kExpertNoStorageLine = 73;
inline constexpr int kExpertListTagsLine = 194;
inline constexpr int kExpertSettableTagsLine = 250;
inline constexpr int kExpertImportLine = 256;

// The name of the expert's worker threads.
inline constexpr const char* kExpertWorkerName = "qvckovau::Worker";

// The HRESULT of a status code raised from the cable store, the platform layer or a
// device library. Codes without a row, and 0 or positive codes (an exception must
// never report success), give E_FAIL.
HRESULT hresultForStatusCode(int32_t code) noexcept;

class KOVASysExpert : public virtual halvex::Expert, public KOVASysExpertInfo {
 public:
  // Builds everything (see the class comment) and attaches the observer; a failing
  // step destroys what was built, in reverse order, and the exception leaves.
  // `handler` (not owned) receives the notifications from the workers.
  explicit KOVASysExpert(halvex::NotificationHandler* handler);
  // Detaches and releases the observer first, then the handler, the task queue
  // (which delivers what is queued and joins the workers), the cache, the storage
  // and the session.
  ~KOVASysExpert() override;

  void getExpertGuid(GUID& out) override { KOVASysExpertInfo::getExpertGuid(out); }
  std::wstring getDisplayName() override { return KOVASysExpertInfo::getDisplayName(); }
  std::wstring getVersion() override { return KOVASysExpertInfo::getVersion(); }
  std::wstring getExpertName() override { return KOVASysExpertInfo::getExpertName(); }

  void listResourceNames(halvex::NameList& names) override;
  void getAllPropertyBags(halvex::BagList& bags) override;
  halvex::PropertyBagHandle getPropertyBag(const std::wstring& name) override;
  halvex::PropertyBagHandle refreshPropertyBag(const std::wstring& name, const std::vector<unsigned int>& tags,
                                               bool flag) override;
  void setLocale(int lcid) override;
  void renameResource(const std::wstring& name, const std::wstring& newName, int flags,
                      std::wstring& otherName) override;
  void validateResource(const std::wstring& name, const halvex::PropertyBagHandle& bag, halvex::TagSet& tags,
                        std::wstring& text) override;
  void saveResource(const std::wstring& name, const halvex::PropertyBagHandle& bag, bool& flag,
                    std::wstring& text) override;
  void listResourceTags(const std::wstring& name, halvex::TagSet& tags) override;
  void validateNewResource(const halvex::PropertyBagHandle& bag, halvex::TagSet& tags, std::wstring& text) override;
  halvex::PropertyBagHandle createResource(const halvex::PropertyBagHandle& bag, std::wstring& text) override;
  void deleteResource(const std::wstring& name, int mode, bool& flag, std::wstring& text) override;
  void getSettableTags(const std::wstring& name, halvex::TagSet& tags) override;
  void importResources(halvex::PropertyBagHandle bag, std::wstring& text, halvex::NameList& names,
                       int& count) override;
  // Status errors (qverr) by hresultForStatusCode, with an empty text; any other
  // exception leaves for the adapter's classification.
  HRESULT describeCurrentException(std::wstring* text) override;

 private:
  // The session on the local configuration; a failure to open raises.
  class LocalSession : public tKOVASession {
   public:
    LocalSession() : LocalSession(tStatus()) {}

   private:
    explicit LocalSession(tStatus&& status);
  };

  static halvex::TaskQueue* startWorkers();
  void attachObserver();

  LocalSession session_;
  CQVComObject<YXSObserver>* observer_ = nullptr;
  KOVAStorage storage_;
  halvex::PropertyBagCache cache_;
  halvex::AutoTaskQueue taskQueue_;
  halvex::AsyncNotificationHandler asyncHandler_;
  halvex::PropertyBagCache* bags_;
  halvex::NotificationHandler* notifications_;
};

}  // namespace nQVCKOVA100
