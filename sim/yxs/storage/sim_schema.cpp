/*
 * Builds one class schema for the process by loading data-dictionary shared libraries, calling
 * their four exported entry points in order and adding each class record they list. addClass
 * recurses into a class's base before storing the class itself, so a base is stored before the
 * classes derived from it, and the adding_ stack ends that recursion on a cycle of bases. For each
 * class it runs the record's class initialiser, copies id, type and name from the meta class's
 * member chain, then builds a fresh instance to read default text and integer values.
 * processSchema fills a single static Schema once under std::call_once, and lookups follow parent
 * links at most 64 steps.
 */
#include "sim/yxs/storage/sim_schema.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "cable/dictionary/yxs_dd_framework.h"

namespace yxssim {
namespace {

using CountFn = int32_t (*)(int*);
using InfoFn = int32_t (*)(int, GUID*, uint32_t*, wchar_t*);
using AsComponentFn = int32_t (*)(void*);
using DictionaryFn = int32_t (*)(const tYxsDictionary**);

// Reads each matched member's initial value from the raw instance at its byte offset. Members with
// a negative offset, or types other than text and integer, get no default. A text blob's length is
// in bytes, so with a 4-byte wchar_t a 10-byte blob gives 2 characters.
void readDefaults(const tYxsClassData* data, CNeoMetaClassBase* meta, ClassInfo& info) {
  NeoNewFunction make = meta->getNewFunction();
  if (make == nullptr) return;
  CNeoSwizzler swizzler;
  make(swizzler);
  CNeoPersist* object = swizzler.getObject();
  if (object == nullptr) return;
  if (data->initializeInstance != nullptr) data->initializeInstance(object, 0, 0, nullptr);
  for (CNeoMember* m = meta->getMembers(); m != nullptr; m = m->getNext()) {
    for (MemberInfo& member : info.members) {
      if (member.id != m->getID() || m->getOffset() < 0) continue;
      const char* at = reinterpret_cast<const char*>(object) + m->getOffset();
      if (m->getDataType() == kNeoTypeText) {
        const auto* blob = reinterpret_cast<const ENeoBlob*>(at);
        std::wstring text(blob->getLength() / sizeof(wchar_t), L'\0');
        if (!text.empty()) std::memcpy(text.data(), blob->getBlob(), text.size() * sizeof(wchar_t));
        member.defaultValue = MemberValue(text);
      } else if (m->getDataType() == kNeoTypeInteger) {
        int64_t value;
        // Copies 8 bytes through memcpy, which makes no alignment demand on the offset.
        std::memcpy(&value, at, sizeof(value));
        member.defaultValue = MemberValue(value);
      }
    }
  }
}

void loadDictionary(Schema& schema, const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "yxs stand-in: cannot load dictionary %s: %s\n", path.c_str(), dlerror());
    return;
  }
  // Dictionaries stay loaded: their meta classes and members live in them.
  auto count = reinterpret_cast<CountFn>(dlsym(handle, "yxsGetComponentInfoCount"));
  auto info = reinterpret_cast<InfoFn>(dlsym(handle, "yxsGetComponentInfo"));
  auto asComponent = reinterpret_cast<AsComponentFn>(dlsym(handle, "yxsGetAsComponent"));
  auto dictionary = reinterpret_cast<DictionaryFn>(dlsym(handle, "yxsGetDictionary"));
  if (count == nullptr || info == nullptr || asComponent == nullptr || dictionary == nullptr) {
    std::fprintf(stderr, "yxs stand-in: %s is not a data dictionary\n", path.c_str());
    return;
  }
  int components = 0;
  // A library that reports no components adds nothing.
  if (count(&components) < 0 || components < 1) return;
  // Each component's info is queried into a buffer of 63 spaces and discarded; one failing query
  // abandons the whole library.
  for (int i = 0; i < components; ++i) {
    GUID component{};
    uint32_t version = 0;
    wchar_t text[64];
    std::wmemset(text, L' ', 63);
    text[63] = L'\0';
    if (info(i, &component, &version, text) < 0) return;
  }
  unsigned char record[kYxsComponentRecordSize] = {};
  // The record is filled and discarded, but a failure here still abandons the library.
  if (asComponent(record) < 0) return;
  const tYxsDictionary* dict = nullptr;
  if (dictionary(&dict) < 0 || dict == nullptr || dict->classes == nullptr) return;
  // The class list ends at a null pointer.
  for (const tYxsClassData* const* c = dict->classes; *c != nullptr; ++c) schema.addClass(*c);
}

