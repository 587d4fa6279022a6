#include "vexkit/plugin/wrapper_text.hpp"

#include <cstdint>
#include <cstring>

#include "common/utf8.hpp"

namespace vexkit::plugin {

void putUTF16(char16_t* dst, size_t n, std::string_view text) noexcept {
  if (dst == nullptr || n == 0) return;
  const size_t limit = n - 1;
  size_t i = 0;
  size_t k = 0;
  while (i < text.size()) {
    const base::DecodedRune r = base::DecodeRune(text.substr(i));
    i += r.width;
    const char32_t c = r.rune;
    if (c < 0x10000) {
      if (k + 1 > limit) break;
      dst[k++] = static_cast<char16_t>(c);
    } else {
      // A pair that does not fit whole is dropped whole.
      if (k + 2 > limit) break;
      const char32_t v = c - 0x10000;
      dst[k++] = static_cast<char16_t>(0xD800 + (v >> 10));
      dst[k++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  dst[k] = 0;
}

std::string takeUTF16(const char16_t* src, size_t n) {
  std::string out;
  if (src == nullptr) return out;
  size_t i = 0;
  while (i < n && src[i] != 0) {
    const char16_t u = src[i++];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i < n && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
        const char16_t lo = src[i++];
        base::AppendRune(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(lo) - 0xDC00));
      } else {
        base::AppendRune(out, base::kReplacementRune);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      base::AppendRune(out, base::kReplacementRune);
    } else {
      base::AppendRune(out, u);
    }
  }
  return out;
}

void putFixedText(char* dst, size_t n, std::string_view text) noexcept {
  if (dst == nullptr || n == 0) return;
  size_t len = text.size();
  if (len > n - 1) {
    len = n - 1;
    // Back off to the start of the character the cut falls in.
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
  }
  std::memcpy(dst, text.data(), len);
  std::memset(dst + len, 0, n - len);
}

}  // namespace vexkit::plugin
