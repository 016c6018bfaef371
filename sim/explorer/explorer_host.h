// A stand-in for the configuration explorer, for tests of the UI framework and of
// providers built on it: the host services (40 slots), the host object (71
// slots), the extra host interface, explorer objects per item record (with a
// property bag and a system object), and a recording menu and toolbar builder.
// Every call the framework makes into the host is logged ("services.35", ...);
// the framework may call from several threads at once.
// Storage objects come from storage handles, such as those of the configuration
// storage stand-in (sim/yxs) opened through libyxs.so, of several targets at
// once. The report writer a provider fills is in report_writer.h.
//
// The Windows tree builds the host too, for the Wine tests of a provider library;
// there it has no expert framework (explorer objects carry only the bags a test
// gives them).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cable/expert_framework/yxsys_interfaces.h"
#include "cable/store/yxs_storage.h"
#include "ui/framework/cqvim.h"
#include "ui/framework/yx_interfaces.h"

namespace explorersim {

// The host's COM objects alive (services, host object, explorer objects, builders).
long liveObjects();

// One entry record as the builder received it (texts copied).
struct BuiltEntry {
  std::uint32_t mask = 0;
  yxCommandKey command{};
  std::wstring caption;
  bool hasCaption = false;
  std::uint32_t commandFlag = 0;
  std::uint32_t value = 0;
  HICON image = nullptr;
  yxCommandKey group{};
  std::uint32_t position = 0;
  std::wstring secondText;
  bool hasSecondText = false;
  std::uint32_t extra1 = 0;
  std::uint32_t extra2 = 0;
};

// The builder the host hands to Build: slot 3 deep-copies each entry record.
class RecordingBuilder : public IyxCommandBuilder, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(RecordingBuilder)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IyxCommandBuilder)
  QV_END_COM_MAP()
  // A new builder with one reference.
  static RecordingBuilder* Create();
  HRESULT STDMETHODCALLTYPE AddEntry(YX_COMMAND_ENTRY* entry) override;
  std::vector<BuiltEntry> entries;

 protected:
  RecordingBuilder();
  virtual ~RecordingBuilder();
};

// The explorer object that stands for one record: IyxItemUI3 (slot 5 GetImage
// answers `image`, slot 30 the record; the rest E_NOTIMPL), IyxSysPropertyBag
// (the expert framework's bag) and the system-object source (slot 4: a system
// object whose slot 3 is `systemName`).
class ExplorerObject;

// The explorer's outer object of an aggregated item UI: it keeps the inner
// object's non-delegating IUnknown and forwards every query but IUnknown to it.
class Aggregator : public IUnknown, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(Aggregator)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IUnknown)
  QV_COM_INTERFACE_ENTRY_FUNC_BLIND(0, &Aggregator::forward)
  QV_END_COM_MAP()
  // A new outer object with one reference.
  static Aggregator* Create();
  // Takes over the inner object's reference (released with the outer object).
  void SetInner(IUnknown* inner) { inner_ = inner; }
  IUnknown* Inner() const { return inner_; }

 protected:
  Aggregator();
  virtual ~Aggregator();

 private:
  static HRESULT forward(void* object, REFIID iid, void** out, std::uintptr_t);
  IUnknown* inner_ = nullptr;
};

class Explorer {
 public:
  // A host without storage objects until storages are added.
  Explorer();
  // A host whose storage objects (services slot 28) come from `storage`, any
  // storage such as the database-backed stand-in (a reference is held).
  explicit Explorer(IyxsStorage* storage);
  ~Explorer();
  // Serves the objects of `storage` too (a reference is held): slot 28 asks each
  // storage in the order they were given, so one host can show the local system
  // and remote targets at once.
  void addStorage(IyxsStorage* storage);
  Explorer(const Explorer&) = delete;
  Explorer& operator=(const Explorer&) = delete;

  IUnknown* services() const;       // no reference added
  IUnknown* hostObject() const;     // no reference added
  IUnknown* extraHost() const;      // no reference added
  // A host object that answers no IyxHostObject (no reference added).
  IUnknown* foreignHost() const;

  // An explorer object for `record`; its bag lists `experts` (NumberOfExperts and
  // ExpertName[i]) and expert object ids (0x1022000 + i) from `expertObjects`.
  IUnknown* addExplorerObject(const CQVIM& record, const std::vector<std::wstring>& experts = {},
                              const std::vector<GUID>& expertObjects = {}, const std::wstring& systemName = L"");
  // An explorer object for `record` over `bag` (any bag, such as an expert's own;
  // a reference is held; null for none), of the system `systemName`.
  IUnknown* addExplorerObject(const CQVIM& record, IyxSysPropertyBag* bag, const std::wstring& systemName);
  // The explorer object of exactly `record`, or null (no reference added).
  IUnknown* explorerObject(const CQVIM& record) const;
  // The property bag of an explorer object (no reference added).
  IyxSysPropertyBag* bagOf(IUnknown* explorerObject) const;
  // Services slot 6 answers `itemUI` for the storage object `id` (a reference held).
  void setItemUIOfObject(const GUID& id, IUnknown* itemUI);
  // Forgets every item UI of slot 6 (releasing them) and every explorer object.
  void clear();

  // Every host call, in order: "services.6", "services.28", "services.35",
  // "services.38", "services.39", "services.<n>" for the others, "host.4",
  // "host.13", "host.70", "host.<n>", "extra.9", "extra.<n>". Host calls may come
  // from several threads at once; the log and the records below are read by
  // reference, so read them while no host call is under way (count() may be
  // called at any time).
  const std::vector<std::string>& log() const;
  int count(const std::string& call) const;
  // Records services slot 39 was told about, and records extra slot 9 removed.
  const std::vector<CQVIM>& createdRecords() const;
  const std::vector<CQVIM>& removedRecords() const;
  // Message boxes shown (text, caption, style, whether an answer was asked for)
  // and the answer to give (6 yes by default, 7 no, 1 OK).
  struct Message {
    std::wstring text;
    std::wstring caption;
    std::uint32_t style = 0;
    bool answerAsked = false;
  };
  const std::vector<Message>& messages() const;
  void answerMessages(std::uint32_t answer);
  // Commands states set through host slot 4.
  struct CommandState {
    GUID itemClass;
    yxCommandKey key;
    std::uint32_t state;
  };
  const std::vector<CommandState>& commandStates() const;
  // Refresh requests through host slot 70: the record, the two values before the
  // message, the message id, and the two values after it.
  struct Refresh {
    CQVIM record;
    UINT_PTR a = 0;
    UINT_PTR b = 0;
    std::uint32_t message = 0;
    UINT_PTR c = 0;
    UINT_PTR d = 0;
  };
  const std::vector<Refresh>& refreshes() const;
  // Forgets the log and every record above (messages, command states, refreshes,
  // created and removed records).
  void clearRecords();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace explorersim
