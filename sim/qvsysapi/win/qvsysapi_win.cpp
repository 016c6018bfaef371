// Windows stand-in of the system-configuration framework library (qvsysapi.dll):
// enough for the cable UI provider's end-to-end test under Wine. Every system has
// one expert, "kova" version "18.6"; there are no device resources (searches find
// nothing, resource texts resolve to nothing), and saving a resource succeeds.
#include <objbase.h>
#include <oleauto.h>

#include <atomic>

#include "sim/windows/sim_com.h"
#include "ui/cable_provider/qvsys_framework.h"

namespace {

// Counts every ListExperts call made on any Framework object. The counter is atomic, so calls from
// several threads are each counted once. qvsysSim_listExpertsCount reads it back.
std::atomic<long> gListExperts{0};

// An empty tag type that every class in this file passes to Counted, so liveObjects<FrameworkLive>
// reports the experts, enumerators, filters and frameworks still alive.
struct FrameworkLive {};
template <class... Interfaces>
using Counted = simwin::Counted<FrameworkLive, Interfaces...>;

// Expands to an override named Slot<n> that answers E_NOTIMPL, for each interface method the
// library does not serve.
#define QVSYS_NOT_SERVED(n) \
  HRESULT STDMETHODCALLTYPE Slot##n() override { return E_NOTIMPL; }

// The only expert any enumeration yields. Its name is "kova", its display name "QV-KOVA", its
// version "18.6" and its GUID is GUID_NULL.
class ExpertInfo : public Counted<IyxSysExpertInfo> {
 public:
  // Like the other classes here, it answers QueryInterface through answerUnknownOnly with IUnknown
  // as the only named interface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return simwin::answerUnknownOnly<IUnknown>(this, iid, out);
  }
  HRESULT STDMETHODCALLTYPE GetExpertGuid(GUID* out) override {
    if (out == nullptr) return E_POINTER;
    *out = GUID_NULL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayName(BSTR* out) override { return answer(out, L"QV-KOVA"); }
  HRESULT STDMETHODCALLTYPE GetVersion(BSTR* out) override { return answer(out, L"18.6"); }
  HRESULT STDMETHODCALLTYPE GetExpertName(BSTR* out) override { return answer(out, L"kova"); }

 private:
  // Each getter allocates a fresh BSTR that the caller frees with SysFreeString. When allocation
  // fails, *out is null and the getter returns E_OUTOFMEMORY.
  static HRESULT answer(BSTR* out, const wchar_t* text) {
    if (out == nullptr) return E_POINTER;
    *out = SysAllocString(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

// Hands out one expert, or nothing.
class Items : public Counted<IqvsysEnumItems> {
 public:
  // left_ is 1 or 0, so an enumerator built with the expert yields it once and then nothing more.
  explicit Items(bool withExpert) : left_(withExpert ? 1 : 0) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return simwin::answerUnknownOnly<IUnknown>(this, iid, out);
  }
  // Fills at most count slots. With the expert still left, Next(3) writes one new ExpertInfo, sets
  // *fetched to 1 and returns S_FALSE. Every later call returns S_FALSE with 0 fetched. Next(0)
  // returns S_OK.
  HRESULT STDMETHODCALLTYPE Next(uint32_t count, IUnknown** items, ULONG* fetched) override {
    if (items == nullptr) return E_POINTER;
    ULONG n = 0;
    while (n < count && left_ > 0) {
      items[n++] = static_cast<IyxSysExpertInfo*>(new ExpertInfo());
      --left_;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

 private:
  int left_;
};

// Accepts every GUID condition without keeping it. The filter has no effect on FindResources,
// which finds nothing anyway.
class Filter : public Counted<IqvsysResourceFilter> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return simwin::answerUnknownOnly<IUnknown>(this, iid, out);
  }
  QVSYS_NOT_SERVED(3)
  QVSYS_NOT_SERVED(4)
  QVSYS_NOT_SERVED(5)
  QVSYS_NOT_SERVED(6)
  QVSYS_NOT_SERVED(7)
  QVSYS_NOT_SERVED(8)
  QVSYS_NOT_SERVED(9)
  QVSYS_NOT_SERVED(10)
  QVSYS_NOT_SERVED(11)
  HRESULT STDMETHODCALLTYPE AddGuidCondition(uint32_t, GUID) override { return S_OK; }
};

class Framework : public Counted<IqvsysFramework> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return simwin::answerUnknownOnly<IUnknown>(this, iid, out);
  }
  QVSYS_NOT_SERVED(3)
  HRESULT STDMETHODCALLTYPE FindResources(const wchar_t*, uint32_t, IqvsysResourceFilter* filter,
                                          IqvsysEnumItems** out) override {
    // The output and the filter must both be non-null. Past that check the search always ends
    // empty: *out is set to null and S_FALSE is returned.
    if (out == nullptr || filter == nullptr) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
  }
  QVSYS_NOT_SERVED(5)
  HRESULT STDMETHODCALLTYPE ResolveResourceText(BSTR, IUnknown** out) override {
    // Every text fails to resolve with this fixed HRESULT, and any result pointer given is set to
    // null first.
    if (out != nullptr) *out = nullptr;
    return static_cast<HRESULT>(0x80040375u);
  }
  HRESULT STDMETHODCALLTYPE ListExperts(BSTR, IqvsysEnumItems** out) override {
    if (out == nullptr) return E_POINTER;
    // The call is counted before the enumerator is created, so a test can check how often the
    // caller listed experts.
    ++gListExperts;
    *out = new Items(true);
    return S_OK;
  }
  QVSYS_NOT_SERVED(8)
  QVSYS_NOT_SERVED(9)
  HRESULT STDMETHODCALLTYPE CreateFilter(IqvsysResourceFilter** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new Filter();
    return S_OK;
  }
  QVSYS_NOT_SERVED(11)
  QVSYS_NOT_SERVED(12)
  QVSYS_NOT_SERVED(13)
  HRESULT STDMETHODCALLTYPE SaveResource(IyxSysPropertyBag* resource, uint32_t, int32_t* outFlag,
                                         BSTR* outText) override {
    // Only a null resource fails. Otherwise nothing is stored, the flag is cleared, the text is
    // set to null and S_OK is returned.
    if (resource == nullptr) return E_POINTER;
    if (outFlag != nullptr) *outFlag = 0;
    if (outText != nullptr) *outText = nullptr;
    return S_OK;
  }
};

}  // namespace

extern "C" {

// The one entry point that creates objects. It hands out a new Framework through its
// IqvsysFramework base, seen as IUnknown.
HRESULT qvsysInstantiateFramework(IUnknown** framework) {
  if (framework == nullptr) return E_POINTER;
  *framework = static_cast<IqvsysFramework*>(new Framework());
  return S_OK;
}

// Test controls: objects alive, and ListExperts calls so far.
long qvsysSim_liveObjects() { return simwin::liveObjects<FrameworkLive>(); }
long qvsysSim_listExpertsCount() { return gListExperts; }

}  // extern "C"
