// The wrapper for the graphical programming environment: one call over the status
// query library and the manager's client API library.
#include "gptp/query/qvtrgptp_apiVtWrapper.h"

#include <cstring>

#include "gptp/query/qvkzm_client.h"
#include "gptp/query/qvtrgptp_api.h"
#include "support/core/export.h"
#include "support/core/status.h"

namespace {

constexpr int32_t kInvalidArgument = -52005;
constexpr uint8_t kPortStateSlave = 9;
// The size of the selected id buffer the manager's client API expects.
constexpr size_t kSelectedIdSize = 256;

void clearText(char* text, uint32_t length) {
  if (text != nullptr && length >= 1) text[0] = '\0';
}

}  // namespace

extern "C" QV_EXPORT int32_t getLibVersion() { return 1; }

extern "C" QV_EXPORT int32_t status8021AS(const char* trId, uint8_t* isSelected,
                                          int64_t* offsetNanos, uint8_t* portState, char* gmId,
                                          uint32_t gmIdLength, char* gmMac,
                                          uint32_t gmMacLength) {
  if (isSelected != nullptr) *isSelected = 0;
  if (offsetNanos != nullptr) *offsetNanos = 0;
  if (portState != nullptr) *portState = 0;
  clearText(gmId, gmIdLength);
  clearText(gmMac, gmMacLength);
  if (trId == nullptr || isSelected == nullptr || offsetNanos == nullptr ||
      portState == nullptr || gmId == nullptr || gmMac == nullptr) {
    return kInvalidArgument;
  }

  qverr::Status status = qverr::Status::empty();
  qvtrgptp_getGmId(trId, gmId, gmIdLength, &status);
  qvtrgptp_getGmMacAddress(trId, gmMac, gmMacLength, &status);
  *portState = static_cast<uint8_t>(qvtrgptp_getPortState(trId, &status));

  char selected[kSelectedIdSize] = {};
  const bool haveSelected = qvkzmclientapi_getSelectedTrId(selected, sizeof selected, &status);
  // The client library need not terminate an id that fills the buffer.
  selected[kSelectedIdSize - 1] = '\0';
  if (status._code >= 0 && haveSelected && std::strcmp(selected, trId) == 0) {
    *isSelected = 1;
    if (*portState == kPortStateSlave) qvkzmclientapi_getSelectedTrOffsetNanos(offsetNanos, &status);
  }

  const int32_t code = status._code;
  qverr::Status::clear(&status);
  return code <= 0 ? code : 0;
}
