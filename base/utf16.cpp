#include "base/utf16.hpp"

#include "base/utf8.hpp"

namespace base {

int EncodeUTF16(char32_t rune, char16_t out[2]) noexcept {
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacementRune;
  if (rune < 0x10000) {
    out[0] = static_cast<char16_t>(rune);
    return 1;
  }
  const char32_t v = rune - 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (v >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  return 2;
}

std::string UTF16ToUTF8(const char16_t* src, std::size_t n) {
  std::string out;
  if (src == nullptr) return out;
  std::size_t i = 0;
  while (i < n && src[i] != 0) {
    const char16_t u = src[i++];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i < n && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
        const char16_t lo = src[i++];
        AppendRune(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(lo) - 0xDC00));
      } else {
        AppendRune(out, kReplacementRune);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      AppendRune(out, kReplacementRune);
    } else {
      AppendRune(out, u);
    }
  }
  return out;
}

std::u16string UTF8ToUTF16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  char16_t units[2];
  for (std::size_t i = 0; i < text.size();) {
    const DecodedRune r = DecodeRune(text.substr(i));
    i += r.width;
    out.append(units, static_cast<std::size_t>(EncodeUTF16(r.rune, units)));
  }
  return out;
}

}  // namespace base
