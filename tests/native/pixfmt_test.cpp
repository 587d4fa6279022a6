#include "vexkit/ui/native/pixfmt/pixfmt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexkit::native::pixfmt {
namespace {

std::vector<uint8_t> rgbaOf(std::initializer_list<std::array<uint8_t, 3>> pixels) {
  std::vector<uint8_t> out;
  for (const auto& p : pixels) out.insert(out.end(), {p[0], p[1], p[2], 77});
  return out;
}

Image imageOf(const std::vector<uint8_t>& pix, int width, int height) {
  return Image{.Pix = pix, .Stride = width * 4, .Rect = RectOf(width, height)};
}

struct layoutCase {
  std::string name;
  Visual visual;
  std::array<uint8_t, 3> color;
  std::vector<uint8_t> bytes;
};

class LayoutTest : public ::testing::TestWithParam<layoutCase> {};

// One pixel through every TrueColor layout: masks, bits per pixel, byte order and alpha.
TEST_P(LayoutTest, ConvertsOnePixel) {
  const auto& c = GetParam();
  const auto src = rgbaOf({c.color});
  std::vector<uint8_t> dst(static_cast<size_t>(c.visual.Stride(1)), 0xaa);
  ASSERT_TRUE(c.visual.Convert(dst, imageOf(src, 1, 1), 1, 1, 0, 1).has_value());
  dst.resize(c.bytes.size());
  EXPECT_EQ(dst, c.bytes);
}

const Visual v565{16, 16, 32, false, 0xf800, 0x7e0, 0x1f};
const Visual v565msb{16, 16, 32, true, 0xf800, 0x7e0, 0x1f};
const Visual v555{15, 16, 32, false, 0x7c00, 0x3e0, 0x1f};
const Visual v24{24, 24, 32, false, 0xff0000, 0xff00, 0xff};
const Visual v24msb{24, 24, 32, true, 0xff0000, 0xff00, 0xff};
const Visual v32{24, 32, 32, false, 0xff0000, 0xff00, 0xff};
const Visual v32alpha{32, 32, 32, false, 0xff0000, 0xff00, 0xff};
const Visual v32msb{24, 32, 32, true, 0xff0000, 0xff00, 0xff};
const Visual v32msbAlpha{32, 32, 32, true, 0xff0000, 0xff00, 0xff};
const Visual v32rgb{24, 32, 32, false, 0xff, 0xff00, 0xff0000};
const Visual v332{8, 8, 8, false, 0xe0, 0x1c, 0x03};

INSTANTIATE_TEST_SUITE_P(TrueColor, LayoutTest,
                         ::testing::Values(layoutCase{"r5g6b5_white", v565, {255, 255, 255}, {0xff, 0xff}},
                                           layoutCase{"r5g6b5_red", v565, {255, 0, 0}, {0x00, 0xf8}},
                                           // (31 * 128 + 127) / 255 = 16 and (63 * 128 + 127) / 255 = 32.
                                           layoutCase{"r5g6b5_grey", v565, {128, 128, 128}, {0x10, 0x84}},
                                           layoutCase{"r5g6b5_msb_red", v565msb, {255, 0, 0}, {0xf8, 0x00}},
                                           layoutCase{"r5g5b5_white", v555, {255, 255, 255}, {0xff, 0x7f}},
                                           layoutCase{"r5g5b5_green", v555, {0, 255, 0}, {0xe0, 0x03}},
                                           layoutCase{"packed24_lsb", v24, {1, 2, 3}, {3, 2, 1}},
                                           layoutCase{"packed24_msb", v24msb, {1, 2, 3}, {1, 2, 3}},
                                           layoutCase{"bgrx_depth24", v32, {1, 2, 3}, {3, 2, 1, 0}},
                                           layoutCase{"bgra_depth32", v32alpha, {1, 2, 3}, {3, 2, 1, 255}},
                                           layoutCase{"xrgb_msb_depth24", v32msb, {1, 2, 3}, {0, 1, 2, 3}},
                                           layoutCase{"argb_msb_depth32", v32msbAlpha, {1, 2, 3}, {255, 1, 2, 3}},
                                           layoutCase{"rgbx_swapped_masks", v32rgb, {1, 2, 3}, {1, 2, 3, 0}},
                                           layoutCase{"r3g3b2_white", v332, {255, 255, 255}, {0xff}},
                                           layoutCase{"r3g3b2_grey", v332, {128, 128, 128}, {0x92}}),
                         [](const auto& info) { return info.param.name; });

TEST(VisualTest, DerivedValues) {
  EXPECT_TRUE(v32.Fast());
  EXPECT_TRUE(v32alpha.Fast());
  EXPECT_FALSE(v32msb.Fast());
  EXPECT_FALSE(v32rgb.Fast());
  EXPECT_FALSE(v24.Fast());
  EXPECT_EQ(v32alpha.Opaque(), 0xff000000u);
  EXPECT_EQ(v32.Opaque(), 0u);
  EXPECT_EQ(Channel(0, 200), 0u);
  EXPECT_EQ(Channel(0xffffffff, 255), 0xffffffffu);

  struct strideCase {
    uint8_t bpp, pad;
    int width, stride;
  };
  for (const auto& c : {strideCase{24, 32, 3, 12}, strideCase{24, 8, 3, 9}, strideCase{16, 32, 3, 8},
                        strideCase{32, 0, 5, 20}, strideCase{8, 8, 3, 3}, strideCase{8, 32, 5, 8}}) {
    const Visual v{24, c.bpp, c.pad, false, 0xff0000, 0xff00, 0xff};
    EXPECT_EQ(v.Stride(c.width), c.stride) << int{c.bpp} << "/" << int{c.pad} << " width " << c.width;
  }
}

TEST(ConvertTest, RowPaddingIsLeftUntouched) {
  const auto src = rgbaOf({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}});
  std::vector<uint8_t> dst(24, 0xaa);
  ASSERT_TRUE(v24.Convert(dst, imageOf(src, 3, 2), 3, 2, 0, 2).has_value());
  const std::vector<uint8_t> want = {3,  2,  1,  6,  5,  4,  9,  8,  7,  0xaa, 0xaa, 0xaa,
                                     12, 11, 10, 15, 14, 13, 18, 17, 16, 0xaa, 0xaa, 0xaa};
  EXPECT_EQ(dst, want);
}

