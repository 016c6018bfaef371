// The thread's error information that a failing storage call leaves, as the
// platform's COM error facility holds it (SetErrorInfo). The storage reaches that
// facility in the process it is loaded into: where the process has no
// SetErrorInfo and SysAllocString (no Windows layer), no error information is set.
// The objects that answer ISupportErrorInfo say for which interfaces they set it.
#pragma once

#include "support/com/com_base.h"

// The platform's interfaces, under their own names (as a caller in the process
// knows them): ISupportErrorInfo slot 3; IErrorInfo slots 3-7, whose texts are the
// platform's BSTRs, freed by the caller.
struct ISupportErrorInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) = 0;
};
struct IErrorInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSource(wchar_t** source) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(wchar_t** description) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(wchar_t** helpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(uint32_t* helpContext) = 0;
};

namespace yxssim {

// {DF0B3D60-548F-101B-8E65-08002B2BD119}
inline constexpr IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B,
                                              {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// Makes the error information of the control header (kYxsSimError*) the calling
// thread's; does nothing without the platform's facility.
void setThreadErrorInfo();

}  // namespace yxssim
