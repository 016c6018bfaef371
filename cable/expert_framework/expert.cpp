// The bodies of the expert base classes.
#include "cable/expert_framework/expert.h"

namespace halvex {

namespace {
// The short name of every expert of this library.
constexpr const wchar_t* kExpertName = L"kova";
}  // namespace

std::wstring ExpertInfo::getExpertName() { return kExpertName; }

Expert::~Expert() = default;

HRESULT Expert::describeCurrentException(std::wstring*) { throw; }

}  // namespace halvex
