// Windows: the COM task allocator.
#include "support/kfl/memory.h"

#include <objbase.h>

#include <new>

namespace qv::kfl {

void* allocateMemory(std::size_t size) {
  // CoTaskMemAlloc(0) may answer NULL, which must not read as exhaustion.
  void* block = CoTaskMemAlloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

void* reallocateMemory(void* block, std::size_t size) {
  if (size == 0) {
    CoTaskMemFree(block);
    return nullptr;
  }
  void* moved = CoTaskMemRealloc(block, size);
  if (moved == nullptr) {
    throw std::bad_alloc();
  }
  return moved;
}

void* tryReallocateMemory(void* block, std::size_t size) noexcept {
  if (size == 0) {
    return nullptr;
  }
  return CoTaskMemRealloc(block, size);
}

void freeMemory(void* block) noexcept { CoTaskMemFree(block); }

}  // namespace qv::kfl
