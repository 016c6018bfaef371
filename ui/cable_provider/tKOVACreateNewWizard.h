// The create-new wizard for cables: offers "QV-KOVA Cable" on a system's Device and
// RemoteDevice categories when that system's "kova" expert has the local version, and
// creates the cable through the cable store of that system.
#pragma once

#include <cstdint>

#include "ui/framework/wizard.h"

class tKOVACreateNewWizard : public CyxCreateNewWizard {
 public:
  tKOVACreateNewWizard() = default;

  // 6: E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE WizardSlot6(UINT_PTR value) override;
  // 7: both outputs (32-bit each, when given) = 0; S_OK.
  HRESULT STDMETHODCALLTYPE WizardSlot7(UINT_PTR ignored, GUID* guid, UINT_PTR firstOut, UINT_PTR secondOut) override;
  // 8: creates a cable on the target item's system (E_FAIL with a message when the
  // versions differ or the store fails; E_FAIL for an entry of another class).
  HRESULT STDMETHODCALLTYPE Create(const CQVIM* target, const GUID* entryClass, UINT_PTR value,
                                   CQVIM* record) override;
  // 12: the cable entry for the Device and RemoteDevice categories of a system whose
  // "kova" expert has the local version; otherwise the base's answer. Null pointers:
  // E_POINTER; otherwise no entries (0, null) until the list is made, so a failure
  // (E_FAIL) leaves none.
  HRESULT STDMETHODCALLTYPE GetEntriesForTarget(GUID category, CQVIM* item, ULONG* count,
                                                YX_CREATE_NEW_ENTRY** entries) override;

  // Fills the cable's entry record.
  static void fillCableEntry(YX_CREATE_NEW_ENTRY& entry);
};
