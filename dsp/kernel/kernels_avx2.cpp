// The kernels at 256-bit width.
#define QB_KERNEL_WIDTH 4
#define QB_KERNEL_SUFFIX avx2
#define QB_KERNEL_TARGETED __AVX2__  // undefined, so 0, where the compiler cannot target AVX2
#include "dsp/kernel/kernels_body.hpp"
