/*
 * Returns the expert's fixed identity to the host: the GUID constant, the display name "QV-KOVA"
 * and the version "18.6".
 */
#include "cable/expert/kova_sys_expert_info.h"

namespace nQVCKOVA100 {

void KOVASysExpertInfo::getExpertGuid(GUID& out) { out = kKOVASysExpertGuid; }
std::wstring KOVASysExpertInfo::getDisplayName() { return L"QV-KOVA"; }
std::wstring KOVASysExpertInfo::getVersion() { return L"18.6"; }

}  // namespace nQVCKOVA100
