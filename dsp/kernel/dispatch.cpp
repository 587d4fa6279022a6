/*
 * Picks the kernel path at run time by asking the processor, with an environment override that
 * goes through the same support check.
 */
#include "dsp/kernel/dispatch.hpp"

#include <cstdlib>

namespace dsp::kernel {

bool Supported(Path p) noexcept {
  switch (p) {
    case Path::Generic:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case Path::Avx2:
      __builtin_cpu_init();  // cheap, and safe however early the first caller runs
      return __builtin_cpu_supports("avx2");
    case Path::Avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f");
#else
    default:
      return false;
#endif
  }
  return false;
}

Path Widest() noexcept {
  if (Supported(Path::Avx512)) return Path::Avx512;
  if (Supported(Path::Avx2)) return Path::Avx2;
  return Path::Generic;
}

Path Selected() noexcept {
  // Decided once, on the first call: the static's initialisation is thread-safe, and a later
  // change of the variable has no effect.
  static const Path selected = [] {
    const char* forced = std::getenv("QB_FORCE_KERNEL");
    if (forced != nullptr) {
      const auto p = ParsePath(forced);
      // An unknown or unsupported name falls through to the widest path, so forcing avx512 on a
      // processor that stops at AVX2 gives avx2.
      if (p && Supported(*p)) return *p;
    }
    return Widest();
  }();
  return selected;
}

std::vector<Path> SupportedPaths() {
  std::vector<Path> out;
  for (Path p : {Path::Generic, Path::Avx2, Path::Avx512})
    if (Supported(p)) out.push_back(p);
  return out;
}

const char* Name(Path p) noexcept {
  switch (p) {
    case Path::Generic:
      return "generic";
    case Path::Avx2:
      return "avx2";
    case Path::Avx512:
      return "avx512";
  }
  return "?";
}

// Matching is exact and case-sensitive, so "AVX2" gives nullopt.
std::optional<Path> ParsePath(std::string_view name) noexcept {
  for (Path p : {Path::Generic, Path::Avx2, Path::Avx512})
    if (name == Name(p)) return p;
  return std::nullopt;
}

}  // namespace dsp::kernel
