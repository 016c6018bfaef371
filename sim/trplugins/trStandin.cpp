// Time-reference plug-in stand-ins for the parameter-validation query: one source
// built into one library per behaviour (STANDIN_MODE). Each library exports only
// qvkzmtr_getParameterValidationData (none in the "noexport" build).
#include "gptp/plugin/kzmEngine.h"
#include "gptp/plugin/trGptp.h"
#include "support/core/status.h"

#include <cstring>

#define MODE_DOC 1
#define MODE_NOEXPORT 2
#define MODE_NULLOUT 3
#define MODE_WARN 4
#define MODE_FAIL 5
#define MODE_BADJSON 6
#define MODE_BADUTF8 7
#define MODE_NEEDSENGINE 8
#define MODE_STATIC 9
#define MODE_UNTERMINATED 10

#ifndef STANDIN_MODE
#error "STANDIN_MODE must name the behaviour"
#endif

namespace {

// The document of the "doc", "warn" and "needsengine" builds: one option of each
// kind the generator checks, a hidden one, one of an unknown data type and an int
// without a range.
[[maybe_unused]] const char kDocument[] =
    "{\n"
    "   \"mode\": {\"dataType\": \"string\", \"range\": [\"a\", \"b\"], \"default\": \"a\", \"hidden\": false},\n"
    "   \"count\": {\"dataType\": \"int\", \"range\": [1, 10], \"default\": 3, \"hidden\": false},\n"
    "   \"big\": {\"dataType\": \"int64\", \"range\": [\"-5\", \"99999999999999999999\"], \"default\": \"0\", "
    "\"hidden\": false},\n"
    "   \"secret\": {\"dataType\": \"string\", \"range\": [], \"default\": \"\", \"hidden\": true},\n"
    "   \"weird\": {\"dataType\": \"float\", \"range\": [], \"default\": 0.5, \"hidden\": false},\n"
    "   \"noRange\": {\"dataType\": \"int\", \"range\": [], \"default\": 0, \"hidden\": true}\n"
    "}\n";

[[maybe_unused]] void handOut(void* (*alloc)(void*, size_t), char** out, qverr::Status* status, const char* text) {
  const size_t n = std::strlen(text);
  char* buf = static_cast<char*>(alloc(*out, n + 1));
  *out = buf;
  if (buf == nullptr) {
    qverr::Status::setCode(status, -52000);
    return;
  }
  std::memcpy(buf, text, n + 1);
}

}  // namespace

#if STANDIN_MODE != MODE_NOEXPORT
extern "C" void qvkzmtr_getParameterValidationData(void* (*alloc)(void* old, size_t size), char** out,
                                                   qverr::Status* status) {
  if (status->_code < 0) return;
#if STANDIN_MODE == MODE_DOC
  handOut(alloc, out, status, kDocument);
#elif STANDIN_MODE == MODE_NULLOUT
  (void)alloc;
  (void)out;
#elif STANDIN_MODE == MODE_WARN
  // A warning whose details grow the lender's buffer twice: 512, then 1024 bytes.
  static const char kDetails[] = "{\"warning\":\"stand-in details\"}";
  qverr::Status::setCode(status, 17);
  bool ok = qverr::Status::reserveJson(status, 510) != nullptr && status->_capacity >= 512 &&
            qverr::Status::setJson(status, kDetails) != nullptr;
  ok = ok && status->_reallocJson(status, 1024) && status->_capacity >= 1024 &&
       std::strcmp(status->_json, kDetails) == 0 && status->_json[status->_capacity - 1] == 'J';
  if (!ok) {
    qverr::Status::setCode(status, -1);
    return;
  }
  handOut(alloc, out, status, kDocument);
#elif STANDIN_MODE == MODE_FAIL
  (void)alloc;
  (void)out;
  qverr::Status::setCode(status, -52000);
#elif STANDIN_MODE == MODE_BADJSON
  handOut(alloc, out, status, "{");
#elif STANDIN_MODE == MODE_BADUTF8
  handOut(alloc, out, status, "{\"a\": \"\xff\"}");
#elif STANDIN_MODE == MODE_STATIC
  // A text that the lent allocator never made: the caller must neither read past
  // nor free it.
  (void)alloc;
  static char kStatic[] = "{}";
  *out = kStatic;
#elif STANDIN_MODE == MODE_UNTERMINATED
  // A block of 64 bytes without a terminating NUL.
  char* buf = static_cast<char*>(alloc(*out, 64));
  *out = buf;
  if (buf == nullptr) {
    qverr::Status::setCode(status, -52000);
    return;
  }
  std::memset(buf, ' ', 64);
  buf[0] = '{';
#elif STANDIN_MODE == MODE_NEEDSENGINE
  // A strong reference: the library only loads where the engine's symbols are.
  if (qvkzm_isProtocolGatewayEnabled(nullptr, status)) {
  }
  handOut(alloc, out, status, kDocument);
#endif
}
#endif
