// The export through which the system-configuration host obtains the cable expert.
#pragma once

#include "cable/expert_framework/yxsys_interfaces.h"
#include "support/core/export.h"

// Creates the expert object (the adapter over the retry wrapper of the cable expert,
// one reference for the caller) into *out. Null `out`: E_POINTER, nothing created.
// Otherwise *out is set to null first; a failure HRESULT of the creation is
// returned, a thrown int as itself (E_FAIL when it is not negative), std::bad_alloc as E_OUTOFMEMORY and any other
// exception as E_FAIL. The cable expert itself is built when the host initializes
// the object.
extern "C" QV_EXPORT HRESULT createKOVASysApiExpert(IUnknown** out);
