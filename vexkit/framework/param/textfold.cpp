#include "vexkit/framework/param/textfold.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace vexkit::param::textfold {

namespace {

// Decodes one code point at `i` and advances past it (one byte for an invalid sequence).
char32_t decode(std::string_view s, size_t& i) {
  const base::DecodedRune r = base::DecodeRune(s.substr(i));
  i += r.width;
  return r.rune;
}

// Lower-case partner of a letter (the letter itself when it has none).
char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c == 0xB5 ? 0x3BC : c;  // micro sign folds with Greek mu
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x3C2) return 0x3C3;  // final sigma folds with sigma
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c == 0x212A) return 'k';   // Kelvin sign
  if (c == 0x212B) return 0xE5;  // Angstrom sign
  if (c == 0x1E9E) return 0xDF;  // capital sharp s
  return c;
}

bool isSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (lower(decode(a, i)) != lower(decode(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

std::string Lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) base::AppendRune(out, lower(decode(text, i)));
  return out;
}

std::string_view TrimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!isSpace(decode(text, next))) break;
    start = next;
  }
  size_t end = start;
  for (size_t i = start; i < text.size();) {
    const bool space = isSpace(decode(text, i));
    if (!space) end = i;
  }
  return text.substr(start, end - start);
}

}  // namespace vexkit::param::textfold
