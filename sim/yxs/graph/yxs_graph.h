// The configuration storage as an in-memory object graph, for the explorer UI's
// tests: classes with base chains, member descriptors of kinds 5 (single
// reference) and 12 (reference array), the meta list of member ids 0xE2C0400F,
// string members (the item name 0xB8C0000B), reference arrays (children
// 0xEEC0000C, parents 0xEEC001A4), a target name, Commit and Revert over a journal
// of pending changes, and failure injection per method with the storage's error
// information. It answers the same interfaces (cable/store/yxs_storage.h) with the
// same slots as the database-backed stand-in of this folder.
//
// Strict like the real storage: texts it hands out are task memory the caller
// frees; a removed object answers kYxsSimNoObject; changes are visible through the
// storage at once but are lost by Revert until Commit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cable/store/yxs_storage.h"
#include "sim/yxs/yxs_sim_control.h"

namespace yxsgraph {

struct Node {
  GUID id{};
  GUID cls{};
  std::map<std::uint32_t, std::wstring> strings;
  std::map<std::uint32_t, GUID> references;             // kind 5 members (GUID_NULL: none)
  std::map<std::uint32_t, std::vector<GUID>> arrays;    // kind 12 members and the two tags
};

struct ClassDef {
  GUID id{};
  GUID base{};                                    // GUID_NULL: none
  std::map<std::uint32_t, std::uint32_t> kinds;   // member -> kind
  std::vector<std::uint32_t> metaMembers;         // listed under 0xE2C0400F
};

class GraphStorageImpl;

// One storage (one target). Tests build the graph through it and hold it as long
// as they use its objects.
class Graph {
 public:
  explicit Graph(const std::wstring& target = L"");
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // ---- building (committed at once) ----
  void addClass(const ClassDef& cls);
  // A new object of `cls` with `name` (member 0xB8C0000B) unless null.
  GUID addObject(const GUID& cls, const wchar_t* name = nullptr, const GUID* id = nullptr);
  // Links parent and child both ways (children 0xEEC0000C, parents 0xEEC001A4).
  void link(const GUID& parent, const GUID& child);
  void setReference(const GUID& object, std::uint32_t member, const GUID& target);
  void addToArray(const GUID& object, std::uint32_t member, const GUID& target);

  // ---- looking ----
  bool exists(const GUID& id) const;             // in the working state
  bool committedExists(const GUID& id) const;    // in the committed state
  std::vector<GUID> array(const GUID& id, std::uint32_t member) const;
  std::wstring name(const GUID& id) const;
  std::size_t objectCount() const;
  int commits() const;
  int reverts() const;
  bool pending() const;  // working state differs from the committed one

  // ---- faults ----
  // The next `count` calls of `method` (names as the storage stand-in counts them:
  // "GetID", "GetClassObject", "SetString", "GetString", "GetReference",
  // "GetMemberIds", "GetReferenceArray", "RemoveFromReferenceArray", "GetStorage",
  // "GetTargetName", "Commit", "Revert", "RemoveObject", "GetObject", "GetBaseClass",
  // "GetMemberDescriptor"), after `skip` successful ones, fail with `result`; with
  // `errorInfo` set the storage also sets the thread's error information.
  void failNext(const std::string& method, HRESULT result, int count = 1, int skip = 0, bool errorInfo = false);
  // Calls of `method` so far.
  int calls(const std::string& method) const;

  // The storage object (IyxsStorage, a reference added).
  IyxsStorage* storage();
  // The object `id` (IyxsObject, a reference added), or null.
  IyxsObject* object(const GUID& id);

 private:
  std::shared_ptr<GraphStorageImpl> impl_;
  IyxsStorage* storage_ = nullptr;
};

// Storage COM objects (storages, objects, classes, descriptors) alive.
long liveObjects();

// The error information a failure with `errorInfo` sets.
inline constexpr const wchar_t* kGraphErrorDescription = L"The object graph refused the call.";
inline constexpr const wchar_t* kGraphErrorSource = L"yxsgraph";
inline constexpr const wchar_t* kGraphErrorHelpFile = L"yxsgraph.chm";
inline constexpr std::uint32_t kGraphErrorHelpContext = 4711;

}  // namespace yxsgraph
