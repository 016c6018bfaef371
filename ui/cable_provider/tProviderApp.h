// The provider library's application object: started when the library is loaded and
// ended when it is unloaded. It records the library's module handles for the
// framework, clears the shared host value and registers the refresh message.
#pragma once

#include "ui/framework/platform/yx_platform.h"

class tProviderApp {
 public:
  // Records the module handles (the library's own string table is the resource
  // handle until a language library replaces it), sets the shared host value to 0
  // and registers "QV:YAX:RefreshViewWindows". TRUE on success.
  BOOL InitInstance();
  // The shut-down counterpart; 0.
  int ExitInstance();
};

namespace nQVKOVAUIU100 {
// The id of the registered message "QV:YAX:RefreshViewWindows"; 0 until the
// application object started.
UINT refreshMessageId() noexcept;
}  // namespace nQVKOVAUIU100
