// The parameter-validation document: the protocol options that an 802.1AS
// instance's protocolConfig accepts, with type, range, default and visibility.

#include <cstring>

#include "gptp/plugin/trGptp.h"

namespace {

// One JSON object, 74 lines of 3-space indentation, each ended by a line feed.
constexpr char parameterValidationData[] =
    "{\n"
    "   \"neighborPropDelayThreshold\": {\n"
    "      \"dataType\": \"int64\",\n"
    "      \"range\": [\"0\", \"9223372036854775807\"],\n"
    "      \"default\": \"800\",\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"logAnnounceInterval\": {\n"
    "      \"dataType\": \"int\",\n"
    "      \"range\": [-128, 127],\n"
    "      \"default\": 0,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"logSyncInterval\": {\n"
    "      \"dataType\": \"int\",\n"
    "      \"range\": [-128, 127],\n"
    "      \"default\": -3,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"priority1\": {\n"
    "      \"dataType\": \"int\",\n"
    "      \"range\": [0, 254],\n"
    "      \"default\": 246,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"priority2\": {\n"
    "      \"dataType\": \"int\",\n"
    "      \"range\": [0, 255],\n"
    "      \"default\": 247,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"automotiveForceAsCapable\": {\n"
    "      \"dataType\": \"bool\",\n"
    "      \"range\": [true, false],\n"
    "      \"default\": false,\n"
    "      \"hidden\": true\n"
    "   },\n"
    "   \"automotiveNegotiateSyncRate\": {\n"
    "      \"dataType\": \"bool\",\n"
    "      \"range\": [true, false],\n"
    "      \"default\": false,\n"
    "      \"hidden\": true\n"
    "   },\n"
    "   \"automotiveProfileEnabled\": {\n"
    "      \"dataType\": \"bool\",\n"
    "      \"range\": [true, false],\n"
    "      \"default\": false,\n"
    "      \"hidden\": true\n"
    "   },\n"
    "   \"automotiveStationStatesEnabled\": {\n"
    "      \"dataType\": \"bool\",\n"
    "      \"range\": [true, false],\n"
    "      \"default\": false,\n"
    "      \"hidden\": true\n"
    "   },\n"
    "   \"automotiveTransmitAnnounce\": {\n"
    "      \"dataType\": \"bool\",\n"
    "      \"range\": [true, false],\n"
    "      \"default\": true,\n"
    "      \"hidden\": true\n"
    "   },\n"
    "   \"testModeEnabled\": {\n"
    "      \"dataType\": \"bool\",\n"
    "      \"range\": [true, false],\n"
    "      \"default\": false,\n"
    "      \"hidden\": true\n"
    "   },\n"
    "   \"staticPortState\": {\n"
    "      \"dataType\": \"string\",\n"
    "      \"range\": [\"off\", \"master\", \"slave\"],\n"
    "      \"default\": \"off\",\n"
    "      \"hidden\": true\n"
    "   }\n"
    "}\n";

// The count includes the terminating NUL, so any change to the document text must update it (1640
// text bytes plus 1 gives 1641), or the build stops here.
static_assert(sizeof parameterValidationData == 1641, "the document is 1640 bytes and its NUL");

}  // namespace

// Hands the caller its own copy of the document, made with the caller's allocator, and reports
// failures through `status`.
extern "C" void qvkzmtr_getParameterValidationData(void* (*alloc)(void* old, size_t size), char** out,
                                                   qverr::Status* status) {
  // A null status or one already holding a failure (negative code) makes the call do nothing,
  // leaving `*out` as it was; a warning (positive code) does not stop it.
  if (status == nullptr || status->_code < 0) return;
  // Without an allocator or a place for the result nothing is allocated, and the call reports
  // -52005.
  if (alloc == nullptr || out == nullptr) {
    qverr::setError(status, -52005, __FILE__, __LINE__, QV_COMPONENT_NAME);
    return;
  }
  // `size` leaves out the NUL; the allocator is asked for `size + 1` bytes (1641), with the
  // current `*out` passed as the old block, so the caller's pointer goes to the allocator rather
  // than being dropped.
  const size_t size = sizeof parameterValidationData - 1;
  *out = static_cast<char*>(alloc(*out, size + 1));
  // When the allocator returns null, `*out` stays null and the call reports -52000.
  if (*out == nullptr) {
    qverr::setError(status, -52000, __FILE__, __LINE__, QV_COMPONENT_NAME);
    return;
  }
  // The copy takes `size + 1` bytes, so the caller gets a NUL-terminated text.
  std::memcpy(*out, parameterValidationData, size + 1);
}