TEST(ConvertTest, ConvertsOnlyTheRequestedRows) {
  std::vector<uint8_t> src;
  for (int y = 0; y < 4; ++y) src.insert(src.end(), {uint8_t(10 * y), 0, 0, 255, uint8_t(10 * y + 1), 0, 0, 255});
  for (const Visual& v : {v32, v565}) {
    const size_t stride = static_cast<size_t>(v.Stride(2));
    std::vector<uint8_t> dst(4 * stride, 0xaa);
    ASSERT_TRUE(v.Convert(dst, imageOf(src, 2, 4), 2, 4, 1, 3).has_value());
    for (int y = 0; y < 4; ++y) {
      const bool converted = y == 1 || y == 2;
      const uint8_t* row = dst.data() + static_cast<size_t>(y) * stride;
      EXPECT_EQ(row[0] != 0xaa || row[1] != 0xaa, converted) << "row " << y << " bpp " << int{v.BitsPerPixel};
    }
    // An empty range converts nothing and succeeds.
    std::vector<uint8_t> untouched(4 * stride, 0xaa);
    ASSERT_TRUE(v.Convert(untouched, imageOf(src, 2, 4), 2, 4, 2, 2).has_value());
    EXPECT_EQ(untouched, std::vector<uint8_t>(4 * stride, 0xaa));
  }
}

// Nearest-neighbour scaling of a frame whose every pixel names its own coordinates.
TEST(ConvertTest, ScalesByNearestNeighbour) {
  constexpr int kW = 396;
  constexpr int kH = 350;
  std::vector<uint8_t> src(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &src[(static_cast<size_t>(y) * kW + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x >> 8) | ((y >> 8) << 4));
      p[3] = 255;
    }
  }
  const Image image = imageOf(src, kW, kH);
  const auto sourceOf = [](const uint8_t* bgrx) {
    const int x = bgrx[2] | ((bgrx[0] & 0xf) << 8);
    const int y = bgrx[1] | ((bgrx[0] >> 4) << 8);
    return std::pair{x, y};
  };
  struct scaleCase {
    int width, height;
    int num, den;  // destination pixel d comes from source pixel d * num / den
  };
  for (const auto& c : {scaleCase{792, 700, 1, 2}, scaleCase{198, 175, 2, 1}}) {
    std::vector<uint8_t> dst(static_cast<size_t>(v32.Stride(c.width)) * c.height);
    ASSERT_TRUE(v32.Convert(dst, image, c.width, c.height, 0, c.height).has_value());
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const auto [sx, sy] = sourceOf(&dst[(static_cast<size_t>(y) * c.width + x) * 4]);
        if (sx != x * c.num / c.den || sy != y * c.num / c.den) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
  }
}

TEST(ConvertTest, RejectsBadArguments) {
  const auto src = rgbaOf({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
  const Image image = imageOf(src, 2, 2);
  std::vector<uint8_t> dst(16);
  struct errorCase {
    std::string name;
    Visual visual;
    size_t dstSize;
    Image src;
    int y0, y1;
    std::string message;
  };
  const Visual v12{12, 12, 32, false, 0xf00, 0xf0, 0xf};
  const Image shortImage{.Pix = std::span<const uint8_t>(src).first(15), .Stride = 8, .Rect = RectOf(2, 2)};
  const Image emptyImage{.Pix = {}, .Stride = 0, .Rect = RectOf(0, 0)};
  for (const auto& c : {
           errorCase{"bits per pixel 12", v12, 16, image, 0, 2, "pixfmt: unsupported pixel format"},
           errorCase{"rows beyond the height", v32, 16, image, 0, 3, "pixfmt: destination too small"},
           errorCase{"negative first row", v32, 16, image, -1, 1, "pixfmt: destination too small"},
           errorCase{"reversed rows", v32, 16, image, 2, 1, "pixfmt: destination too small"},
           errorCase{"short destination", v32, 15, image, 0, 1, "pixfmt: destination too small"},
           errorCase{"short source", v32, 16, shortImage, 0, 2, "pixfmt: source too small"},
           errorCase{"empty source", v32, 16, emptyImage, 0, 2, "pixfmt: source too small"},
       }) {
    const auto st = c.visual.Convert(std::span<uint8_t>(dst).first(c.dstSize), c.src, 2, 2, c.y0, c.y1);
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_EQ(st.error().Message(), c.message) << c.name;
  }
  const auto st = v12.Convert(dst, image, 2, 2, 0, 2);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::Is(st.error(), ErrFormat));
}

}  // namespace
}  // namespace vexkit::native::pixfmt
