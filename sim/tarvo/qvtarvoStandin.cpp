// Stand-in for the system-configuration library libqvtarvo.so: the seven entry
// points the configuration generator calls, answering from a scripted list of
// resources (tarvoStandinControl.h). Built a second time without
// QVTarvoFreeDetailedString as an incomplete library.
#include "sim/tarvo/tarvoStandinControl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// C linkage and default visibility keep each entry point findable under its plain name.
#define QVTARVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One entry parsed from QVTARVO_STANDIN_RESOURCES. Its fields are what QVTarvoGetResourceProperty
// answers.
struct Resource {
  std::string name;
  int serviceType = 0;
  int adapterMode = 0;
};

// Every opaque pointer handed out is one of these: a session, an enumeration or a resource. kind
// selects the log label and decides whether closing consults the CloseSession script. id is the
// number shown in the log.
struct Handle {
  enum Kind { Session, Enum, Res } kind;
  int id;
  std::size_t next = 0;  // Enum: index of the next resource
  Resource resource;     // Res
};

// One counter shared by all handle kinds. In a fresh session the session is #1, the first
// enumeration #2 and its first resource #3.
int g_nextId = 1;

const char* kindName(const Handle* h) {
  switch (h->kind) {
    case Handle::Session: return "session";
    case Handle::Enum: return "enum";
    default: return "resource";
  }
}

void logLine(const std::string& line) {
  // Logging is off when the variable is unset or empty. The file is opened in append mode and
  // closed again for each line.
  const char* path = std::getenv(QVTARVO_STANDIN_LOG);
  if (path == nullptr || *path == '\0') return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string label(const Handle* h) { return std::string(kindName(h)) + "#" + std::to_string(h->id); }

// The failing status scripted for `call`, or 0.
int32_t scriptedFailure(const char* call) {
  // Only one call can be scripted, and its name must match the text before the colon exactly.
  // "Next:-5" makes every Next call fail with -5. A status that does not parse becomes 0, which
  // means no failure.
  const char* spec = std::getenv(QVTARVO_STANDIN_FAIL);
  if (spec == nullptr) return 0;
  const std::string s = spec;
  const std::size_t colon = s.find(':');
  if (colon == std::string::npos || s.substr(0, colon) != call) return 0;
  return static_cast<int32_t>(std::strtol(s.c_str() + colon + 1, nullptr, 10));
}

// For example, "eth1:5:8;pxi0:2:0" gives {eth1,5,8} then {pxi0,2,0}. Empty entries and entries
// with fewer than two colons are skipped.
std::vector<Resource> scriptedResources() {
  std::vector<Resource> out;
  const char* spec = std::getenv(QVTARVO_STANDIN_RESOURCES);
  if (spec == nullptr) return out;
  std::string s = spec;
  std::size_t pos = 0;
  while (pos < s.size()) {
    // find returns npos for the last entry, and min clamps that to the string size. The last entry
    // therefore runs to the end, and pos then passes the end, which stops the loop.
    const std::size_t end = std::min(s.find(';', pos), s.size());
    const std::string entry = s.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t a = entry.find(':');
    // b stays npos when a is npos, so one test rejects every entry with fewer than two colons. In
    // "x:1:2:3", atoi reads the adapter mode as 2.
    const std::size_t b = a == std::string::npos ? a : entry.find(':', a + 1);
    if (b == std::string::npos) continue;
    out.push_back({entry.substr(0, a), std::atoi(entry.substr(a + 1, b - a - 1).c_str()),
                   std::atoi(entry.substr(b + 1).c_str())});
  }
  return out;
}

// Replaced at each initialize, so an environment change made between sessions takes effect in the
// next session.
std::vector<Resource> g_resources;

Handle* newHandle(Handle::Kind kind) {
  Handle* h = new Handle{kind, g_nextId++, 0, Resource{}};
  return h;
}

}  // namespace

QVTARVO_EXPORT int32_t QVTarvoInitializeSession(const char* target, const char* user, const char* password,
                                                int32_t locale, int32_t boolTrue, int32_t timeoutMs,
                                                void* reserved, void** session) {
  // Each session numbers its handles from 1, so call logs read the same in any run.
  g_nextId = 1;
  // The list is reread before the arguments are checked, so even a rejected call replaces it.
  g_resources = scriptedResources();
  logLine(std::string("initialize ") + (target ? target : "(null)"));
  // Wrong fixed arguments are rejected before the failure script is consulted, so a scripted
  // failure never hides a wrong argument.
  if (target == nullptr || std::strcmp(target, "localhost") != 0 || user == nullptr || *user != '\0' ||
      password == nullptr || *password != '\0' || locale != 0 || boolTrue != 1 || timeoutMs != 10000 ||
      reserved != nullptr || session == nullptr)
    return QVTARVO_STANDIN_BAD_ARGUMENTS;
  // A scripted failure returns before any handle is made, leaving *session unwritten.
  if (const int32_t fail = scriptedFailure("Initialize")) return fail;
  Handle* h = newHandle(Handle::Session);
  *session = h;
  logLine("open " + label(h));
  return 0;
}

