#include "support/kfl/memory.h"

#include <cstdlib>
#include <new>

namespace qv::kfl {

void* allocateMemory(std::size_t size) {
  // malloc(0) may answer NULL, which must not read as exhaustion.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

void* reallocateMemory(void* block, std::size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void* moved = std::realloc(block, size);
  if (moved == nullptr) {
    throw std::bad_alloc();
  }
  return moved;
}

void* tryReallocateMemory(void* block, std::size_t size) noexcept {
  if (size == 0) {
    return nullptr;
  }
  return std::realloc(block, size);
}

void freeMemory(void* block) noexcept { std::free(block); }

}  // namespace qv::kfl
