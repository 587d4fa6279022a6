#include "dsp/kernel/goertzel.hpp"
#include "dsp/kernel/kernels.hpp"

namespace dsp::kernel {

unsigned RunStereoCascade(Path path, StereoCascade& cascade, double* frames, int n,
                          const GoertzelAlongside* detector) noexcept {
  switch (path) {
    case Path::Avx512:
      if (Supported(Path::Avx512)) {
        return isa::RunStereoCascade_avx512(cascade, frames, n, detector);
      }
      break;
    case Path::Avx2:
      if (Supported(Path::Avx2)) return isa::RunStereoCascade_avx2(cascade, frames, n, detector);
      break;
    case Path::Generic:
      break;
  }
  return isa::RunStereoCascade_generic(cascade, frames, n, detector);
}

void RunGoertzel(Path path, const double* coef, double* s0, double* s1, int bins, const double* x, int n) noexcept {
  switch (path) {
    case Path::Avx512:
      if (Supported(Path::Avx512)) return isa::RunGoertzel_avx512(coef, s0, s1, bins, x, n);
      break;
    case Path::Avx2:
      if (Supported(Path::Avx2)) return isa::RunGoertzel_avx2(coef, s0, s1, bins, x, n);
      break;
    case Path::Generic:
      break;
  }
  isa::RunGoertzel_generic(coef, s0, s1, bins, x, n);
}

void WidenStereo(Path path, const float* in0, const float* in1, const double gain[2], double* frames, int n) noexcept {
  switch (path) {
    case Path::Avx512:
      if (Supported(Path::Avx512)) return isa::WidenStereo_avx512(in0, in1, gain, frames, n);
      break;
    case Path::Avx2:
      if (Supported(Path::Avx2)) return isa::WidenStereo_avx2(in0, in1, gain, frames, n);
      break;
    case Path::Generic:
      break;
  }
  isa::WidenStereo_generic(in0, in1, gain, frames, n);
}

void NarrowStereo(Path path, const double* frames, float* out0, float* out1, int n) noexcept {
  switch (path) {
    case Path::Avx512:
      if (Supported(Path::Avx512)) return isa::NarrowStereo_avx512(frames, out0, out1, n);
      break;
    case Path::Avx2:
      if (Supported(Path::Avx2)) return isa::NarrowStereo_avx2(frames, out0, out1, n);
      break;
    case Path::Generic:
      break;
  }
  isa::NarrowStereo_generic(frames, out0, out1, n);
}

}  // namespace dsp::kernel
