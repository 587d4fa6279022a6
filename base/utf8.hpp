// UTF-8 by the strict rules: no overlong forms, no surrogates, nothing above U+10FFFF.
// An invalid or cut-off sequence counts as one byte, so a scan always moves on and
// reports each bad byte once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementRune = U'\uFFFD';

struct DecodedRune {
  char32_t rune;      // kReplacementRune when the sequence is invalid
  std::size_t width;  // bytes taken: 1 for an invalid sequence
  bool valid;
};

// Decodes the code point at the start of `text`, which must not be empty.
DecodedRune DecodeRune(std::string_view text) noexcept;

// Appends `rune` as UTF-8; a surrogate or a value above U+10FFFF goes out as U+FFFD.
void AppendRune(std::string& out, char32_t rune);

}  // namespace base
