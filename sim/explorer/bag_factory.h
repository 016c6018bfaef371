// The explorer stand-in's property bags: the expert framework's bag.
#pragma once

#include "cable/expert_framework/yxsys_interfaces.h"

namespace explorersim {
// A new empty bag with one reference.
IyxSysPropertyBag4* newPropertyBag();
}  // namespace explorersim
