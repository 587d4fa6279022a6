// The 512-bit kernels' layout (four stereo stages per register), built here without
// AVX-512 so that every processor checks its logic; kernel_test.cpp runs it beside the
// paths the processor has.
#pragma GCC diagnostic ignored "-Wpsabi"  // 512-bit vectors passed without AVX-512: internal only
#define QB_KERNEL_WIDTH 8
#define QB_KERNEL_SUFFIX w8layout
#include "dsp/kernel/kernels_body.hpp"
