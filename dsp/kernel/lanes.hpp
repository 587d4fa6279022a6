// Fixed-width lanes for loops that run several values side by side: 32 bytes, four doubles
// or eight floats, one AVX2 register (a build without AVX runs each as two SSE halves).
//
// Only the plain vector operators: with -ffp-contract=off every multiply and every add
// rounds on its own, lane by lane as the scalar code would, so a loop written on lanes gives
// the same bits whichever instruction set it is built for. Loads and stores go through memcpy:
// any address will do, and a value is not reached through a pointer of another type.
//
// Everything here is inlined where it is used, and code written on lanes inlines its own
// helpers too: no lanes value crosses a call, so the compilers' note about how AVX values are
// passed (-Wpsabi) does not apply. It would come at every use in a build without AVX, so it is
// off for the whole file that includes this one.
#pragma once

#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"  // clang reads it too

namespace dsp::kernel {

using F64x4 = double __attribute__((vector_size(32)));
using F32x8 = float __attribute__((vector_size(32)));
// What comparing two of them gives: all bits set in a lane where it holds.
using I64x4 = long long __attribute__((vector_size(32)));
using I32x8 = int __attribute__((vector_size(32)));

[[gnu::always_inline]] inline F64x4 Load(const double* p) noexcept {
  F64x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline F32x8 Load(const float* p) noexcept {
  F32x8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void Store(double* p, F64x4 v) noexcept { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline void Store(float* p, F32x8 v) noexcept { std::memcpy(p, &v, sizeof v); }

// There is no splat: a scalar mixes with lanes as it is (x * v takes x in every lane). A helper
// returning {x, x, x, x} is compiled for the default target first and builds the lanes from
// SSE halves, even where it is inlined into AVX2 code; the operator broadcasts in one instruction.

}  // namespace dsp::kernel
