// The identity of the cable expert, which the host sees before and after the real
// expert exists: the expert's GUID, display name and version ("kova" is the expert
// name every expert of this library shares).
#pragma once

#include <string>

#include "cable/expert_framework/expert.h"

namespace nQVCKOVA100 {

// {9690F854-A90E-4382-AAF4-D59CB3682F4E}
inline constexpr GUID kKOVASysExpertGuid = {0x9690F854, 0xA90E, 0x4382,
                                            {0xAA, 0xF4, 0xD5, 0x9C, 0xB3, 0x68, 0x2F, 0x4E}};

class KOVASysExpertInfo : public halvex::ExpertInfo {
 public:
  void getExpertGuid(GUID& out) override;
  std::wstring getDisplayName() override;  // "QV-KOVA"
  std::wstring getVersion() override;      // "18.6"
};

}  // namespace nQVCKOVA100
