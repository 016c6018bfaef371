// The platform's 16-byte GUID (`_GUID`, also `tSSGUID`): the one GUID record of the
// system, declared with the COM-style interfaces (`GUID` names the same record), so
// that the device libraries and the cable store pass the same type.
#pragma once

#include "support/com/guid_type.h"
