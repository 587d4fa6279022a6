/*
 * Forwards each kernel call to one of three builds of the same function, chosen by `path` at run
 * time. The choice is made anew on each call and nothing is remembered here: filter and detector
 * state stays in the caller's arguments.
 */
#include "dsp/kernel/goertzel.hpp"
#include "dsp/kernel/kernels.hpp"

namespace dsp::kernel {

namespace {

// The entry point of `path` when this processor runs it, else the generic one.
template <typename Fn>
Fn pick(Path path, Fn generic, Fn avx2, Fn avx512) noexcept {
  // A refused request is not stepped down: Avx512 on a processor with only AVX2 fails both tests
  // and gets the generic build.
  if (path == Path::Avx512 && Supported(Path::Avx512)) return avx512;
  if (path == Path::Avx2 && Supported(Path::Avx2)) return avx2;
  return generic;
}

#define QB_KERNEL_PICK(path, name) pick(path, isa::name##_generic, isa::name##_avx2, isa::name##_avx512)

}  // namespace

unsigned RunStereoCascade(Path path, StereoCascade& cascade, double* frames, int n,
                          const GoertzelAlongside* detector) noexcept {
  return QB_KERNEL_PICK(path, RunStereoCascade)(cascade, frames, n, detector);
}

void RunGoertzel(Path path, const double* coef, double* s0, double* s1, int bins, const double* x, int n) noexcept {
  QB_KERNEL_PICK(path, RunGoertzel)(coef, s0, s1, bins, x, n);
}

void WidenStereo(Path path, const float* in0, const float* in1, const double gain[2], double* frames, int n) noexcept {
  QB_KERNEL_PICK(path, WidenStereo)(in0, in1, gain, frames, n);
}

void NarrowStereo(Path path, const double* frames, float* out0, float* out1, int n) noexcept {
  QB_KERNEL_PICK(path, NarrowStereo)(frames, out0, out1, n);
}

#undef QB_KERNEL_PICK

}  // namespace dsp::kernel
