#include "scaffin/src/chronelConfig.h"

#include "scaffin/src/chronelConstants.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffinHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

namespace scaffin {

namespace {

std::string errnoText(int err) { return std::strerror(err); }

std::string kindName(const Json& v) { return isBigInteger(v) ? "number" : v.type_name(); }

}  // namespace

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const Json& requireObject(const Json& value, const std::string& what) {
  if (!value.is_object())
    throw Failure("JSON value error", what, "expected an object, found " + kindName(value));
  return value;
}

Json& requireObject(Json& value, const std::string& what) {
  if (!value.is_object())
    throw Failure("JSON value error", what, "expected an object, found " + kindName(value));
  return value;
}

Json readJsonFile(const std::string& path, const std::string& where) {
  const std::string text = readTextFile(path, where);
  try {
    return parseJsonText(text);
  } catch (const JsonSyntaxError& e) {
    throw ScaffinError(fmt("Error parsing {0}: {1}", path, e.what()), qvscaffinerr_jsonParseError);
  } catch (const JsonEncodingError& e) {
    throw Failure("encoding error", where, path + ": " + e.what());
  } catch (const JsonDepthError& e) {
    throw Failure("JSON depth error", where, path + ": " + e.what());
  }
}

void ChronelConfig::parseKzmJsonFile(const std::string& path) {
  if (!isRegularFile(path))
    throw ScaffinError(fmt("Could not find KZM json file: {0}", path), qvscaffinerr_fileNotFound);
  Json data = readJsonFile(path, "parseKzmJsonFile");
  // The members are moved out of the read document (no copy of a large file).
  const auto take = [&](const char* key) -> Json {
    if (!data.is_object()) throw MissingJsonKeyError(key, path);
    const auto at = data.find(key);
    if (at == data.end()) throw MissingJsonKeyError(key, path);
    return std::move(*at);
  };
  Json instances = take(TR_JSON_KEY);
  Json timekeeper = take(TK_JSON_KEY);
  Json servoMember = take(SERVO_JSON_KEY);
  enabledTrInstances = std::move(instances);
  tk = std::move(timekeeper);
  servo = std::move(servoMember);
  const auto gateway = data.find(GATEWAY_KEY);
  isGatewayKeyPresent = gateway != data.end();
  if (isGatewayKeyPresent) protocolGateway = std::move(*gateway);
  const auto disabled = data.find(DISABLED_JSON_KEY);
  if (disabled != data.end()) disabledTrInstances = std::move(*disabled);
}

Json ChronelConfig::parseTrJsonFile(const std::string& path) {
  Json desc = readJsonFile(path, "parseTrJsonFile");
  for (const char* key : {TR_TYPE_KEY, PLUGIN_LIB_KEY})
    if (!desc.is_object() || !desc.contains(key)) throw MissingJsonKeyError(key, path);
  if (!desc[TR_TYPE_KEY].is_string())
    throw Failure("JSON value error", "parseTrJsonFile",
                  path + ": \"timeReferenceType\" is no string");
  const Json& lib = desc[PLUGIN_LIB_KEY];
  if (!lib.is_string())
    throw Failure("JSON value error", "parseTrJsonFile", path + ": \"library\" is no string");
  struct stat st {};
  if (::stat(lib.get_ref<const std::string&>().c_str(), &st) != 0)
    throw ScaffinError(fmt("Unable to find library {0}, present in {1}",
                           lib.get_ref<const std::string&>(), path),
                       qvscaffinerr_missingPlugin);
  return desc;
}

namespace {

// The file text, handed to `sink` in pieces as it is made.
void makeConfigText(const ChronelConfig& config, const TextSink& sink) {
  std::vector<std::pair<std::string, const Json*>> top = {{TR_JSON_KEY, &config.enabledTrInstances},
                                                           {TK_JSON_KEY, &config.tk},
                                                           {SERVO_JSON_KEY, &config.servo},
                                                           {DISABLED_JSON_KEY, &config.disabledTrInstances}};
  if (config.isGatewayKeyPresent) top.emplace_back(GATEWAY_KEY, &config.protocolGateway);
  dumpJsonObject(top, 3, sink);
}

}  // namespace

std::string ChronelConfig::configText() const {
  std::string text;
  makeConfigText(*this, [&](std::string_view piece) { text += piece; });
  return text;
}

namespace {

// The file that writing `path` changes: symbolic links are followed to the file
// they name, which need not exist yet.
std::string resolveTarget(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    if (n < 0) return p;  // not a link (or nothing there): write this path
    const std::string target(buf, static_cast<std::size_t>(n));
    if (!target.empty() && target[0] == '/') {
      p = target;
    } else {
      const std::size_t slash = p.rfind('/');
      p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + target;
    }
  }
  throw Failure("file error", "writeConfigToFile", "Too many levels of symbolic links: " + path);
}

[[noreturn]] void failWith(int err, const std::string& what) {
  throw Failure("file error", "writeConfigToFile", what + ": " + errnoText(err));
}

[[noreturn]] void fail(const std::string& what) { failWith(errno, what); }

void writeAll(int fd, std::string_view text, const std::string& name) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Could not write " + name);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Makes the file text, handing it to a sink in pieces.
using TextMaker = std::function<void(const TextSink&)>;

// Closes a descriptor on every way out unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Closes `fd` and reports a failure of the close (the last word on a write).
void closeChecked(int fd, const std::string& name) {
  if (::close(fd) != 0 && errno != EINTR) fail("Could not close " + name);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the open file is one this process writes its own output to (a target
// such as /dev/stdout): replacing it would leave the stream on the old file.
bool isOwnOutput(const struct stat& st) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat own {};
    if (::fstat(fd, &own) == 0 && sameFile(own, st)) return true;
  }
  return false;
}

enum class Replaced { Done, NotPossible };

// The atomic replace: the text goes to a temporary file beside `target`, which is
// synced, given `old`'s permissions and owner (when `old` is set) and renamed
// over it. NotPossible (and nothing left behind) when no temporary file can be
// made there, the owner cannot be kept or the rename is refused; any other
// failure throws and leaves the old file as it was.
Replaced replaceAtomically(const std::string& target, const struct stat* old, const TextMaker& text) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." + base +
                    ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Replaced::NotPossible;
  Descriptor guard(fd);
  bool renamed = false;
  try {
    text([&](std::string_view piece) { writeAll(fd, piece, tmp); });
    mode_t mode;
    if (old != nullptr) {
      mode = old->st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (old != nullptr && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
        ::fchown(fd, old->st_uid, old->st_gid) != 0) {
      ::unlink(tmp.c_str());
      return Replaced::NotPossible;
    }
    if (::fchmod(fd, mode) != 0) fail("Could not set the permissions of " + tmp);
    if (::fsync(fd) != 0) fail("Could not sync " + tmp);
    closeChecked(guard.release(), tmp);
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
      const int err = errno;
      ::unlink(tmp.c_str());
      if (err == EACCES || err == EPERM || err == EBUSY) return Replaced::NotPossible;
      failWith(err, "Could not replace " + target);
    }
    renamed = true;
  } catch (...) {
    if (!renamed) ::unlink(tmp.c_str());
    throw;
  }
  // Make the rename itself durable; a failure here no longer loses anything.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Replaced::Done;
}

