// qv::kfl::StringBase: a heap string of characters that is always NUL-terminated,
// with fixed growth rules (exact size on construction and assignment, doubling on
// append). Used wide (StringBase<wchar_t>, 4-byte characters on Linux) by the
// expert framework and narrow (StringBase<char>).
//
// Layout: three pointers {begin, end, limit} into one heap block. end points at the
// terminating NUL; limit points at the last character slot, so capacity() is
// limit - begin and the block holds capacity() + 1 characters.
//
// Sizes are computed with the range-guarded 32-bit arithmetic of numeric_cast.h and
// safe_integer.h: a length of 2^32 or more, or a byte size that overflows 32 bits,
// throws exception::OutOfRange; exhausted memory throws std::bad_alloc. A failed
// operation leaves the text as it was (a block that a reallocation already moved
// stays moved).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "support/kfl/exceptions.h"
#include "support/kfl/memory.h"
#include "support/kfl/numeric_cast.h"
#include "support/kfl/safe_integer.h"

namespace qv::kfl {

// The file, line and text that an offset past the end of a string reports.
inline constexpr const char* kStringBaseFile = "kfl/string_base.h";
inline constexpr std::int32_t kStringOffsetLine = 400;
inline constexpr const char* kStringOffsetText = "String offset out of range";

template <class Ch, class Narrow = char, class Wide = wchar_t>
class StringBase {
 public:
  using value_type = Ch;
  using narrow_type = Narrow;
  using wide_type = Wide;

  // The empty string: one NUL, capacity 0.
  StringBase() { allocateExact(0); }

  // A copy with exactly the other's length as capacity.
  StringBase(const StringBase& other) { initFrom(other._begin, other.length()); }

  // A copy of the NUL-terminated `text` (NULL gives the empty string), exact capacity.
  explicit StringBase(const Ch* text) { initFrom(text, text == nullptr ? 0 : lengthOf(text)); }

  // A copy of `count` characters at `text`, exact capacity.
  StringBase(const Ch* text, std::size_t count) { initFrom(text, text == nullptr ? 0 : count); }

  ~StringBase() { freeMemory(_begin); }

  StringBase& operator=(const StringBase& other) {
    assign(other._begin, other.length());
    return *this;
  }

  // The NUL-terminated characters.
  const Ch* data() const noexcept { return _begin; }
  std::size_t length() const noexcept { return static_cast<std::size_t>(_end - _begin); }
  bool empty() const noexcept { return _end == _begin; }
  // Characters the block holds besides the slot for the NUL.
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(_limit - _begin); }

  const Ch* begin() const noexcept { return _begin; }
  const Ch* end() const noexcept { return _end; }
  Ch operator[](std::size_t i) const noexcept { return _begin[i]; }

  // Replaces the text with `count` characters at `text` (NULL counts as empty).
  // The block is reallocated to exactly count + 1 characters when the capacity
  // is below count or above 2 * count, else kept. `text` may point into this
  // string's own text (a truncation such as assign(data(), 3) works).
  void assign(const Ch* text, std::size_t count) {
    if (text == nullptr) {
      count = 0;
    }
    if (count > 0 && isInside(text)) {
      assignFromOwnText(static_cast<std::size_t>(text - _begin), count);
      return;
    }
    std::size_t cap = capacity();
    if (cap < count || cap / 2 > count || (cap / 2 == count && cap % 2 == 1)) {
      std::uint32_t bytes = bytesFor(count);
      _begin = static_cast<Ch*>(reallocateMemory(_begin, bytes));
      _limit = _begin + count;
      _end = _begin;
      *_end = Ch();
    }
    if (count > 0) {
      std::memcpy(_begin, text, count * sizeof(Ch));
    }
    _end = _begin + count;
    *_end = Ch();
  }

  // Replaces the text with the NUL-terminated `text` (NULL gives the empty string).
  void assign(const Ch* text) { assign(text, text == nullptr ? 0 : lengthOf(text)); }

  // Appends `count` characters at `text` (NULL appends nothing). When the free
  // capacity is too small, the block grows to 2a + 1 characters (a = the new
  // length; a must be below 2^31), or to exactly a + 1 when that is not possible.
  // `text` may point into this string's own text (appending to itself).
  void append(const Ch* text, std::size_t count) {
    if (text == nullptr || count == 0) {
      return;
    }
    bool own = isInside(text);
    std::size_t offset = own ? static_cast<std::size_t>(text - _begin) : 0;
    reserveForAppend(count);
    if (own) {
      text = _begin + offset;
    }
    std::memmove(_end, text, count * sizeof(Ch));
    _end += count;
    *_end = Ch();
  }

  // Appends the NUL-terminated `text`; NULL does nothing.
  void append(const Ch* text) {
    if (text != nullptr) {
      append(text, lengthOf(text));
    }
  }

  // Appends `count` copies of `ch`.
  void append(std::size_t count, Ch ch) {
    if (count == 0) {
      return;
    }
    reserveForAppend(count);
    for (std::size_t i = 0; i < count; ++i) {
      _end[i] = ch;
    }
    _end += count;
    *_end = Ch();
  }

  // Appends the two upper-case hexadecimal digits of `byte`, high nibble first.
  void appendHex(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const Ch digits[2] = {static_cast<Ch>(kDigits[byte >> 4]),
                          static_cast<Ch>(kDigits[byte & 0xF])};
    append(digits, 2);
  }

  // "Not found" and "to the end" for the position and count arguments below.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The last position at or before `start` (npos: from the end) where `text`
  // occurs, or npos when it does not.
  std::size_t rfind(const Ch* text, std::size_t start = npos) const noexcept {
    std::basic_string_view<Ch> self(_begin, length());
    return text == nullptr ? npos : self.rfind(text, start);
  }

