/*
 * Asks the host for its installation path and for the name of the system an item belongs to. The
 * name is reached by walking from the current provider's host services to the explorer object, its
 * system-object source, the system object and its name.
 */
#include "ui/cable_provider/tUIProviderUtils.h"

#include "ui/cable_provider/device_connectors.h"
#include "ui/cable_provider/provider_resources.h"
#include "ui/framework/com_ptr.h"
#include "ui/framework/provider.h"
#include "ui/framework/resources.h"

namespace nQVKOVAUIU100 {

std::string getInstallPath(nQVOSTRAS100::tStatus& status) {
  YX_MANAGE_STATE();
  const char* path = yxGetHostInstallPath();
  if (path == nullptr) {
    // A missing path sets -52003 in status, with the source file and line constants from the
    // header, and returns an empty string.
    status.setCode(-52003, "qvkovauiu", kUtilsSourceFile, kInstallPathLine);
    return std::string();
  }
  return path;
}

std::wstring getTargetName(const CQVIM* item) {
  YX_MANAGE_STATE();
  CyxProvider* provider = CyxProvider::FindProvider(nullptr);
  IyxHostServices* services = provider != nullptr ? provider->GetHostServices() : nullptr;
  if (services == nullptr) return std::wstring();
  CQVIM record;
  if (item != nullptr) record = *item;
  CqvComPtr<IUnknown> object;
  // A failed lookup and a successful lookup without an object both give "" rather than throwing.
  if (FAILED(services->GetExplorerObject(&record, object.Out())) || !object) return std::wstring();
  CqvComPtr<IyxSystemObjectSource> source = CqvComPtr<IyxSystemObjectSource>::Attach(
      QuerySystemObjectSource(object.Get()));
  if (!source) return std::wstring();
  CqvComPtr<IUnknown> system;
  throwIfFailed(source->GetSystemObject(system.Out()));
  if (!system) return std::wstring();
  // The name is copied with its BSTR length and freed before throwIfFailed, so a failing GetName
  // leaves no string behind and the thrown error carries hr.
  BSTR name = nullptr;
  HRESULT hr = reinterpret_cast<IyxSystemObject*>(system.Get())->GetName(&name);
  std::wstring text = name != nullptr ? std::wstring(name, SysStringLen(name)) : std::wstring();
  SysFreeString(name);
  throwIfFailed(hr);
  return text;
}

}  // namespace nQVKOVAUIU100
