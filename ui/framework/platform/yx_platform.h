// The one platform header of the explorer UI framework. The framework's sources
// include this and nothing platform-specific of their own: on Windows it brings
// the system's headers; on Linux the same names, with the same parameter lists,
// come from the Windows stand-in under sim/win32 (linked only into the Linux
// build).
//
// Besides the system's names it defines:
//  - YX_MANAGE_STATE(): switches MFC's module state to the provider library's
//    until the end of the scope (every host-facing method that runs provider code
//    opens with it); without MFC (mingw) it does nothing;
//  - YX_WIN32_LAYOUT: true where the host's records have their 32-bit layout, so
//    that their sizes and offsets can be pinned.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <ole2.h>
#if defined(__AFX_H__)
#define YX_MANAGE_STATE() AFX_MANAGE_STATE(AfxGetStaticModuleState())
#else
#define YX_MANAGE_STATE() \
  do {                    \
  } while (false)
#endif
#if defined(_WIN64)
#define YX_WIN32_LAYOUT 0
#else
#define YX_WIN32_LAYOUT 1
#endif
#else
#include "sim/win32/windows_sim.h"
#define YX_MANAGE_STATE() AFX_MANAGE_STATE(AfxGetStaticModuleState())
#define YX_WIN32_LAYOUT 0
#endif

#include "support/com/com_object.h"
