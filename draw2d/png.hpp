// PNG files to and from straight-alpha RGBA pixels (8 bits per channel, rows top-down).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace draw2d {

struct RGBAPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, R G B A, straight alpha
};

// Decodes a PNG of any colour type into RGBA. Any thread.
base::Result<RGBAPicture> DecodePNG(std::span<const std::uint8_t> data);

// Encodes RGBA rows (width * 4 bytes each) as an 8-bit RGBA PNG. Any thread.
base::Result<std::vector<std::uint8_t>> EncodePNG(std::span<const std::uint8_t> rgba, int width, int height);

// EncodePNG written to a file.
base::Status WritePNGFile(const std::string& path, std::span<const std::uint8_t> rgba, int width, int height);

}  // namespace draw2d