// The checked write in place: the whole text first (nothing is touched when it
// cannot be made), then truncate (regular files), write, sync, close.
void writeInPlace(Descriptor& fd, const struct stat& st, const TextMaker& text, const std::string& path) {
  std::vector<std::string> pieces;
  text([&](std::string_view piece) { pieces.emplace_back(piece); });
  const bool regular = S_ISREG(st.st_mode);
  if (regular && ::ftruncate(fd.get(), 0) != 0) fail("Could not truncate " + path);
  for (const std::string& piece : pieces) writeAll(fd.get(), piece, path);
  // Devices, pipes and terminals may have nothing to sync.
  if (::fsync(fd.get()) != 0 && (regular || (errno != EINVAL && errno != EROFS && errno != ENOTSUP)))
    fail("Could not sync " + path);
  closeChecked(fd.release(), path);
}

}  // namespace

void ChronelConfig::writeConfigToFile(const std::string& path) const {
  // The text goes straight into the temporary file that replaces the old one (and
  // is removed when the text cannot be made); a write in place makes it whole first.
  const TextMaker text = [this](const TextSink& sink) { makeConfigText(*this, sink); };
  // The open a plain write would make decides what may be written.
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno != ENOENT) fail("Could not write " + path);
    // A new file (or the missing file a link names) appears whole or not at all.
    const std::string target = resolveTarget(path);
    if (replaceAtomically(target, nullptr, text) == Replaced::Done) return;
    Descriptor created(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (created.get() < 0) fail("Could not create " + path);
    struct stat st {};
    if (::fstat(created.get(), &st) != 0) fail("Could not inspect " + path);
    writeInPlace(created, st, text, path);
    return;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("Could not inspect " + path);
  // A regular file with one name is replaced whole; anything else (a device, a
  // pipe, a file with several names, this process's own output) and a file whose
  // replacement the directory or the owner refuses is written where it is.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1 && !isOwnOutput(st)) {
    const std::string target = resolveTarget(path);
    struct stat there {};
    if (::stat(target.c_str(), &there) == 0 && sameFile(there, st) &&
        replaceAtomically(target, &st, text) == Replaced::Done)
      return;
  }
  writeInPlace(fd, st, text, path);
}

