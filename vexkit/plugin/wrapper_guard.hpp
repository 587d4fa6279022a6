// The boundary guard: no exception leaves a core entry point.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace vexkit::plugin {

// Writes "vexkit: panic in <where>: <what>\n<stack trace>\n" to standard error.
void logPanic(std::string_view where, std::string_view what) noexcept;

// The text of the exception being handled (inside a catch block).
std::string_view currentExceptionText() noexcept;

// Runs `body`; a caught exception is logged under `where` and `fallback` returned.
// Any thread (the audio thread too: nothing here allocates unless an exception flies).
template <class R, class F>
R recoverPanic(const char* where, R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    logPanic(where, currentExceptionText());
  }
  return fallback;
}

// For entry points without a result.
template <class F>
void recoverPanicVoid(const char* where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    logPanic(where, currentExceptionText());
  }
}

}  // namespace vexkit::plugin
