// Count of the framework's live COM objects (providers, item UIs, wizards,
// enumerators) in the process, so that tests can check that every reference
// handed out was given back.
#pragma once

#include <atomic>
#include <cstdint>

std::int64_t yxLiveObjects() noexcept;

// A member of each counted object: counts one while it lives.
class CyxLiveObject {
 public:
  CyxLiveObject() noexcept;
  CyxLiveObject(const CyxLiveObject&) noexcept;
  ~CyxLiveObject();
  CyxLiveObject& operator=(const CyxLiveObject&) noexcept { return *this; }
};