std::optional<Json> ChronelConfig::getTkConfig() const {
  const Json& o = requireObject(tk, "getTkConfig");
  if (!o.contains(PLUGIN_LIB_KEY)) return std::nullopt;
  return o[PLUGIN_LIB_KEY];
}

std::optional<Json> ChronelConfig::getServoConfig() const {
  const Json& o = requireObject(servo, "getServoConfig");
  if (!o.contains(PLUGIN_LIB_KEY)) return std::nullopt;
  return o[PLUGIN_LIB_KEY];
}

void ChronelConfig::setTkConfig(const std::string& libPath) {
  requireObject(tk, "setTkConfig")[PLUGIN_LIB_KEY] = libPath;
}

void ChronelConfig::setServoConfig(const std::string& libPath) {
  requireObject(servo, "setServoConfig")[PLUGIN_LIB_KEY] = libPath;
}

namespace {

std::vector<std::string> keysOf(const Json& map, const std::string& what) {
  std::vector<std::string> ids;
  for (auto it = requireObject(map, what).begin(); it != map.end(); ++it) ids.push_back(it.key());
  return ids;
}

}  // namespace

std::vector<std::string> ChronelConfig::getEnabledTrInstances() const {
  return keysOf(enabledTrInstances, "getEnabledTrInstances");
}

std::vector<std::string> ChronelConfig::getDisabledTrInstances() const {
  return keysOf(disabledTrInstances, "getDisabledTrInstances");
}

