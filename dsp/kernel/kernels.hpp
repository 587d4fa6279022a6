// The per-instruction-set entry points behind cascade.hpp and goertzel.hpp. Only the
// dispatching code calls these, and only for a path Supported() says the CPU runs.
#pragma once

#include "dsp/kernel/cascade.hpp"

namespace dsp::kernel::isa {

#define QB_KERNEL_ENTRIES(suffix)                                                                                    \
  unsigned RunStereoCascade_##suffix(StereoCascade& cascade, double* frames, int n,                                  \
                                     const GoertzelAlongside* detector) noexcept;                                    \
  void RunGoertzel_##suffix(const double* coef, double* s0, double* s1, int bins, const double* x, int n) noexcept;  \
  void WidenStereo_##suffix(const float* in0, const float* in1, const double* gain, double* frames, int n) noexcept; \
  void NarrowStereo_##suffix(const double* frames, float* out0, float* out1, int n) noexcept;

// For an instruction set this build cannot target (another architecture): Supported() is
// false for it, so these are never reached; they forward to the generic kernels all the same.
#define QB_KERNEL_FORWARD_TO_GENERIC(suffix)                                                                          \
  unsigned RunStereoCascade_##suffix(StereoCascade& cascade, double* frames, int n,                                   \
                                     const GoertzelAlongside* detector) noexcept {                                    \
    return RunStereoCascade_generic(cascade, frames, n, detector);                                                    \
  }                                                                                                                   \
  void RunGoertzel_##suffix(const double* coef, double* s0, double* s1, int bins, const double* x, int n) noexcept {  \
    RunGoertzel_generic(coef, s0, s1, bins, x, n);                                                                    \
  }                                                                                                                   \
  void WidenStereo_##suffix(const float* in0, const float* in1, const double* gain, double* frames, int n) noexcept { \
    WidenStereo_generic(in0, in1, gain, frames, n);                                                                   \
  }                                                                                                                   \
  void NarrowStereo_##suffix(const double* frames, float* out0, float* out1, int n) noexcept {                        \
    NarrowStereo_generic(frames, out0, out1, n);                                                                      \
  }

QB_KERNEL_ENTRIES(generic)
QB_KERNEL_ENTRIES(avx2)
QB_KERNEL_ENTRIES(avx512)

}  // namespace dsp::kernel::isa
