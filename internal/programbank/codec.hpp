// The program bank's byte form: "PB01" followed by every slot value as a little-endian
// 64-bit float, slot-major. No length prefix: the surrounding state stream frames it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace programbank {

inline const base::Error errInvalidState = base::Error::New("invalid program bank state");

inline constexpr std::size_t kMagicSize = 4;
inline constexpr char kMagic[kMagicSize] = {'P', 'B', '0', '1'};

// Bytes of a payload holding `valueCount` values.
constexpr std::size_t payloadSize(std::size_t valueCount) { return kMagicSize + 8 * valueCount; }

// Writes the payload for `values` (64-bit float bit patterns) into `out`, which must hold
// exactly payloadSize(values.size()) bytes.
void encodePayload(std::span<const uint64_t> values, std::span<uint8_t> out) noexcept;

// Checks and decodes a payload that must hold exactly `valueCount` values, each a normalized
// value in [0, 1]. Anything else (length, magic, NaN, out of range) is errInvalidState.
base::Result<std::vector<uint64_t>> decodePayload(std::span<const uint8_t> bytes, std::size_t valueCount);

}  // namespace programbank
