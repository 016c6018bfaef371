#include "support/kfl/memory.h"

#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <objbase.h>
#endif

namespace qv::kfl {

namespace {

// The platform's heap: the C heap on Linux, the COM task allocator on Windows.
#ifdef _WIN32
void* platformAllocate(std::size_t size) noexcept { return CoTaskMemAlloc(size); }
void* platformReallocate(void* block, std::size_t size) noexcept { return CoTaskMemRealloc(block, size); }
void platformFree(void* block) noexcept { CoTaskMemFree(block); }
#else
void* platformAllocate(std::size_t size) noexcept { return std::malloc(size); }
void* platformReallocate(void* block, std::size_t size) noexcept { return std::realloc(block, size); }
void platformFree(void* block) noexcept { std::free(block); }
#endif

}  // namespace

void* allocateMemory(std::size_t size) {
  // An allocation of 0 bytes may answer NULL, which must not read as exhaustion.
  void* block = platformAllocate(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

void* reallocateMemory(void* block, std::size_t size) {
  if (size == 0) {
    platformFree(block);
    return nullptr;
  }
  void* moved = platformReallocate(block, size);
  if (moved == nullptr) {
    throw std::bad_alloc();
  }
  return moved;
}

void* tryReallocateMemory(void* block, std::size_t size) noexcept {
  if (size == 0) {
    return nullptr;
  }
  return platformReallocate(block, size);
}

void freeMemory(void* block) noexcept { platformFree(block); }

}  // namespace qv::kfl