QVTARVO_EXPORT int32_t QVTarvoFindHardware(void* session, int32_t mode, void* filter, const char* experts,
                                           void** enumeration) {
  if (session == nullptr || mode != 1 || filter != nullptr || experts == nullptr ||
      std::strcmp(experts, "qvtarvo") != 0 || enumeration == nullptr)
    return QVTARVO_STANDIN_BAD_ARGUMENTS;
  if (const int32_t fail = scriptedFailure("FindHardware")) return fail;
  Handle* h = newHandle(Handle::Enum);
  *enumeration = h;
  logLine("find " + label(static_cast<Handle*>(session)) + " -> " + label(h));
  return 0;
}

QVTARVO_EXPORT int32_t QVTarvoNextResource(void* session, void* enumeration, void** resource) {
  if (session == nullptr || enumeration == nullptr || resource == nullptr) return QVTARVO_STANDIN_BAD_ARGUMENTS;
  if (const int32_t fail = scriptedFailure("Next")) return fail;
  Handle* e = static_cast<Handle*>(enumeration);
  // Each enumeration keeps its own index, so two searches each walk the whole list. The end of the
  // list returns 1, not a negative status, and *resource stays unwritten.
  if (e->next >= g_resources.size()) {
    logLine("next " + label(e) + " -> end");
    return 1;
  }
  Handle* h = newHandle(Handle::Res);
  // The resource is copied into the handle, so a later initialize that replaces g_resources does
  // not change it.
  h->resource = g_resources[e->next++];
  *resource = h;
  logLine("next " + label(e) + " -> " + label(h));
  return 0;
}

QVTARVO_EXPORT int32_t QVTarvoGetResourceProperty(void* resource, uint32_t id, void* value) {
  if (resource == nullptr || value == nullptr) return QVTARVO_STANDIN_BAD_ARGUMENTS;
  Handle* h = static_cast<Handle*>(resource);
  char idText[16];
  // The id is logged in lowercase hex, for example "0x103a000".
  std::snprintf(idText, sizeof idText, "0x%x", id);
  logLine("get " + label(h) + " " + idText);
  if (const int32_t fail = scriptedFailure("GetProperty")) return fail;
  switch (id) {
    case 0x103A000: {  // service type, written as a 4-byte int
      const int32_t v = h->resource.serviceType;
      std::memcpy(value, &v, sizeof v);
      return 0;
    }
    case 0xD102000: {  // adapter mode, written as a 4-byte int
      const int32_t v = h->resource.adapterMode;
      std::memcpy(value, &v, sizeof v);
      return 0;
    }
    case 0x101D000: {  // resource name: the text, its NUL, then junk the reader must not take
      char* out = static_cast<char*>(value);
      // The name is capped at 1000 bytes. The caller's buffer needs n + 5 bytes: the text, its NUL
      // and the four junk bytes.
      const std::size_t n = std::min<std::size_t>(h->resource.name.size(), 1000);
      std::memcpy(out, h->resource.name.data(), n);
      out[n] = '\0';
      std::memcpy(out + n + 1, "JUNK", 4);
      return 0;
    }
    default:
      // Any other id returns this fixed status and leaves value unwritten.
      return -377002;
  }
}

QVTARVO_EXPORT int32_t QVTarvoCloseHandle(void* handle) {
  if (handle == nullptr) return QVTARVO_STANDIN_BAD_ARGUMENTS;
  Handle* h = static_cast<Handle*>(handle);
  logLine("close " + label(h));
  int32_t status = 0;
  // Only sessions consult the CloseSession script. The handle is deleted even when a failure is
  // returned.
  if (h->kind == Handle::Session) status = scriptedFailure("CloseSession");
  delete h;
  return status;
}

QVTARVO_EXPORT int32_t QVTarvoGetStatusDescription(void* /*session*/, int32_t status, char** text) {
  if (text == nullptr) return QVTARVO_STANDIN_BAD_ARGUMENTS;
  // The text comes from malloc and is released through QVTarvoFreeDetailedString. If malloc fails,
  // *text is null but the call still returns 0.
  const std::string s = "stand-in status " + std::to_string(status);
  *text = static_cast<char*>(std::malloc(s.size() + 1));
  if (*text != nullptr) std::memcpy(*text, s.c_str(), s.size() + 1);
  logLine("describe " + std::to_string(status));
  return 0;
}

#ifndef QVTARVO_STANDIN_INCOMPLETE
// Left out of the incomplete build, so a caller that requires this symbol fails to load that
// library.
QVTARVO_EXPORT int32_t QVTarvoFreeDetailedString(char* text) {
  logLine("free description");
  std::free(text);
  return 0;
}
#endif
