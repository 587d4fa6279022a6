// Texts between the framework (UTF-8) and the host's 16-bit string fields (UTF-16).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexkit::plugin {

// Writes `text` into `dst` of `n` units as UTF-16 with a terminating 0 unit. Invalid
// UTF-8 bytes become U+FFFD. A text that does not fit is cut to n-1 units, one fewer
// when the cut would split a surrogate pair. Units after the terminator are untouched.
// Writes nothing when n is 0. Any thread; no allocation.
void putUTF16(char16_t* dst, size_t n, std::string_view text) noexcept;

// Reads up to the first 0 unit or `n` units of `src` and returns UTF-8; an unpaired
// surrogate becomes U+FFFD. A null `src` is the empty text.
std::string takeUTF16(const char16_t* src, size_t n);

// Copies `text` into an 8-bit field of `n` bytes: cut to at most n-1 bytes without
// splitting a UTF-8 character, the rest of the field zero-filled. Nothing for n 0.
void putFixedText(char* dst, size_t n, std::string_view text) noexcept;

}  // namespace vexkit::plugin
