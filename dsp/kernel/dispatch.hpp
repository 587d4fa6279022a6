// Which instruction-set path the block kernels run. Every path gives bit-identical results;
// they differ only in register width (generic: 128-bit, AVX2: 256-bit, AVX-512: 512-bit).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace dsp::kernel {

enum class Path { Generic, Avx2, Avx512 };

// Any thread. Whether this processor (and its operating system) runs `p`.
bool Supported(Path p) noexcept;
// Any thread. The widest supported path.
Path Widest() noexcept;
// Any thread; no system call after the first use. The path kernels use when the caller
// names none: QB_FORCE_KERNEL=generic|avx2|avx512 when set to a supported path, else Widest().
Path Selected() noexcept;
// Any thread; allocates. Every supported path, narrowest first (for tests and benchmarks).
std::vector<Path> SupportedPaths();

const char* Name(Path p) noexcept;
std::optional<Path> ParsePath(std::string_view name) noexcept;

}  // namespace dsp::kernel
