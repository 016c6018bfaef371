// qv::kfl::Vector: a growable array of elements (wide strings in this system) with
// fixed growth rules. Layout: {begin, end, limit} over one heap array; an empty
// vector that never allocated has all three NULL.
//
// Growth: a full vector's capacity becomes 2 * capacity + 1 (1, 3, 7, 15, ...). The
// array's byte size is computed in 32 bits, so a capacity whose byte size overflows
// (for 24-byte strings: more than 178,956,970 elements) throws
// exception::OutOfRange (line 163). Growing copies every element into the new array
// and then destroys the old one. A failed operation leaves the vector as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "support/kfl/memory.h"
#include "support/kfl/numeric_cast.h"
#include "support/kfl/safe_integer.h"
#include "support/kfl/string_base.h"

namespace qv::kfl {

template <class T>
class Vector {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  Vector() noexcept = default;

  // A copy with capacity equal to the other's size.
  Vector(const Vector& other) {
    if (other.size() > 0) {
      T* array = copyInto(other.size(), other._begin, other._end);
      _begin = array;
      _end = array + other.size();
      _limit = array + other.size();
    }
  }

  // Takes over the other's array; the other is left empty.
  Vector(Vector&& other) noexcept { swap(other); }

  Vector& operator=(const Vector& other) {
    if (this != &other) {
      Vector copy(other);
      swap(copy);
    }
    return *this;
  }

  Vector& operator=(Vector&& other) noexcept {
    if (this != &other) {
      Vector taken(std::move(other));
      swap(taken);
    }
    return *this;
  }

  ~Vector() { destroy(_begin, _end); }

  std::size_t size() const noexcept { return static_cast<std::size_t>(_end - _begin); }
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(_limit - _begin); }
  bool empty() const noexcept { return _end == _begin; }

  iterator begin() noexcept { return _begin; }
  iterator end() noexcept { return _end; }
  const_iterator begin() const noexcept { return _begin; }
  const_iterator end() const noexcept { return _end; }
  T& operator[](std::size_t i) noexcept { return _begin[i]; }
  const T& operator[](std::size_t i) const noexcept { return _begin[i]; }

  // Appends a copy of `value` (which may be an element of this vector), growing
  // the capacity to 2 * capacity + 1 when full.
  void pushBack(const T& value) {
    if (_end != _limit) {
      new (_end) T(value);
      ++_end;
      return;
    }
    std::size_t oldSize = size();
    std::uint32_t grown = addU32(multiplyU32(narrowToU32(capacity()), 2u), 1u);
    T* array = allocateArray(grown);
    std::size_t built = 0;
    try {
      for (; built < oldSize; ++built) {
        new (array + built) T(_begin[built]);
      }
      new (array + built) T(value);
      ++built;
    } catch (...) {
      destroy(array, array + built);
      throw;
    }
    destroy(_begin, _end);
    _begin = array;
    _end = array + built;
    _limit = array + grown;
  }

  // Makes the capacity at least `count` (exactly `count` when it grows), so that
  // that many elements can be pushed without a reallocation.
  void reserve(std::size_t count) {
    if (count <= capacity()) {
      return;
    }
    std::size_t oldSize = size();
    T* array = copyInto(count, _begin, _end);
    destroy(_begin, _end);
    _begin = array;
    _end = array + oldSize;
    _limit = array + count;
  }

  // Destroys every element; the capacity stays.
  void clear() noexcept {
    for (T* p = _begin; p != _end; ++p) {
      p->~T();
    }
    _end = _begin;
  }

  void swap(Vector& other) noexcept {
    std::swap(_begin, other._begin);
    std::swap(_end, other._end);
    std::swap(_limit, other._limit);
  }

 private:
  // An uninitialised array of `count` elements; the byte size is range-guarded.
  static T* allocateArray(std::size_t count) {
    std::uint32_t bytes = multiplyU32(narrowToU32(count), static_cast<std::uint32_t>(sizeof(T)));
    return static_cast<T*>(allocateMemory(bytes));
  }

  // A new array of `count` slots holding copies of [first, last).
  static T* copyInto(std::size_t count, const T* first, const T* last) {
    T* array = allocateArray(count);
    std::size_t built = 0;
    try {
      for (const T* p = first; p != last; ++p, ++built) {
        new (array + built) T(*p);
      }
    } catch (...) {
      destroy(array, array + built);
      throw;
    }
    return array;
  }

  // Destroys [first, last) and frees the array that starts at `first`.
  static void destroy(T* first, T* last) noexcept {
    for (T* p = first; p != last; ++p) {
      p->~T();
    }
    freeMemory(first);
  }

  T* _begin = nullptr;
  T* _end = nullptr;
  T* _limit = nullptr;
};

using WideStringVector = Vector<WideString>;

}  // namespace qv::kfl
