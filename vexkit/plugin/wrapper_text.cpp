#include "vexkit/plugin/wrapper_text.hpp"

#include <cstdint>
#include <cstring>

namespace vexkit::plugin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `s` (of `len` bytes left) by the strict UTF-8 rules:
// no overlong forms, no surrogates, nothing above U+10FFFF. An invalid sequence
// consumes one byte and yields U+FFFD.
char32_t decodeUTF8(const unsigned char* s, size_t len, size_t* width) noexcept {
  const unsigned char b0 = s[0];
  *width = 1;
  if (b0 < 0x80) return b0;
  auto cont = [&](size_t i) { return i < len && (s[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return kReplacement;
    *width = 2;
    return (char32_t(b0 & 0x1F) << 6) | (s[1] & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return kReplacement;
    if (b0 == 0xE0 && s[1] < 0xA0) return kReplacement;   // overlong
    if (b0 == 0xED && s[1] >= 0xA0) return kReplacement;  // surrogate
    *width = 3;
    return (char32_t(b0 & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return kReplacement;
    if (b0 == 0xF0 && s[1] < 0x90) return kReplacement;   // overlong
    if (b0 == 0xF4 && s[1] >= 0x90) return kReplacement;  // above U+10FFFF
    *width = 4;
    return (char32_t(b0 & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) |
           (s[3] & 0x3F);
  }
  return kReplacement;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void putUTF16(char16_t* dst, size_t n, std::string_view text) noexcept {
  if (dst == nullptr || n == 0) return;
  const size_t limit = n - 1;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  size_t k = 0;
  while (i < text.size()) {
    size_t width = 1;
    const char32_t c = decodeUTF8(s + i, text.size() - i, &width);
    i += width;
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
        appendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(lo) - 0xDC00));
      } else {
        appendUTF8(out, kReplacement);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      appendUTF8(out, kReplacement);
    } else {
      appendUTF8(out, u);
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
