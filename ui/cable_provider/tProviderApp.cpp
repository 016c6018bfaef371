#include "ui/cable_provider/tProviderApp.h"

#include <atomic>

#include "ui/cable_provider/provider_platform.h"
#include "ui/framework/provider.h"
#include "ui/framework/resources.h"

namespace {

std::atomic<UINT> gRefreshMessage{0};

// The one application object. The library's load starts it after the static objects
// were built, and its unload ends it before they are destroyed, as the class
// library's DLL start-up does.
tProviderApp theApp;

struct tAppLifetime {
  tAppLifetime() { theApp.InitInstance(); }
  ~tAppLifetime() { theApp.ExitInstance(); }
} gAppLifetime;

}  // namespace

namespace nQVKOVAUIU100 {
UINT refreshMessageId() noexcept { return gRefreshMessage.load(); }
}  // namespace nQVKOVAUIU100

BOOL tProviderApp::InitInstance() {
  YX_MANAGE_STATE();
  // No ATL object of this system needs the module start-up, and the class library's
  // own start-up has nothing to refuse here.
  HINSTANCE module = nQVKOVAUIU100::providerModuleHandle();
  yxSetModuleHandles(module, module);
  CyxProvider::SetSharedHostValue(0);
  gRefreshMessage = nQVKOVAUIU100::registerRefreshMessage();
  return TRUE;
}

int tProviderApp::ExitInstance() {
  YX_MANAGE_STATE();
  return 0;
}
