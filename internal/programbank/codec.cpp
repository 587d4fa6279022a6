/*
 * Converts slot values between 64-bit patterns and the tagged byte form, with both directions
 * walking the bytes in the same order.
 */
#include "internal/programbank/codec.hpp"

#include <bit>
#include <cstring>

namespace programbank {

void encodePayload(std::span<const uint64_t> values, std::span<uint8_t> out) noexcept {
  std::memcpy(out.data(), kMagic, kMagicSize);
  uint8_t* p = out.data() + kMagicSize;
  for (uint64_t bits : values) {
    // Shifting makes the result independent of the machine's byte order: 1.0 is written as six
    // zero bytes, then F0 and 3F.
    for (int b = 0; b < 8; ++b) *p++ = static_cast<uint8_t>(bits >> (8 * b));
  }
}

base::Result<std::vector<uint64_t>> decodePayload(std::span<const uint8_t> bytes, std::size_t valueCount) {
  // The length is tested first, which keeps memcmp and the loop below inside the buffer.
  if (bytes.size() != payloadSize(valueCount) || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0) {
    return base::Fail(errInvalidState);
  }
  std::vector<uint64_t> values(valueCount);
  const uint8_t* p = bytes.data() + kMagicSize;
  for (uint64_t& bits : values) {
    bits = 0;
    for (int b = 0; b < 8; ++b) bits |= static_cast<uint64_t>(*p++) << (8 * b);
    const double v = std::bit_cast<double>(bits);
    // Written this way round so that NaN fails too.
    if (!(v >= 0.0 && v <= 1.0)) return base::Fail(errInvalidState);
  }
  return values;
}

}  // namespace programbank
