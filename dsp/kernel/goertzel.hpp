// The Goertzel recursion s = (c*s0 + x) - s1 of many bins over one signal, the bins side by
// side in the register lanes; every bin gets exactly the scalar operations.
#pragma once

#include "dsp/kernel/dispatch.hpp"

namespace dsp::kernel {

// Audio thread; no allocation. Advances `bins` detectors (coefficient, newest and older
// state word) over x[0..n).
void RunGoertzel(Path path, const double* coef, double* s0, double* s1, int bins, const double* x, int n) noexcept;

}  // namespace dsp::kernel
