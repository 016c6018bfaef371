/*
 * Creates the expert framework's dynamic property bag, giving null when its creation fails.
 */
#include "sim/explorer/bag_factory.h"

#include "cable/expert_framework/property_bag.h"

namespace explorersim {

IyxSysPropertyBag4* newPropertyBag() {
  IyxSysPropertyBag4* bag = nullptr;
  if (FAILED(CyxDynamicPropertyBag::create(&bag))) return nullptr;
  return bag;
}

}  // namespace explorersim
