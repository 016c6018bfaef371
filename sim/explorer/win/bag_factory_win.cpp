// The explorer stand-in's property bags in the Windows tree, which builds no expert
// framework: explorer objects there carry only the bags a test gives them.
#include "sim/explorer/bag_factory.h"

namespace explorersim {

IyxSysPropertyBag4* newPropertyBag() { return nullptr; }

}  // namespace explorersim
