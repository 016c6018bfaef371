// Test controls that build object graphs in the storage stand-in
// (yxs_sim_control.h): reference members written through a storage handle.
#include "sim/yxs/storage/sim_objects.h"
#include "sim/yxs/yxs_sim_control.h"

using namespace yxssim;

namespace {

// The stand-in's object behind `object` and the id of `target`, or an error.
HRESULT resolve(IyxsObject* object, IyxsObject* target, SimObject*& own, GUID& targetId) {
  own = dynamic_cast<SimObject*>(object);
  if (own == nullptr) return E_INVALIDARG;
  if (target == nullptr) return S_OK;
  auto* other = dynamic_cast<SimObject*>(target);
  if (other == nullptr) return E_INVALIDARG;
  targetId = fromId<GUID>(other->id());
  // Without counting calls: the target must exist for the object's handle.
  try {
    std::lock_guard<std::mutex> lock(own->handle()->core().mutex());
    if (!own->handle()->core().classThrough(own->handle()->overlay(), other->id())) return kYxsSimNoObject;
  } catch (const DbError&) {
    return kYxsSimDatabase;
  }
  return S_OK;
}

}  // namespace

YXS_SIM_API HRESULT yxsSim_setReference(IyxsObject* object, uint32_t member, IyxsObject* target) {
  SimObject* own = nullptr;
  GUID id{};
  if (HRESULT hr = resolve(object, target, own, id); hr < 0) return hr;
  return own->setReference(member, target != nullptr ? &id : nullptr);
}

YXS_SIM_API HRESULT yxsSim_addToReferenceArray(IyxsObject* object, uint32_t member, IyxsObject* target) {
  if (target == nullptr) return E_POINTER;
  SimObject* own = nullptr;
  GUID id{};
  if (HRESULT hr = resolve(object, target, own, id); hr < 0) return hr;
  return own->appendReference(member, id);
}

YXS_SIM_API int32_t yxsSim_pendingWrites(IyxsStorage* storage) {
  auto* handle = dynamic_cast<StorageHandle*>(storage);
  if (handle == nullptr) return 0;
  std::lock_guard<std::mutex> lock(handle->core().mutex());
  return handle->overlay().empty() ? 0 : 1;
}