std::vector<std::string> dictionaryPaths() {
  std::vector<std::string> paths;
  // When set, this variable replaces the directory scan, even if it names no path. Empty pieces
  // are skipped: "a.so::b.so:" gives two paths, because a trailing colon leaves start equal to the
  // size and end not past it.
  if (const char* list = std::getenv("YXS_SIM_DICTIONARIES")) {
    std::string all(list);
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) paths.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return paths;
  }
  std::string dir = libraryDirectory() + "/dictionaries";
  // Takes every name ending in ".so", in the order readdir returns them; a missing directory gives
  // no paths.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) paths.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  return paths;
}

}  // namespace

const ClassInfo* Schema::find(const ObjectId& classGuid) const {
  auto it = classes_.find(classGuid);
  return it == classes_.end() ? nullptr : &it->second;
}

bool Schema::derivesFrom(const ObjectId& cls, const ObjectId& base) const {
  const ClassInfo* c = find(cls);
  // At most 64 classes are visited, so a cycle of bases ends with false instead of looping.
  for (int depth = 0; c != nullptr && depth < 64; ++depth) {
    if (c->guid == base) return true;
    c = c->parent ? find(*c->parent) : nullptr;
  }
  return false;
}

// The match nearest cls wins, so an id redeclared in a derived class hides the base's. The pointer
// stays valid because std::map nodes do not move when other classes are added.
const MemberInfo* Schema::member(const ObjectId& cls, uint32_t id) const {
  const ClassInfo* c = find(cls);
  for (int depth = 0; c != nullptr && depth < 64; ++depth) {
    for (const MemberInfo& m : c->members) {
      if (m.id == id) return &m;
    }
    c = c->parent ? find(*c->parent) : nullptr;
  }
  return nullptr;
}

std::vector<ObjectId> Schema::classes() const {
  std::vector<ObjectId> out;
  for (const auto& entry : classes_) out.push_back(entry.first);
  return out;
}

void Schema::addClass(const void* classDataPointer) {
  const auto* data = static_cast<const tYxsClassData*>(classDataPointer);
  if (data == nullptr || data->classGuid == nullptr) return;
  ObjectId guid = toId(*data->classGuid);
  // A class already stored returns at once, so a base shared by many classes is read only once.
  if (classes_.count(guid) != 0) return;
  for (const ObjectId& pending : adding_) {
    if (pending == guid) return;  // a cycle of bases: the class is added where the walk began
  }
  adding_.push_back(guid);
  if (data->parent != nullptr) addClass(data->parent);
  adding_.pop_back();
  // Runs after the bases are added and before the meta class is looked up by the numeric classId.
  // A class with no meta class is still stored, with no name or members.
  if (data->initializeClass != nullptr) data->initializeClass();
  CNeoMetaClassBase* meta = CNeoMetaClassBase::Find(static_cast<long>(data->classId));
  ClassInfo info;
  info.guid = guid;
  info.classId = static_cast<long>(data->classId);
  if (data->parent != nullptr && data->parent->classGuid != nullptr) info.parent = toId(*data->parent->classGuid);
  if (meta != nullptr) {
    info.name = meta->getClassName() ? meta->getClassName() : "";
    info.displayName = meta->getDisplayName() ? meta->getDisplayName() : "";
    for (CNeoMember* m = meta->getMembers(); m != nullptr; m = m->getNext()) {
      MemberInfo member;
      member.id = m->getID();
      member.dataType = m->getDataType();
      member.name = m->getName() ? m->getName() : "";
      info.members.push_back(member);
    }
    readDefaults(data, meta, info);
  }
  classes_.emplace(guid, std::move(info));
}

const Schema& processSchema() {
  static std::once_flag once;
  static Schema schema;
  // The first caller on any thread does the loading and the others wait for it; after that the
  // schema is only read. CYxConfigured goes in before any dictionary, so it is present even when
  // no library loads.
  std::call_once(once, [] {
    schema.addClass(&CYxConfigured::ClassData);
    for (const std::string& path : dictionaryPaths()) loadDictionary(schema, path);
  });
  return schema;
}

std::string libraryDirectory() {
  Dl_info info{};
  // dladdr on this function finds the file of the shared object that contains it; with no file
  // name, or no slash in it, "." is used.
  if (dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) == 0 || info.dli_fname == nullptr) return ".";
  std::string path(info.dli_fname);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace yxssim
