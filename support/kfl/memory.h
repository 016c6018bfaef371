// Heap allocation of the qv::kfl containers. On Linux these are the C heap
// functions, so a block can be freed by any code that uses free(); on Windows the
// COM task allocator (CoTaskMemAlloc), so strings can be handed to COM callers,
// who free them with CoTaskMemFree.
#pragma once

#include <cstddef>

namespace qv::kfl {

// Returns a block of at least `size` bytes; throws std::bad_alloc when none is left.
void* allocateMemory(std::size_t size);

// Resizes `block` (NULL allowed) to `size` bytes and returns the possibly moved
// block. Throws std::bad_alloc when the platform fails for a size other than 0; the
// old block is then still valid. A size of 0 frees the block and returns NULL.
void* reallocateMemory(void* block, std::size_t size);

// As reallocateMemory for a size above 0, but returns NULL on failure instead of
// throwing (the old block is then still valid). A size of 0 returns NULL and leaves
// the block alone.
void* tryReallocateMemory(void* block, std::size_t size) noexcept;

// Frees a block from the functions above; NULL is allowed.
void freeMemory(void* block) noexcept;

}  // namespace qv::kfl
