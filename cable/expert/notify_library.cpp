#include "cable/expert/notify_library.h"

#include "support/core/platform.h"

namespace nQVCKOVA100 {

namespace {

using QV_LIB_NAMESPACE::nQVOSTRA000::tLibrary;

// Closes the library whatever the loading or the lookup left in their status: the
// platform layer closes only for a status without an error, so a library without
// the entry would otherwise stay open and each change would leak one reference.
void unloadAlways(tLibrary& library) noexcept {
  nQVOSTRAS100::tStatus fresh;
  library.unload(fresh);
}

}  // namespace

void notifyLibrary(const char* library, const GUID& cable, const std::wstring& oldName,
                   const std::wstring& newName, uint32_t mask) {
  tLibrary handle;
  nQVOSTRAS100::tStatus local;  // never reported: a missing library or entry is skipped
  handle.load(library, local);
  auto entry = reinterpret_cast<tObserveKOVAConfigurationChange>(handle.getSymbol(kObserveChangeEntry, local));
  if (entry != nullptr) {
    nQVOSTRAS100::tStatus result;
    entry(&cable, oldName.c_str(), newName.c_str(), static_cast<int>(mask), &result);
    if (result.isError()) {
      unloadAlways(handle);
      result.throwIfError();
    }
  }
  unloadAlways(handle);
}

void notifyDeviceLibraries(const GUID& cable, const std::wstring& oldName, const std::wstring& newName,
                           uint32_t mask) {
  notifyLibrary(kDeviceConnectionLibrary, cable, oldName, newName, mask);
  notifyLibrary(kDataAcquisitionLibrary, cable, oldName, newName, mask);
}

}  // namespace nQVCKOVA100
