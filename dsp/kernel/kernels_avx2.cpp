// The kernels at 256-bit width.
#if defined(__AVX2__)
#define QB_KERNEL_WIDTH 4
#define QB_KERNEL_PASS 10
#define QB_KERNEL_BINS 6
#define QB_KERNEL_SUFFIX avx2
#include "dsp/kernel/kernels_body.hpp"
#else
#include "dsp/kernel/kernels.hpp"

namespace dsp::kernel::isa {
QB_KERNEL_FORWARD_TO_GENERIC(avx2)
}  // namespace dsp::kernel::isa
#endif