void ChronelConfig::scanInstances(const Json& instances) {
  if (instances.empty()) return;
  std::map<std::string, std::string> typesMet;
  for (auto it = requireObject(instances, "TR instance scan").begin(); it != instances.end(); ++it) {
    const Json& inst = requireObject(*it, "TR instance scan");
    if (!inst.contains(TR_DEFAULTS_KEY))
      throw MissingJsonKeyError(TR_DEFAULTS_KEY, fmt("json for TR instance {0}", it.key()));
    const Json& defaults = inst[TR_DEFAULTS_KEY];
    if (!defaults.is_string())
      throw Failure("JSON value error", "TR instance scan",
                    "\"defaults\" of TR instance " + it.key() + " is no string");
    const std::string& path = defaults.get_ref<const std::string&>();
    if (!isRegularFile(path)) {
      trPluginJson[path] = Json::object();
      continue;
    }
    Json desc = parseTrJsonFile(path);
    const std::string type = desc[TR_TYPE_KEY].get<std::string>();
    const auto met = typesMet.find(type);
    if (met == typesMet.end()) {
      trPluginJson[path] = std::move(desc);
      typesMet.emplace(type, path);
    } else if (met->second != path) {
      throw DuplicateTrTypeError(type, path, met->second);
    }
  }
}

std::vector<std::string> ChronelConfig::getProcessedTrPlugins() {
  scanInstances(enabledTrInstances);
  scanInstances(disabledTrInstances);
  std::vector<std::string> paths;
  for (auto it = trPluginJson.begin(); it != trPluginJson.end(); ++it) paths.push_back(it.key());
  return paths;
}

std::optional<std::vector<std::pair<std::string, Json>>> ChronelConfig::getTrInstancesOfPluginType(
    const std::string& path) {
  Json joined = requireObject(enabledTrInstances, "getTrInstancesOfPluginType");
  for (auto it = requireObject(disabledTrInstances, "getTrInstancesOfPluginType").begin();
       it != disabledTrInstances.end(); ++it)
    joined[it.key()] = *it;
  scanInstances(joined);
  if (!trPluginJson.contains(path)) return std::nullopt;
  std::vector<std::pair<std::string, Json>> found;
  for (auto it = joined.begin(); it != joined.end(); ++it) {
    const auto d = it->find(TR_DEFAULTS_KEY);
    if (d != it->end() && d->is_string() && d->get_ref<const std::string&>() == path)
      found.emplace_back(it.key(), *it);
  }
  return found;
}

std::string ChronelConfig::addTrInstance(const std::string& path, const std::string& id,
                                         const Json& config, bool disabled) {
  Json desc;
  std::size_t number = 1;
  if (!trPluginJson.contains(path)) {
    if (!isRegularFile(path))
      throw ScaffinError(fmt("TR Default json \"{0}\" does not exist", path), qvscaffinerr_fileNotFound);
    desc = parseTrJsonFile(path);
    trPluginJson[path] = desc;
  } else {
    desc = trPluginJson[path];
    const auto existing = getTrInstancesOfPluginType(path);
    number = (existing ? existing->size() : 0) + 1;
  }
  std::string newId = id;
  if (newId.empty()) {
    if (!desc.is_object() || !desc.contains(TR_TYPE_KEY) || !desc[TR_TYPE_KEY].is_string())
      throw Failure("JSON value error", "addTrInstance", "no TR type known for " + path);
    newId = fmt("{0}_{1}", desc[TR_TYPE_KEY].get<std::string>(), number);
  } else if (requireObject(enabledTrInstances, "addTrInstance").contains(newId) ||
             requireObject(disabledTrInstances, "addTrInstance").contains(newId)) {
    throw ScaffinError(fmt("TR instance \"{}\" already exists", newId),
                       qvscaffinerr_trInstanceAlreadyExists);
  }
  Json inst = Json::object();
  inst[TR_DEFAULTS_KEY] = path;
  inst[TR_PRIORITY_KEY] = qvkzm_unknown;
  if (config.is_object())
    for (auto it = config.begin(); it != config.end(); ++it) inst[it.key()] = *it;
  (disabled ? disabledTrInstances : enabledTrInstances)[newId] = std::move(inst);
  return newId;
}

void ChronelConfig::deleteTrInstance(const std::string& id) {
  if (requireObject(enabledTrInstances, "deleteTrInstance").contains(id)) {
    enabledTrInstances.erase(id);
  } else if (requireObject(disabledTrInstances, "deleteTrInstance").contains(id)) {
    disabledTrInstances.erase(id);
  }
}

