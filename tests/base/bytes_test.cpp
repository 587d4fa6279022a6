#include "base/bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// The records other instances read are laid out byte for byte: values back to back, no
// padding, least significant byte first.
TEST(ByteRecord, PacksBackToBackLeastSignificantFirstAndReadsBack) {
  std::array<uint8_t, 15> buf{};
  uint8_t* w = buf.data();
  base::Put<uint8_t>(w, 0xA5);
  base::Put<uint16_t>(w, 0x0102);
  base::Put<int32_t>(w, -2);
  base::Put<double>(w, 1.0);
  EXPECT_EQ(w, buf.data() + buf.size());
  const std::array<uint8_t, 15> want = {0xA5, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
  EXPECT_EQ(buf, want);

  const uint8_t* r = buf.data();
  EXPECT_EQ(base::Take<uint8_t>(r), 0xA5);
  EXPECT_EQ(base::Take<uint16_t>(r), 0x0102);
  EXPECT_EQ(base::Take<int32_t>(r), -2);
  EXPECT_EQ(base::Take<double>(r), 1.0);
  EXPECT_EQ(r, buf.data() + buf.size());
}

}  // namespace
