// The cable UI provider's texts, language library and help file: strings by id from
// the current resource handle (the provider library, or the localized library that
// replaced it), the choice and loading of the language library, and the help file of
// the current language under the explorer's installation.
#pragma once

#include <string>

#include "support/core/status.h"

namespace nQVKOVAUIU100 {

// String ids of the provider's string table.
enum : int {
  kStringCableCaption = 100,
  kStringAddDevice = 101,
  kStringRemoveDevice = 102,
  kStringConfirmDelete = 103,
  kStringConfirmDeleteCaption = 104,
  kStringCreateFailedCaption = 109,
  kStringCreateFailedStorage = 110,
  kStringDelete = 112,
  kStringConnectedDevices = 115,
  kStringCreateFailedVersion = 116,
};

// Image ids (explorer resources).
enum : int {
  kImageDeviceMenu = -11048,
  kImageDelete = -11129,
  kImageCableInitializing = -11134,
  kImageNewCable = -12111,
};

// The string `id` of the current resource handle, as the class library's string
// loading reads it; "" when missing.
std::wstring loadProviderString(int id);

// The explorer's installation path. Without one: the status gets -52003 (component
// "qvkovauiu", the source file of tUIProviderUtils, line 21) and "" is returned.
std::string getInstallPath(nQVOSTRAS100::tStatus& status);

// Chooses the language from the user's locale and loads its resource library, once
// per process: English ends the loading at once; a library that loads becomes the
// resource handle and ends it; one that does not load leaves everything as it was
// and is tried again at the next call. No installation path raises tStatusException.
void loadLocalizedResources();

// The installation path followed by the help file of the current language (English
// until loadLocalizedResources chose another). No installation path raises
// tStatusException.
std::string getHelpFilePath();

// The current language number (0 English ... 5 simplified Chinese).
int currentLanguage();

// Replaces the first "%s" of `pattern` by `argument`.
std::wstring formatText(const std::wstring& pattern, const std::wstring& argument);

// Tests only: forgets the language choice (the loaded library stays loaded).
void resetLanguageForTesting();

}  // namespace nQVKOVAUIU100