namespace {

ScaffinError notFound(const std::string& id) {
  return ScaffinError(fmt("TR instance \"{}\" not found", id), qvscaffinerr_trInstanceNotFound);
}

void moveInstance(Json& from, Json& to, const std::string& id) {
  Json inst = from[id];
  from.erase(id);
  to.erase(id);
  to[id] = std::move(inst);
}

}  // namespace

void ChronelConfig::enableTrInstance(const std::string& id) {
  Json& enabled = requireObject(enabledTrInstances, "enableTrInstance");
  Json& disabled = requireObject(disabledTrInstances, "enableTrInstance");
  if (disabled.contains(id)) {
    moveInstance(disabled, enabled, id);
  } else if (!enabled.contains(id)) {
    throw notFound(id);
  }
}

void ChronelConfig::disableTrInstance(const std::string& id) {
  Json& enabled = requireObject(enabledTrInstances, "disableTrInstance");
  Json& disabled = requireObject(disabledTrInstances, "disableTrInstance");
  if (enabled.contains(id)) {
    moveInstance(enabled, disabled, id);
  } else if (!disabled.contains(id)) {
    throw notFound(id);
  }
}

Json ChronelConfig::getTrInstanceJson(const std::string& id) const {
  const Json& enabled = requireObject(enabledTrInstances, "getTrInstanceJson");
  const Json& disabled = requireObject(disabledTrInstances, "getTrInstanceJson");
  if (enabled.contains(id)) return enabled[id];
  if (disabled.contains(id)) return disabled[id];
  throw notFound(id);
}

void ChronelConfig::setTrInstanceJson(const std::string& id, const Json& instance) {
  Json& enabled = requireObject(enabledTrInstances, "setTrInstanceJson");
  Json& disabled = requireObject(disabledTrInstances, "setTrInstanceJson");
  if (enabled.contains(id)) {
    enabled[id] = instance;
  } else if (disabled.contains(id)) {
    disabled[id] = instance;
  } else {
    throw notFound(id);
  }
}

std::vector<Json*> ChronelConfig::storedTrInstances(const std::vector<std::string>& ids) {
  Json& enabled = requireObject(enabledTrInstances, "storedTrInstances");
  Json& disabled = requireObject(disabledTrInstances, "storedTrInstances");
  std::unordered_map<std::string_view, Json*> index;
  // The disabled map first, so that the enabled one wins for an id in both.
  for (Json* map : {&disabled, &enabled})
    for (auto it = map->begin(); it != map->end(); ++it) index[it.key()] = &*it;
  std::vector<Json*> stored;
  stored.reserve(ids.size());
  for (const std::string& id : ids) {
    const auto found = index.find(id);
    if (found == index.end()) throw notFound(id);
    stored.push_back(found->second);
  }
  return stored;
}

void ChronelConfig::updateResources(const std::string& id, const Json& resourceJson) {
  Json inst = getTrInstanceJson(id);
  requireObject(inst, "updateResources");
  if (!inst.contains(TR_PROTOCOL_KEY)) inst[TR_PROTOCOL_KEY] = Json::object();
  Json& pc = requireObject(inst[TR_PROTOCOL_KEY], "updateResources");
  const Json& src = requireObject(requireObject(resourceJson, "updateResources").at(TR_PROTOCOL_KEY),
                                  "updateResources");
  for (auto it = src.begin(); it != src.end(); ++it) pc[it.key()] = *it;
  setTrInstanceJson(id, inst);
}

namespace {

// The ids holding each value of one resource key, in the order the values were
// first met. Values are told apart by Json equality (1 and 1.0 are one value, a
// NaN is none other); a hash of a text that equal values share finds the
// candidates, so grouping n values costs about n steps. The values and ids are
// the model's own, which outlives the grouping: nothing is copied.
class ResourceValues {
 public:
  explicit ResourceValues(std::size_t expected) {
    entries_.reserve(expected);
    holders_.reserve(expected);
    index_.reserve(expected);
  }

