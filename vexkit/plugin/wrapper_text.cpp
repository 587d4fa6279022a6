#include "vexkit/plugin/wrapper_text.hpp"

#include <cstdint>
#include <cstring>

#include "base/utf16.hpp"
#include "base/utf8.hpp"

namespace vexkit::plugin {

void putUTF16(char16_t* dst, size_t n, std::string_view text) noexcept {
  if (dst == nullptr || n == 0) return;
  const size_t limit = n - 1;
  size_t i = 0;
  size_t k = 0;
  char16_t units[2];
  while (i < text.size()) {
    const base::DecodedRune r = base::DecodeRune(text.substr(i));
    i += r.width;
    const auto count = static_cast<size_t>(base::EncodeUTF16(r.rune, units));
    // A pair that does not fit whole is dropped whole.
    if (k + count > limit) break;
    for (size_t u = 0; u < count; ++u) dst[k++] = units[u];
  }
  dst[k] = 0;
}

std::string takeUTF16(const char16_t* src, size_t n) { return base::UTF16ToUTF8(src, n); }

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
