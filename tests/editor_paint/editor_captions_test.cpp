#include "plugins/filter/quelbrand/editor_captions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>

#include "internal/fontstore/fontstore.hpp"
#include "tests/support/comma_locale.hpp"

namespace quelbrand {
namespace {

TEST(DisplayNumber, FourSignificantDigitsWithoutTrailingZeros) {
  struct Case {
    double v;
    const char* want;
  };
  const Case cases[] = {
      {74.99999237060547, "75"},
      {0.07999999821186066, "0.08"},
      {199.99, "200"},
      {1e-5, "1e-05"},
      {123456, "1.235e+05"},
      {2, "2"},
      {0.0001, "0.0001"},
      {1234, "1234"},
      {9999.6, "1e+04"},
      {0.30000001192092896, "0.3"},
      {50, "50"},
      {0, "0"},
      {-12.345678, "-12.35"},
  };
  for (const Case& tc : cases) EXPECT_EQ(displayNumber(tc.v), tc.want) << tc.v;
}

// Hosts built on desktop toolkits switch the process to the user's locale; the value
// labels have masks only for '.', so a decimal comma would vanish from "0.08 Oct".
TEST(DisplayNumber, KeepsThePointUnderACommaLocale) {
  std::string small, large, whole;
  {
    testsupport::commaLocale comma;
    if (comma.name() == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    small = displayNumber(0.07999999821186066);
    large = displayNumber(123456);
    whole = displayNumber(74.99999237060547);
  }
  EXPECT_EQ(small, "0.08");
  EXPECT_EQ(large, "1.235e+05");
  EXPECT_EQ(whole, "75");
}

TEST(CaptionFaces, PixelSizesFollowTheCaptionSizeAndDensity) {
  struct Case {
    int size, d1, d2;
  };
  for (const Case tc : {Case{9, 9, 18}, Case{13, 13, 26}, Case{16, 64, 128}, Case{17, 69, 138}}) {
    EXPECT_EQ(captionPixelSize(tc.size, 1), tc.d1) << tc.size;
    EXPECT_EQ(captionPixelSize(tc.size, 2), tc.d2) << tc.size;
  }
  const auto& faces = loadCaptionFaces();
  for (int density = 1; density <= 2; ++density) {
    for (int size : captionSizes) {
      const captionFace& face = faces[density - 1].at(size);
      const fontstore::FaceMetrics m = fontstore::Metrics(captionPixelSize(size, density), false);
      EXPECT_EQ(face.rows, m.ascent + m.descent);
      for (const auto& [text, mask] : face.masks) {
        EXPECT_EQ(mask.advance, fontstore::Advance(text, captionPixelSize(size, density), false)) << text;
        ASSERT_EQ(mask.pixels.size(), static_cast<std::size_t>(face.rows) * (mask.advance + 16)) << text;
        EXPECT_TRUE(std::all_of(mask.pixels.begin(), mask.pixels.end(), [](uint8_t v) { return v <= 1; })) << text;
        if (text != " ") {
          EXPECT_TRUE(std::count(mask.pixels.begin(), mask.pixels.end(), 1) > 0) << text;
        }
      }
    }
  }
  EXPECT_EQ(faces[0].at(16).masks.size(), valueCharacters.size());
  EXPECT_EQ(faces[0].at(17).masks.count("Capture Hum Profile"), 1u);
}

TEST(CaptionFaces, FallbackNoticeIsToldOnce) {
  // Each test runs in a process of its own: this is the first build of the faces.
  testing::internal::CaptureStderr();
  loadCaptionFaces();
  loadCaptionFaces();
  (void)typeMenuPixels();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      out,
      std::regex(
          R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Quelbrand: built without the vexkit_fonts tag; captions use the Liberation Sans fallback \(see FONTS\.md\)\n)")))
      << out;
}

TEST(CaptionMask, ComposesTextsFromCharacterMasks) {
  const captionFace& face = loadCaptionFaces()[0].at(16);
  const captionMask& one = face.masks.at("1");
  const captionMask& five = face.masks.at("5");

  // "15": the 5 drawn one advance of the 1 further on, OR-ed into one buffer.
  const captionMask m = face.mask("15");
  ASSERT_EQ(m.advance, one.advance + five.advance);
  const int stride = m.advance + 16;
  for (int y = 0; y < face.rows; ++y) {
    for (int x = 0; x < stride; ++x) {
      uint8_t want = 0;
      if (x < one.advance + 16) want |= one.pixels[y * (one.advance + 16) + x];
      const int j = x - one.advance;
      if (j >= 0 && j < five.advance + 16) want |= five.pixels[y * (five.advance + 16) + j];
      ASSERT_EQ(m.pixels[y * stride + x], want) << x << "," << y;
    }
  }
  // Characters without a mask disappear without leaving a gap.
  const captionMask skipped = face.mask("1x5!");
  EXPECT_EQ(skipped.advance, m.advance);
  EXPECT_EQ(skipped.pixels, m.pixels);
  // The value for one hundred-thousandth of a hertz is made of 1, e, -, 0, 5, space, H, z.
  int sum = 0;
  for (char c : std::string("1e-05 Hz")) sum += face.masks.at(std::string(1, c)).advance;
  EXPECT_EQ(face.mask("1e-05 Hz").advance, sum);
  // Stored texts come back unchanged.
  const captionFace& titles = loadCaptionFaces()[1].at(17);
  EXPECT_EQ(titles.mask("Bandwidth").pixels, titles.masks.at("Bandwidth").pixels);
  EXPECT_EQ(face.mask("").advance, 0);
  EXPECT_EQ(face.mask("").pixels.size(), static_cast<std::size_t>(face.rows) * 16);
}

TEST(TypeMenuPixels, ThreeItemsOfBlackTextOnWhite) {
  const std::vector<uint8_t>& px = typeMenuPixels();
  ASSERT_EQ(px.size(), 13923u);
  EXPECT_EQ(&px, &typeMenuPixels());  // built once
  std::vector<int> black(3);
  for (int r = 0; r < 3; ++r) {
    const captionMask m = loadCaptionFaces()[0].at(13).mask(highpassTypes[r]);
    for (int y = 0; y < kTypeMenuRows; ++y) {
      for (int x = 0; x < kTypeMenuColumns; ++x) {
        const uint8_t* p = &px[r * 4641 + y * 273 + x * 3];
        ASSERT_TRUE((p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255));
        black[r] += p[0] == 0;
        // Nothing right of the text's advance.
        if (x >= m.advance) {
          ASSERT_EQ(p[0], 255) << r << ":" << x;
        }
      }
    }
  }
  EXPECT_GT(black[0], 60);
  // "Chebyshev I" is "Chebyshev II" without its last stroke: every black pixel of item 1 is
  // black in item 2, and item 2 has more.
  for (int i = 0; i < kTypeMenuItemBytes; i += 3) {
    if (px[kTypeMenuItemBytes + i] == 0) {
      ASSERT_EQ(px[2 * kTypeMenuItemBytes + i], 0) << i;
    }
  }
  EXPECT_GT(black[2], black[1]);
}

}  // namespace
}  // namespace quelbrand
