// The kernels at 512-bit width.
#if defined(__AVX512F__)
#define QB_KERNEL_WIDTH 8
#define QB_KERNEL_PASS 16
#define QB_KERNEL_BINS 4
#define QB_KERNEL_SUFFIX avx512
#include "dsp/kernel/kernels_body.hpp"
#else
#include "dsp/kernel/kernels.hpp"

namespace dsp::kernel::isa {
QB_KERNEL_FORWARD_TO_GENERIC(avx512)
}  // namespace dsp::kernel::isa
#endif
