// Packing plain values into a byte record and back, for the records a plug-in hands between its
// instances (the editor data). Each value goes in as the machine stores it, with no padding
// between values: little-endian on the x86-64 machines we build for, which the records document.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace base {

static_assert(std::endian::native == std::endian::little, "the byte records are little-endian");

// Writes `v` at `p` and moves `p` past it. The caller has checked there is room.
template <class T>
void Put(uint8_t*& p, T v) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(p, &v, sizeof v);
  p += sizeof v;
}

// Reads a T at `p` and moves `p` past it. The caller has checked there are sizeof(T) bytes.
template <class T>
T Take(const uint8_t*& p) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

}  // namespace base
