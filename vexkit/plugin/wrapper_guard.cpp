#include "vexkit/plugin/wrapper_guard.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/error.hpp"

namespace vexkit::plugin {

std::string_view currentExceptionText() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const base::Error& e) {
    return e.Message();
  } catch (const char* s) {
    return s != nullptr ? s : "unknown exception";
  } catch (...) {
    return "unknown exception";
  }
}

void logPanic(std::string_view where, std::string_view what) noexcept {
  // Built in a fixed buffer and written with write(2): no stream state shared with the
  // host, and no allocation in a thread that may be real-time.
  char head[1024];
  const int len = std::snprintf(head, sizeof head, "vexkit: panic in %.*s: %.*s\n", static_cast<int>(where.size()),
                                where.data(), static_cast<int>(what.size()), what.data());
  if (len > 0) {
    const size_t n = static_cast<size_t>(len) < sizeof head ? static_cast<size_t>(len) : sizeof head - 1;
    if (n > 0 && head[n - 1] != '\n') head[n - 1] = '\n';
    [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, head, n);
  }
  void* frames[64];
  const int depth = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, depth, STDERR_FILENO);
  [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, "\n", 1);
}

}  // namespace vexkit::plugin