  void add(const Json& value, const std::string& id) {
    const std::size_t hash = hashOf(value);
    const auto [first, last] = index_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (*entries_[it->second].value == value) {
        ++entries_[it->second].holders;
        holders_.push_back({it->second, &id});
        return;
      }
    }
    index_.emplace(hash, entries_.size());
    holders_.push_back({entries_.size(), &id});
    entries_.push_back({&value, 1});
  }

  // The first value met that more than one id holds, those ids (in the order met)
  // in `ids`; null when no value is shared.
  const Json* firstShared(std::vector<std::string>& ids) const {
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (entries_[at].holders < 2) continue;
      for (const auto& [entry, id] : holders_)
        if (entry == at) ids.push_back(*id);
      return entries_[at].value;
    }
    return nullptr;
  }

 private:
  struct Entry {
    const Json* value;
    std::size_t holders;
  };

  // Equal values give equal texts: numbers of every kind go by their double
  // value (big integers beyond the double range by the texts they stand for).
  std::size_t hashOf(const Json& v) {
    // Built by appending (GCC 12 misreads "literal" + string at -O3), in one
    // buffer for all values.
    std::string& key = key_;
    key.clear();
    if (v.is_number()) {
      double d = v.get<double>();
      if (std::isnan(d)) {
        key += 'n';
      } else {
        if (d == 0) d = 0;  // -0.0 equals 0.0
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, d);
        key += 'd';
        key.append(buf, r.ptr);
      }
    } else if (isBigInteger(v)) {
      key += 'b';
      key += bigIntegerText(v);
    } else if (v.is_string()) {
      key += 's';
      key += v.get_ref<const std::string&>();
    } else {
      key += static_cast<char>('0' + static_cast<int>(v.type()));
      key += v.dump();
    }
    return std::hash<std::string>{}(key);
  }

  std::vector<Entry> entries_;
  // Each add: the entry of its value and the id.
  std::vector<std::pair<std::size_t, const std::string*>> holders_;
  // Entries by the hash of their text.
  std::unordered_multimap<std::size_t, std::size_t> index_;
  std::string key_;
};

}  // namespace

void ChronelConfig::validateConfig(const std::vector<std::string>& resourceKeys) const {
  const Json& enabled = requireObject(enabledTrInstances, "validateConfig");
  std::vector<std::pair<std::string, ResourceValues>> maps;
  for (const std::string& key : resourceKeys) maps.emplace_back(key, ResourceValues(enabled.size()));
  for (auto it = enabled.begin(); it != enabled.end(); ++it) {
    const Json& inst = requireObject(*it, "validateConfig");
    const auto pcAt = inst.find(TR_PROTOCOL_KEY);
    if (pcAt == inst.end()) continue;
    const Json& pc = requireObject(*pcAt, "validateConfig");
    for (auto& entry : maps) {
      const std::string& key = entry.first;
      ResourceValues& values = entry.second;
      const auto valueAt = pc.find(key);
      if (valueAt == pc.end()) continue;
      const Json& v = *valueAt;
      const auto check = [&](const Json& element) {
        if (element.is_array() || element.is_object())
          throw Failure("JSON value error", "validateConfig",
                        "resource \"" + key + "\" of TR instance " + it.key() +
                            " holds a nested " + element.type_name());
        values.add(element, it.key());
      };
      if (v.is_array()) {
        for (const Json& element : v) check(element);
      } else {
        check(v);
      }
    }
  }
  for (const auto& [key, values] : maps) {
    std::vector<std::string> ids;
    if (const Json* value = values.firstShared(ids))
      throw ConflictingTrInstanceError(
          key, value->is_string() ? value->get<std::string>() : dumpJsonText(*value, -1), ids);
  }
}

}  // namespace scaffin
