// The platform's 16-byte GUID (`_GUID`, also `tSSGUID`): a 32-bit field, two 16-bit
// fields and eight bytes, in the layout every outside interface of the device
// libraries uses. It has the layout of the COM-style GUID of the configuration
// storage; values cross between the two by copying the 16 bytes.
#pragma once

#include <cstdint>

struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

static_assert(sizeof(_GUID) == 16, "a GUID is 16 bytes");
