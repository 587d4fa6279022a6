// The kernels at 512-bit width.
#define QB_KERNEL_WIDTH 8
#define QB_KERNEL_SUFFIX avx512
#define QB_KERNEL_TARGETED __AVX512F__  // undefined, so 0, where the compiler cannot target AVX-512
#include "dsp/kernel/kernels_body.hpp"
