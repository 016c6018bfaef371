// Test controls of the Windows stand-in (libqv_sim_win32.so). Product code never
// includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/win32/windows_sim.h"

namespace win32sim {

#define QV_WIN32_SIM_CONTROL __attribute__((visibility("default")))

// Forgets every registry value, module, load record, key state, clipboard format,
// error information and counter, and sets the defaults: user locale 0x0409, code
// page 1252, small icons 16 by 16, no module state entered.
QV_WIN32_SIM_CONTROL void reset();

// Registry: stores a REG_SZ value under HKEY_LOCAL_MACHINE\`key`. With
// `terminated` false the stored bytes end without a NUL, as a value written by a
// careless tool may. The narrow reads convert with the current code page.
QV_WIN32_SIM_CONTROL void setRegistryValue(const std::wstring& key, const std::wstring& name,
                                           const std::wstring& value, bool terminated = true);
// Whether HKEY_LOCAL_MACHINE\`key` exists (a key without values can be opened).
QV_WIN32_SIM_CONTROL void addRegistryKey(const std::wstring& key);
// Registry value reads since the last reset.
QV_WIN32_SIM_CONTROL int registryReads();

// Modules: installs a resource library under `fileName` (matched without regard to
// case). An empty file name is the host executable (the module of a NULL handle).
QV_WIN32_SIM_CONTROL void installModule(const std::wstring& fileName, const std::string& path);
// Adds a string (narrow, in the current code page) or an icon id to a module.
QV_WIN32_SIM_CONTROL void addString(const std::wstring& fileName, unsigned id, const std::string& text);
QV_WIN32_SIM_CONTROL void addIcon(const std::wstring& fileName, unsigned id);
// The handle of an installed module without loading it (for the module handles a
// provider library's application object sets).
QV_WIN32_SIM_CONTROL HMODULE moduleHandle(const std::wstring& fileName);
// One LoadLibrary call: the name asked for, the flags, and whether it loaded.
struct LoadRecord {
  std::wstring name;
  DWORD flags = 0;
  bool loaded = false;
};
QV_WIN32_SIM_CONTROL std::vector<LoadRecord> loadRecords();
// String and icon look-ups, each naming the module asked ("" for the executable).
struct LookupRecord {
  std::wstring module;
  unsigned id = 0;
  bool icon = false;
  bool found = false;
};
QV_WIN32_SIM_CONTROL std::vector<LookupRecord> lookupRecords();
// Modules loaded and not yet freed (all libraries, by load count).
QV_WIN32_SIM_CONTROL int loadedModules();
// The file name of the module an icon came from, and whether that module is still
// loaded (an icon of a freed module must not be drawn); "" for a foreign handle.
QV_WIN32_SIM_CONTROL std::wstring iconModule(HICON icon);
QV_WIN32_SIM_CONTROL bool iconModuleLoaded(HICON icon);
QV_WIN32_SIM_CONTROL unsigned iconId(HICON icon);

// Locale and code page of the thread's ANSI conversions (any iconv name's number:
// 1252, 932, ...).
QV_WIN32_SIM_CONTROL void setUserLocale(LCID lcid);
QV_WIN32_SIM_CONTROL void setCodePage(unsigned codePage);
QV_WIN32_SIM_CONTROL void setSmallIconSize(int cx, int cy);
// Key state: `down` sets the high bit of GetKeyState(key).
QV_WIN32_SIM_CONTROL void setKeyDown(int key, bool down);

// Live blocks (allocated and not yet freed) of each allocator.
QV_WIN32_SIM_CONTROL long liveTaskMemBlocks();
QV_WIN32_SIM_CONTROL long liveGlobalBlocks();
QV_WIN32_SIM_CONTROL long liveBStrs();
// Fails the next `count` task-memory allocations (CoTaskMemAlloc and growing
// CoTaskMemRealloc), after letting `skip` succeed.
QV_WIN32_SIM_CONTROL void failTaskMemAlloc(int count, int skip = 0);
// Fails the next `count` GlobalAlloc calls.
QV_WIN32_SIM_CONTROL void failGlobalAlloc(int count);

// Module-state switches entered since the last reset, and the current depth.
QV_WIN32_SIM_CONTROL long moduleStateEntries();
QV_WIN32_SIM_CONTROL int moduleStateDepth();

// A ready IErrorInfo with these texts (one reference for the caller).
QV_WIN32_SIM_CONTROL IErrorInfo* makeErrorInfo(const GUID& guid, const std::wstring& description,
                                               const std::wstring& source, const std::wstring& helpFile,
                                               DWORD helpContext);
// Error-information objects alive.
QV_WIN32_SIM_CONTROL long liveErrorInfos();

}  // namespace win32sim
