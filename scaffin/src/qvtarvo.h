// Binding to the system-configuration library qvtarvo: the part the EtherCAT
// interface query uses (a session, a hardware search, walking the resources and
// reading their properties).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace scaffin {

inline constexpr std::int32_t kQVTarvoLocaleDefault = 0;
inline constexpr std::int32_t kQVTarvoBoolTrue = 1;
inline constexpr std::int32_t kQVTarvoFilterModeMatchValuesAll = 1;
inline constexpr std::uint32_t kQVTarvoFilterPropertyServiceType = 0x103A000;
inline constexpr std::uint32_t kQVTarvoResourcePropertyAdapterMode = 0xD102000;
inline constexpr std::uint32_t kQVTarvoFilterPropertyResourceName = 0x101D000;
inline constexpr long kQVTarvoServiceTypeLocalNetInterface = 5;
inline constexpr long kQVTarvoAdapterModeEtherCat = 8;
// Answer of QVTarvoNextResource at the end of an enumeration.
inline constexpr std::int32_t kNoMoreItems = 1;
// Time-out passed when a session is opened, in milliseconds.
inline constexpr std::int32_t kQVTarvoSessionTimeoutMs = 10000;

// A failure of the library: the message and the failing status (-1 when none).
class TarvoError : public std::runtime_error {
 public:
  TarvoError(const std::string& message, std::int32_t code = -1)
      : std::runtime_error(message), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

struct TarvoApi;

// Opens `libName` (by its short name, through the library search) with immediate
// binding the first time and resolves the seven entry points; later calls answer
// the same table. Throws TarvoError when the library or an entry is missing.
const TarvoApi& init_library(const std::string& libName);

// Throws TarvoError "[Target: <target>, ]Failing status <status>: <description>"
// unless status == expected.
void raise_status(const TarvoApi& api, void* session, std::int32_t status, std::int32_t expected = 0,
                  const char* target = nullptr);

using TarvoValue = std::variant<long, int, bool, std::string>;

class TarvoResource {
 public:
  TarvoResource(const TarvoApi& api, void* handle, void* session)
      : api_(&api), handle_(handle), session_(session) {}
  TarvoResource(TarvoResource&& other) noexcept;
  TarvoResource& operator=(TarvoResource&& other) noexcept;
  TarvoResource(const TarvoResource&) = delete;
  TarvoResource& operator=(const TarvoResource&) = delete;
  ~TarvoResource();  // closes the handle, ignoring failures

  // Reads a property into a zeroed buffer of the kind the id has: a long for ids
  // the binding does not list, text (up to 1024 bytes, cut at the first NUL,
  // UTF-8) for the resource name.
  TarvoValue get_property(std::uint32_t propertyId) const;

 private:
  const TarvoApi* api_;
  void* handle_;
  void* session_;
};

class TarvoResourceEnum {
 public:
  TarvoResourceEnum(const TarvoApi& api, void* handle, void* session)
      : api_(&api), handle_(handle), session_(session) {}
  TarvoResourceEnum(const TarvoResourceEnum&) = delete;
  TarvoResourceEnum& operator=(const TarvoResourceEnum&) = delete;
  ~TarvoResourceEnum();  // closes the handle, ignoring failures

  // The next resource, or none at the end of the enumeration.
  std::optional<TarvoResource> next();

 private:
  const TarvoApi* api_;
  void* handle_;
  void* session_;
};

class TarvoSession {
 public:
  // Opens a session on `target` ("localhost" is the local system).
  explicit TarvoSession(const std::string& libName, std::string target = "localhost",
                        std::string user = "", std::string password = "");
  TarvoSession(const TarvoSession&) = delete;
  TarvoSession& operator=(const TarvoSession&) = delete;
  ~TarvoSession();  // closes the session when close() has not, ignoring failures

  TarvoResourceEnum find_hardware(std::int32_t filterMode, void* filter, const char* expertNames);
  // Closes the session; a failing close throws TarvoError.
  void close();
  void* handle() const { return handle_; }

 private:
  const TarvoApi& api_;
  std::string target_, user_, password_;
  void* handle_ = nullptr;
};

}  // namespace scaffin
