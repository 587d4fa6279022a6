// Comparing a picture an editor showed with the one it should show.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testsupport {

// Equal pictures (4 bytes a pixel, rows `width` pixels long; the fourth byte is not compared);
// otherwise how many pixels differ and where the first one is.
::testing::AssertionResult SamePicture(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& want, int width);

}  // namespace testsupport
