// A test explorer host for the cable UI provider: the explorer's services, its host
// object, explorer objects per item record (each with a property bag and a system
// object), a menu builder and a report writer that record what they are given.
// Everything here is the host's side of the interfaces; the provider is reached only
// through the library's export and the interfaces it hands out.
//
// Beside the framework's explorer stand-in (sim/explorer) this host keeps what the
// cable provider's checks need and that one does not: storage objects from several
// storages at once (the local system and remote targets), explorer objects over
// any bag (the cable expert's own bags, device bags copied from the framework), the
// refresh requests with their arguments, whether a message box was given an answer
// pointer, and a recording report writer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cable/expert_framework/yxsys_interfaces.h"
#include "cable/store/yxs_storage.h"
#include "ui/cable_provider/report_interfaces.h"
#include "ui/framework/cqvim.h"
#include "ui/framework/yx_interfaces.h"

namespace kovauitest {

// An IUnknown-based object of the host with its own count; deletes itself at 0.
class HostUnknown {
 public:
  virtual ~HostUnknown();
  ULONG addRef() { return ++refs_; }
  ULONG release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  static int64_t live();

 protected:
  HostUnknown();

 private:
  ULONG refs_ = 1;
};

// The system an explorer object belongs to (slot 3 of the system object: its name).
struct SystemObject;

// An explorer object: stands for one item record. Answers IyxSysPropertyBag through
// its bag (when it has one) and IyxSystemObjectSource (its system's name).
class ExplorerObject final : public HostUnknown, public IyxSystemObjectSource {
 public:
  ExplorerObject(const CQVIM& record, IyxSysPropertyBag* bag, std::wstring systemName);
  ~ExplorerObject() override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HRESULT STDMETHODCALLTYPE HostSlot3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSystemObject(IUnknown** out) override;

  const CQVIM& record() const { return record_; }
  IyxSysPropertyBag* bag() const { return bag_; }

 private:
  CQVIM record_;
  IyxSysPropertyBag* bag_;
  std::wstring systemName_;
};

// One message box the provider asked for.
struct Message {
  std::wstring text;
  std::wstring caption;
  uint32_t style = 0;
  bool answerAsked = false;
};

// One refresh request (host object slot 70).
struct Refresh {
  CQVIM record;
  UINT_PTR a = 0, b = 0;
  uint32_t message = 0;
};

// One entry the builder received (deep copy).
struct Entry {
  uint32_t mask = 0;
  yxCommandKey command{};
  std::wstring caption;
  bool hasCaption = false;
  uint32_t commandFlag = 0;
  uint32_t value = 0;
  HICON image = nullptr;
  yxCommandKey group{};
  uint32_t position = 0;
};

class ExplorerHost;

class HostServices;
class HostObject;

// The explorer: its record list, explorer objects, services and host object.
class ExplorerHost {
 public:
  ExplorerHost();
  ~ExplorerHost();
  ExplorerHost(const ExplorerHost&) = delete;
  ExplorerHost& operator=(const ExplorerHost&) = delete;

  // Adds an item (its explorer object takes a reference of `bag`, which may be null);
  // returns the explorer object (no reference for the caller).
  ExplorerObject* addItem(const CQVIM& record, IyxSysPropertyBag* bag, const std::wstring& systemName);
  void removeItem(const CQVIM& record);
  ExplorerObject* find(const CQVIM& record) const;

  // The services and host object to hand to a provider (no reference added).
  IUnknown* services();
  IUnknown* hostObject();
  // A host object that does not answer IyxHostObject.
  IUnknown* foreignHost();

  // Storages the host reaches objects in (slot 28): "" and each target added.
  void addStorage(const wchar_t* target);

  // The answer of the next message boxes (6 yes, 7 no, 1 OK).
  void answerWith(uint32_t answer) { answer_ = answer; }
  const std::vector<Message>& messages() const { return messages_; }
  const std::vector<Refresh>& refreshes() const { return refreshes_; }
  struct StateChange {
    GUID item;
    yxCommandKey key;
    uint32_t state;
  };
  const std::vector<StateChange>& stateChanges() const { return stateChanges_; }
  void clearRecords() {
    messages_.clear();
    refreshes_.clear();
    stateChanges_.clear();
  }

 private:
  friend class HostServices;
  friend class HostObject;
  std::vector<ExplorerObject*> items_;
  std::vector<IyxsStorage*> storages_;
  HostServices* services_;
  HostObject* hostObject_;
  HostUnknown* foreign_;
  uint32_t answer_ = 7;
  std::vector<Message> messages_;
  std::vector<Refresh> refreshes_;
  std::vector<StateChange> stateChanges_;
};

// A builder that keeps a copy of every entry.
class RecordingBuilder final : public HostUnknown, public IyxCommandBuilder {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HRESULT STDMETHODCALLTYPE AddEntry(YX_COMMAND_ENTRY* entry) override;
  std::vector<Entry> entries;
};

// A report writer that keeps the key, the table value and width and every cell.
class RecordingReport final : public HostUnknown, public IyxReportWriter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HRESULT STDMETHODCALLTYPE ReportSlot3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetKey(const wchar_t* key) override;
  HRESULT STDMETHODCALLTYPE ReportSlot7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReportSlot12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddTable(uint32_t value, const wchar_t* width, IyxReportTable** out) override;

  struct Cell {
    uint32_t column, style;
    std::wstring width, text;
  };
  std::vector<std::wstring> keys;
  std::vector<std::pair<uint32_t, std::wstring>> tables;
  std::deque<std::vector<Cell>> rows;
};

}  // namespace kovauitest
