// UTF-16 as the host's 16-bit string fields carry it, converted through the strict UTF-8 of
// utf8.hpp: invalid bytes and unpaired surrogates become U+FFFD, never anything else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Writes `rune` as one unit or a surrogate pair to `out` and returns how many units (1 or 2);
// a surrogate or a value above U+10FFFF goes out as U+FFFD.
int EncodeUTF16(char32_t rune, char16_t out[2]) noexcept;

// Up to the first 0 unit or `n` units of `src`, as UTF-8; a null `src` is the empty text.
std::string UTF16ToUTF8(const char16_t* src, std::size_t n);

// All of `text` as UTF-16 (no terminator added).
std::u16string UTF8ToUTF16(std::string_view text);

}  // namespace base
