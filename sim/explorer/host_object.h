// What the explorer host's COM objects share: each counts itself among the host's
// objects alive (liveObjects() of explorer_host.h), and each is made with one
// reference for its maker.
#pragma once

#include <utility>

#include "support/com/com_object.h"

namespace explorersim {

// Adds `delta` to the count of the host's objects alive.
void countHostObject(long delta);

// A member that counts its owner while it lives.
struct LiveCount {
  LiveCount() { countHostObject(1); }
  ~LiveCount() { countHostObject(-1); }
  LiveCount(const LiveCount&) = delete;
  LiveCount& operator=(const LiveCount&) = delete;
};

// A new T with one reference, or null.
template <class T, class... Args>
T* makeHostObject(Args&&... args) {
  CQVComObject<T>* object = nullptr;
  if (FAILED(CQVComObject<T>::CreateInstance(&object, std::forward<Args>(args)...))) return nullptr;
  object->AddRef();
  return object;
}

}  // namespace explorersim
