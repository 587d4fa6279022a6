// The class ID a module must register for a class's ID text: the text's MD5 with the version
// (4) and variant bits of a UUID set. Header-only: the tests that use it link libmd.
#pragma once

#include <md5.h>

#include <array>
#include <cstdint>
#include <string>

namespace testhost {

inline std::array<uint8_t, 16> ExpectedClassID(const std::string& text) {
  std::array<uint8_t, 16> d{};
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  MD5Final(d.data(), &ctx);
  d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x40);
  d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
  return d;
}

}  // namespace testhost
