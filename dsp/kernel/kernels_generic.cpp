// The kernels at 128-bit width.
#define QB_KERNEL_WIDTH 2
#define QB_KERNEL_SUFFIX generic
#include "dsp/kernel/kernels_body.hpp"
