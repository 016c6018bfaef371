/*
 * Keeps the chosen language, and whether loading is finished, in globals behind one mutex.
 * loadLocalizedResources sets them, and currentLanguage and getHelpFilePath read them. Strings are
 * read from whichever resource handle is current.
 */
#include "ui/cable_provider/provider_resources.h"

#include <mutex>

#include "ui/cable_provider/cable_store_access.h"
#include "ui/cable_provider/language.h"
#include "ui/cable_provider/provider_platform.h"
#include "ui/framework/resources.h"

namespace nQVKOVAUIU100 {

namespace {

// The language state: guarded by its own lock.
std::mutex gLanguageMutex;
int gLanguage = 0;
bool gLanguageDone = false;

}  // namespace

std::wstring loadProviderString(int id) {
  YX_MANAGE_STATE();
  return yxReadNarrowString(yxGetResourceHandle(), id);
}

void loadLocalizedResources() {
  YX_MANAGE_STATE();
  std::lock_guard<std::mutex> lock(gLanguageMutex);
  // Once loading is finished, later calls return without looking at the locale again.
  if (gLanguageDone) return;
  const int language = languageOfLocale(GetUserDefaultLCID());
  // The language is stored before its library is loaded, so getHelpFilePath already uses the
  // chosen help file even when the library does not load.
  gLanguage = language;
  if (language == 0) {
    gLanguageDone = true;
    return;
  }
  nQVOSTRAS100::tStatus status;
  const std::string install = getInstallPath(status);
  checkStatus(status);
  HMODULE library = loadLanguageLibrary(localizedLibraryPath(install, language));
  if (library == nullptr) return;
  yxSetResourceHandle(library);
  gLanguageDone = true;
}

std::string getHelpFilePath() {
  YX_MANAGE_STATE();
  nQVOSTRAS100::tStatus status;
  const std::string install = getInstallPath(status);
  checkStatus(status);
  return helpFilePathFor(install, currentLanguage());
}

int currentLanguage() {
  std::lock_guard<std::mutex> lock(gLanguageMutex);
  return gLanguage;
}

std::wstring formatText(const std::wstring& pattern, const std::wstring& argument) {
  std::wstring text = pattern;
  // Only the first %s is replaced; a pattern without one comes back unchanged.
  const size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, argument);
  return text;
}

void resetLanguageForTesting() {
  std::lock_guard<std::mutex> lock(gLanguageMutex);
  gLanguage = 0;
  gLanguageDone = false;
}

}  // namespace nQVKOVAUIU100
