/*
 * Loads the qvtarvo library at run time and wraps its session, search and resource handles in
 * owners that close them on destruction. init_library resolves one table of entry points per
 * library name. A TarvoSession keeps that table; the enumerations and resources it yields keep a
 * pointer to it and the session handle, which raise_status uses to fetch the text of a failing
 * status. A search is walked by calling next() until it answers none.
 */
#include "scaffin/src/qvtarvo.h"

#include "scaffin/src/jsonText.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace scaffin {

// Entry points resolved by name from the library; every call goes through this table, so it must
// stay in place while any session, enumeration or resource uses it.
struct TarvoApi {
  std::int32_t (*InitializeSession)(const char*, const char*, const char*, std::int32_t, std::int32_t,
                                    std::int32_t, void*, void**);
  std::int32_t (*FindHardware)(void*, std::int32_t, void*, const char*, void**);
  std::int32_t (*NextResource)(void*, void*, void**);
  std::int32_t (*GetResourceProperty)(void*, std::uint32_t, void*);
  std::int32_t (*CloseHandle)(void*);
  std::int32_t (*GetStatusDescription)(void*, std::int32_t, char**);
  std::int32_t (*FreeDetailedString)(char*);
};

namespace {

// Longest description text read from the library.
constexpr std::size_t kMaxDescription = 4096;
constexpr std::size_t kTextPropertySize = 1024;

enum class PropertyKind { Int, Bool, Text };

// The library's property ids whose buffer is not a long.
const std::map<std::uint32_t, PropertyKind>& propertyKinds() {
  // Built once on first use; an id missing from this map is read as a long.
  static const std::map<std::uint32_t, PropertyKind> kinds = {
      {kQVTarvoFilterPropertyResourceName, PropertyKind::Text},
  };
  return kinds;
}

template <typename F>
void resolve(void* lib, const char* name, F*& slot) {
  // Clears any earlier error first, so the dlerror after a failed lookup reports this lookup only.
  dlerror();
  void* sym = ::dlsym(lib, name);
  if (sym == nullptr) {
    const char* err = dlerror();
    throw TarvoError(err ? err : std::string("undefined symbol: ") + name);
  }
  slot = reinterpret_cast<F*>(sym);
}

}  // namespace

const TarvoApi& init_library(const std::string& libName) {
  // Keyed by the exact name passed in, so a second call with that name answers the stored table
  // without loading again. Entries are never removed and the library handle is never closed, so
  // the table's pointers stay usable for the whole run.
  static std::map<std::string, std::unique_ptr<TarvoApi>> loaded;
  const auto found = loaded.find(libName);
  if (found != loaded.end()) return *found->second;
  void* lib = ::dlopen(libName.c_str(), RTLD_NOW);
  if (lib == nullptr) {
    const char* err = dlerror();
    throw TarvoError(err ? err : libName + ": cannot be loaded");
  }
  auto api = std::make_unique<TarvoApi>();
  resolve(lib, "QVTarvoInitializeSession", api->InitializeSession);
  resolve(lib, "QVTarvoFindHardware", api->FindHardware);
  resolve(lib, "QVTarvoNextResource", api->NextResource);
  resolve(lib, "QVTarvoGetResourceProperty", api->GetResourceProperty);
  resolve(lib, "QVTarvoCloseHandle", api->CloseHandle);
  resolve(lib, "QVTarvoGetStatusDescription", api->GetStatusDescription);
  resolve(lib, "QVTarvoFreeDetailedString", api->FreeDetailedString);
  // The table is stored only after all seven entry points resolved; a failure throws before this,
  // leaves nothing cached, and a later call tries again.
  return *loaded.emplace(libName, std::move(api)).first->second;
}

void raise_status(const TarvoApi& api, void* session, std::int32_t status, std::int32_t expected,
                  const char* target) {
  if (status == expected) return;
  char* text = nullptr;
  api.GetStatusDescription(session, status, &text);
  std::string description;
  if (text != nullptr) {
    // The description is copied up to 4096 bytes, then the library's string goes back to its own
    // free function; a null text leaves the description empty.
    description.assign(text, ::strnlen(text, kMaxDescription));
    api.FreeDetailedString(text);
  }
  std::string message = "Failing status " + std::to_string(status) + ": " + description;
  // Example: status -5 with target "localhost" gives "Target: localhost, Failing status -5: "
  // followed by the description.
  if (target != nullptr) message = "Target: " + std::string(target) + ", " + message;
  throw TarvoError(message, status);
}

