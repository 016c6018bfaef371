// The system-configuration framework (qvsysapi) as the cable UI provider sees it: the
// framework object that `qvsysInstantiateFramework` hands out, its resource filter and
// the enumerators of its searches, with the slot of every method the provider calls.
//
// The framework is outside this system; these declarations fix only what the
// provider relies on. Slots 0 to 2 are IUnknown; a slot the provider never calls is
// held by a placeholder (SlotN, E_NOTIMPL in a stand-in) so that every named method
// keeps its number. Every method returns an HRESULT and, on Windows, uses the
// standard call convention of COM methods.
#pragma once

#include <cstdint>

#include "cable/expert_framework/yxsys_interfaces.h"
#include "support/com/bstr.h"
#include "support/com/com_base.h"

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

#define QVSYS_PLACEHOLDER(n) \
  virtual HRESULT STDMETHODCALLTYPE Slot##n() = 0;

// Items of a search (resources, each answering IyxSysPropertyBag) or of an expert
// listing (experts, each answering the expert-info slots 5 and 6).
struct IqvsysEnumItems : IUnknown {
  // 3: gives the next `count` items with a reference each; S_OK when `count` items
  //    came, S_FALSE at the end (then *fetched says how many).
  virtual HRESULT STDMETHODCALLTYPE Next(uint32_t count, IUnknown** items, ULONG* fetched) = 0;

 protected:
  ~IqvsysEnumItems() = default;
};

// A set of conditions on resource properties.
struct IqvsysResourceFilter : IUnknown {
  QVSYS_PLACEHOLDER(3)
  QVSYS_PLACEHOLDER(4)
  QVSYS_PLACEHOLDER(5)
  QVSYS_PLACEHOLDER(6)
  QVSYS_PLACEHOLDER(7)
  QVSYS_PLACEHOLDER(8)
  QVSYS_PLACEHOLDER(9)
  QVSYS_PLACEHOLDER(10)
  QVSYS_PLACEHOLDER(11)
  // 12: adds the condition "the GUID property `tag` equals `value`".
  virtual HRESULT STDMETHODCALLTYPE AddGuidCondition(uint32_t tag, GUID value) = 0;

 protected:
  ~IqvsysResourceFilter() = default;
};

// The framework object: one per `qvsysInstantiateFramework` call.
struct IqvsysFramework : IUnknown {
  QVSYS_PLACEHOLDER(3)
  // 4: the resources of the system `systemName` ("" the local system) that match
  //    `filter`; `scope` is 1. S_OK with an enumerator, S_FALSE (and NULL) when none.
  virtual HRESULT STDMETHODCALLTYPE FindResources(const wchar_t* systemName, uint32_t scope,
                                                  IqvsysResourceFilter* filter,
                                                  IqvsysEnumItems** out) = 0;
  QVSYS_PLACEHOLDER(5)
  // 6: resolves a resource text (a device's property 0x1000000); a result that is
  //    not negative means the resource is known. *out receives the resource.
  virtual HRESULT STDMETHODCALLTYPE ResolveResourceText(BSTR text, IUnknown** out) = 0;
  // 7: the experts installed on the system `systemName`.
  virtual HRESULT STDMETHODCALLTYPE ListExperts(BSTR systemName, IqvsysEnumItems** out) = 0;
  QVSYS_PLACEHOLDER(8)
  QVSYS_PLACEHOLDER(9)
  // 10: a new empty filter.
  virtual HRESULT STDMETHODCALLTYPE CreateFilter(IqvsysResourceFilter** out) = 0;
  QVSYS_PLACEHOLDER(11)
  QVSYS_PLACEHOLDER(12)
  QVSYS_PLACEHOLDER(13)
  // 14: saves the changes made to `resource` on its system; `flags` is 0. The two
  //    outputs carry the framework's remarks.
  virtual HRESULT STDMETHODCALLTYPE SaveResource(IyxSysPropertyBag* resource, uint32_t flags,
                                                 int32_t* outFlag, BSTR* outText) = 0;

 protected:
  ~IqvsysFramework() = default;
};

#undef QVSYS_PLACEHOLDER

// The framework library's entry (C calling convention): a new framework object with
// one reference for the caller.
extern "C" typedef HRESULT (*PFN_qvsysInstantiateFramework)(IUnknown** framework);
extern "C" HRESULT qvsysInstantiateFramework(IUnknown** framework);

// Property tags of devices and cables that the provider reads or writes.
namespace qvsys {
constexpr uint32_t kTagResourceText = 0x1000000;    // device: text the framework resolves
constexpr uint32_t kTagProductName = 0x1006000;     // device: text
constexpr uint32_t kTagSimulated = 0x1009000;       // device: bool
constexpr uint32_t kTagUserAlias = 0x101F000;       // device: text
constexpr uint32_t kTagObjectId = 0x1022000;        // cable, device: GUID
constexpr uint32_t kTagConnectorCount = 0x1041000;  // device: int
constexpr uint32_t kTagConnectorUsable = 0x1042000; // device: unsigned, + connector index
constexpr uint32_t kTagConnectorCable = 0x1043000;  // device: text, + connector index
constexpr uint32_t kTagCableResourceName = 0x1045000;  // cable: text
}  // namespace qvsys