  // A copy of at most `count` characters (npos: to the end) from `position`.
  // Throws exception::OutOfRange ("String offset out of range") for a position past
  // the end.
  StringBase substr(std::size_t position, std::size_t count = npos) const {
    checkOffset(position, length());
    std::size_t available = length() - position;
    return StringBase(_begin + position, count < available ? count : available);
  }

  // Removes up to `count` characters (npos: to the end) at `position`, moving the
  // rest down. With `shrink` set, the block is reallocated to the new length when
  // that differs from the capacity. Throws exception::OutOfRange ("String offset out
  // of range") for a position past the end.
  void erase(std::size_t position, std::size_t count = npos, bool shrink = false) {
    std::size_t used = length();
    checkOffset(position, used);
    std::size_t removed = count < used - position ? count : used - position;
    std::memmove(_begin + position, _begin + position + removed,
                 (used - position - removed) * sizeof(Ch));
    _end = _begin + (used - removed);
    *_end = Ch();
    std::size_t kept = used - removed;
    if (shrink && kept != capacity()) {
      void* moved = tryReallocateMemory(_begin, (kept + 1) * sizeof(Ch));
      if (moved != nullptr) {
        _begin = static_cast<Ch*>(moved);
        _end = _begin + kept;
        _limit = _begin + kept;
      }
    }
  }

  // Appends at most `count` characters (npos: to the end) of `other` from
  // `position`, never past other's end. Throws exception::OutOfRange ("String
  // offset out of range") for a position past other's end.
  void append(const StringBase& other, std::size_t position, std::size_t count = npos) {
    checkOffset(position, other.length());
    std::size_t available = other.length() - position;
    append(other._begin + position, count < available ? count : available);
  }

  void swap(StringBase& other) noexcept {
    std::swap(_begin, other._begin);
    std::swap(_end, other._end);
    std::swap(_limit, other._limit);
  }

  friend bool operator==(const StringBase& a, const StringBase& b) noexcept {
    return a.length() == b.length() &&
           std::memcmp(a._begin, b._begin, a.length() * sizeof(Ch)) == 0;
  }

 private:
  static void checkOffset(std::size_t position, std::size_t length) {
    if (position > length) {
      throw exception::OutOfRange(kStringOffsetLine, kStringBaseFile, kStringOffsetText);
    }
  }

  static std::size_t lengthOf(const Ch* text) noexcept {
    std::size_t n = 0;
    while (text[n] != Ch()) {
      ++n;
    }
    return n;
  }

  // Bytes of a block for `count` characters plus the NUL, range-guarded.
  static std::uint32_t bytesFor(std::size_t count) {
    return multiplyU32(addU32(narrowToU32(count), 1u), static_cast<std::uint32_t>(sizeof(Ch)));
  }

  bool isInside(const Ch* p) const noexcept {
    std::less_equal<const Ch*> le;
    return le(_begin, p) && le(p, _end);
  }

  void allocateExact(std::size_t count) {
    std::uint32_t bytes = bytesFor(count);
    _begin = static_cast<Ch*>(allocateMemory(bytes));
    _end = _begin;
    _limit = _begin + count;
    *_end = Ch();
  }

  void initFrom(const Ch* text, std::size_t count) {
    allocateExact(count);
    if (count > 0) {
      std::memcpy(_begin, text, count * sizeof(Ch));
    }
    _end = _begin + count;
    *_end = Ch();
  }

  // assign() from characters inside this string's own text: move them down first,
  // then shrink the block when the rule asks for it (a failed shrink keeps the
  // larger block, as the text is already correct).
  void assignFromOwnText(std::size_t offset, std::size_t count) {
    std::size_t available = length() - offset;
    if (count > available) {
      count = available;
    }
    if (offset == 0 && count == length()) {
      return;
    }
    std::memmove(_begin, _begin + offset, count * sizeof(Ch));
    _end = _begin + count;
    *_end = Ch();
    std::size_t cap = capacity();
    if (cap / 2 > count || (cap / 2 == count && cap % 2 == 1)) {
      void* moved = tryReallocateMemory(_begin, (count + 1) * sizeof(Ch));
      if (moved != nullptr) {
        _begin = static_cast<Ch*>(moved);
        _end = _begin + count;
        _limit = _begin + count;
      }
    }
  }

  // Makes room for `count` more characters (growth rule above).
  void reserveForAppend(std::size_t count) {
    std::size_t used = length();
    if (capacity() - used >= count) {
      return;
    }
    std::uint32_t wanted = addU32(narrowToU32(used), narrowToU32(count));
    if (wanted < 0x80000000u) {
      std::uint32_t doubled = 0;
      std::uint32_t bytes = 0;
      if (!__builtin_add_overflow(wanted, wanted, &doubled) &&
          !__builtin_add_overflow(doubled, 1u, &doubled) &&
          !__builtin_mul_overflow(doubled, static_cast<std::uint32_t>(sizeof(Ch)), &bytes)) {
        void* moved = tryReallocateMemory(_begin, bytes);
        if (moved != nullptr) {
          _begin = static_cast<Ch*>(moved);
          _end = _begin + used;
          _limit = _begin + 2 * static_cast<std::size_t>(wanted);
          return;
        }
      }
    }
    std::uint32_t bytes = bytesFor(wanted);
    _begin = static_cast<Ch*>(reallocateMemory(_begin, bytes));
    _end = _begin + used;
    _limit = _begin + wanted;
  }

  Ch* _begin = nullptr;
  Ch* _end = nullptr;
  Ch* _limit = nullptr;
};

using WideString = StringBase<wchar_t, char, wchar_t>;
using NarrowString = StringBase<char, char, wchar_t>;

}  // namespace qv::kfl