TarvoResource::TarvoResource(TarvoResource&& other) noexcept
    : api_(other.api_), handle_(other.handle_), session_(other.session_) {
  // The moved-from resource no longer owns the handle, so only one destructor closes it.
  other.handle_ = nullptr;
}

TarvoResource& TarvoResource::operator=(TarvoResource&& other) noexcept {
  if (this != &other) {
    // The handle this object held is closed before it takes over the other's.
    if (handle_ != nullptr) api_->CloseHandle(handle_);
    api_ = other.api_;
    handle_ = other.handle_;
    session_ = other.session_;
    other.handle_ = nullptr;
  }
  return *this;
}

TarvoResource::~TarvoResource() {
  if (handle_ != nullptr) api_->CloseHandle(handle_);
}

TarvoValue TarvoResource::get_property(std::uint32_t propertyId) const {
  const auto kind = propertyKinds().find(propertyId);
  if (kind == propertyKinds().end()) {
    long value = 0;
    raise_status(*api_, session_, api_->GetResourceProperty(handle_, propertyId, &value));
    return value;
  }
  switch (kind->second) {
    case PropertyKind::Int: {
      int value = 0;
      raise_status(*api_, session_, api_->GetResourceProperty(handle_, propertyId, &value));
      return value;
    }
    case PropertyKind::Bool: {
      unsigned char value = 0;
      raise_status(*api_, session_, api_->GetResourceProperty(handle_, propertyId, &value));
      return value != 0;
    }
    case PropertyKind::Text:
    default: {
      char buf[kTextPropertySize] = {};
      raise_status(*api_, session_, api_->GetResourceProperty(handle_, propertyId, buf));
      // The strnlen bound means a buffer filled to all 1024 bytes with no NUL still yields 1024
      // bytes and never reads past the array.
      std::string text(buf, ::strnlen(buf, sizeof buf));
      if (!isValidUtf8(text)) throw TarvoError("property text is not valid UTF-8");
      return text;
    }
  }
}

TarvoResourceEnum::~TarvoResourceEnum() {
  if (handle_ != nullptr) api_->CloseHandle(handle_);
}

std::optional<TarvoResource> TarvoResourceEnum::next() {
  void* resource = nullptr;
  const std::int32_t status = api_->NextResource(session_, handle_, &resource);
  // The end marker is tested before raise_status because it differs from the expected 0 and would
  // otherwise throw.
  if (status == kNoMoreItems) return std::nullopt;
  raise_status(*api_, session_, status);
  return std::optional<TarvoResource>(std::in_place, *api_, resource, session_);
}

TarvoSession::TarvoSession(const std::string& libName, std::string target, std::string user,
                           std::string password)
    : api_(init_library(libName)),
      target_(std::move(target)),
      user_(std::move(user)),
      password_(std::move(password)) {
  void* session = nullptr;
  const std::int32_t status =
      api_.InitializeSession(target_.c_str(), user_.c_str(), password_.c_str(), kQVTarvoLocaleDefault,
                             kQVTarvoBoolTrue, kQVTarvoSessionTimeoutMs, nullptr, &session);
  // handle_ is set only after the status checks out; on a failure the constructor throws, so no
  // destructor runs for this session.
  raise_status(api_, session, status, 0, target_.c_str());
  handle_ = session;
}

TarvoSession::~TarvoSession() {
  if (handle_ != nullptr) api_.CloseHandle(handle_);
}

TarvoResourceEnum TarvoSession::find_hardware(std::int32_t filterMode, void* filter,
                                              const char* expertNames) {
  void* e = nullptr;
  raise_status(api_, handle_, api_.FindHardware(handle_, filterMode, filter, expertNames, &e), 0,
               target_.c_str());
  return TarvoResourceEnum(api_, e, handle_);
}

void TarvoSession::close() {
  void* h = handle_;
  // Cleared before the call so the destructor does not close the handle again, even when this
  // close fails and throws.
  handle_ = nullptr;
  raise_status(api_, h, api_.CloseHandle(h), 0, target_.c_str());
}

}  // namespace scaffin
