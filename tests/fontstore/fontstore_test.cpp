#include "internal/fontstore/fontstore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> fileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedFonts, AreTheLiberationSansFiles) {
  const auto regular = fontstore::LiberationSansRegular();
  const auto bold = fontstore::LiberationSansBold();
  const auto want = fileBytes("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(std::equal(regular.begin(), regular.end(), want.begin(), want.end()));
  const auto wantBold = fileBytes("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
  EXPECT_TRUE(std::equal(bold.begin(), bold.end(), wantBold.begin(), wantBold.end()));
}

TEST(Metrics, RoundUpTheScaledFontMetrics) {
  // Liberation Sans: 2048 units per em, ascender 1854, descender 434.
  for (double px : {9.0, 13.0, 18.0, 26.0, 64.0, 69.0, 128.0, 138.0}) {
    SCOPED_TRACE(px);
    const fontstore::FaceMetrics m = fontstore::Metrics(px, false);
    EXPECT_EQ(m.ascent, static_cast<int>(std::ceil(1854 * px / 2048 - 1e-9)));
    EXPECT_EQ(m.descent, static_cast<int>(std::ceil(434 * px / 2048 - 1e-9)));
  }
  EXPECT_EQ(fontstore::Metrics(9, false).ascent, 9);
  EXPECT_EQ(fontstore::Metrics(9, false).descent, 2);
}

TEST(RenderGlyph, GivesHintedCoverageAboveTheBaseline) {
  const fontstore::Glyph h = fontstore::RenderGlyph(U'H', 13, false);
  EXPECT_GT(h.Advance, 6);
  EXPECT_LT(h.Advance, 13);
  EXPECT_LT(h.Bounds.minY, -6);  // cap height of about 9 pixels
  EXPECT_EQ(h.Bounds.maxY, 0);   // sits on the baseline
  ASSERT_EQ(h.Coverage.size(), static_cast<std::size_t>(h.Bounds.Width() * h.Bounds.Height()));
  EXPECT_EQ(*std::max_element(h.Coverage.begin(), h.Coverage.end()), 255);

  const fontstore::Glyph g = fontstore::RenderGlyph(U'g', 13, false);
  EXPECT_GT(g.Bounds.maxY, 1);  // descender below the baseline

  const fontstore::Glyph space = fontstore::RenderGlyph(U' ', 13, false);
  EXPECT_GT(space.Advance, 0);
  EXPECT_TRUE(space.Coverage.empty());

  // Bold has more ink; bigger is bigger.
  auto ink = [](const fontstore::Glyph& gl) {
    long sum = 0;
    for (auto v : gl.Coverage) sum += v;
    return sum;
  };
  EXPECT_GT(ink(fontstore::RenderGlyph(U'H', 64, true)), ink(fontstore::RenderGlyph(U'H', 64, false)) * 5 / 4);
  EXPECT_GT(fontstore::RenderGlyph(U'H', 64, false).Advance, 4 * h.Advance);
}

TEST(RenderGlyph, MissingCharactersRenderAsQuestionMark) {
  const fontstore::Glyph q = fontstore::RenderGlyph(U'?', 17, false);
  for (char32_t missing : {U'\u4E00', U'\U0001F600'}) {
    const fontstore::Glyph g = fontstore::RenderGlyph(missing, 17, false);
    EXPECT_EQ(g.Advance, q.Advance);
    EXPECT_EQ(g.Bounds, q.Bounds);
    EXPECT_EQ(g.Coverage, q.Coverage);
  }
}

TEST(Advance, SumsTheGlyphAdvances) {
  const int h = fontstore::RenderGlyph(U'H', 9, false).Advance;
  const int z = fontstore::RenderGlyph(U'z', 9, false).Advance;
  EXPECT_EQ(fontstore::Advance("Hz", 9, false), h + z);
  EXPECT_EQ(fontstore::Advance("", 9, false), 0);
}

TEST(Draw, PlacesGlyphsAtThePenAndClipsToTheMask) {
  constexpr int kW = 40, kH = 14;
  std::vector<std::uint8_t> mask(kW * kH);
  const int adv = fontstore::Draw(mask, kW, kH, 2, 11, "HH", 13, false);
  EXPECT_EQ(adv, fontstore::Advance("HH", 13, false));
  const fontstore::Glyph h = fontstore::RenderGlyph(U'H', 13, false);
  // The first H's top-left stem pixel lands where its bounds say.
  EXPECT_EQ(mask[(11 + h.Bounds.minY) * kW + 2 + h.Bounds.minX], h.Coverage[0]);
  // Second H, one advance further on.
  EXPECT_EQ(mask[(11 + h.Bounds.minY) * kW + 2 + h.Advance + h.Bounds.minX], h.Coverage[0]);

  // Drawing again over itself changes nothing (the larger value is kept).
  const auto once = mask;
  fontstore::Draw(mask, kW, kH, 2, 11, "HH", 13, false);
  EXPECT_EQ(mask, once);

  // Off every edge: nothing is written outside the mask, and what falls inside is kept.
  std::vector<std::uint8_t> guarded(kW * (kH + 2), 7);
  std::span<std::uint8_t> inner(guarded.data() + kW, kW * kH);
  std::fill(inner.begin(), inner.end(), 0);
  fontstore::Draw(inner, kW, kH, -5, 3, "Wg", 13, false);
  fontstore::Draw(inner, kW, kH, 35, 13, "Wg", 13, false);
  for (int x = 0; x < kW; ++x) {
    EXPECT_EQ(guarded[x], 7);
    EXPECT_EQ(guarded[(kH + 1) * kW + x], 7);
  }
  EXPECT_TRUE(std::any_of(inner.begin(), inner.end(), [](auto v) { return v > 0; }));
}

TEST(Cell, RepeatsCoverageForEachChannel) {
  const auto one = fontstore::Cell("Oz", 13, false, 30, 16, 8, 12, 1);
  ASSERT_EQ(one.size(), 30u * 16);
  const auto three = fontstore::Cell("Oz", 13, false, 30, 16, 8, 12, 3);
  ASSERT_EQ(three.size(), 3 * one.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(three[3 * i], one[i]);
    ASSERT_EQ(three[3 * i + 2], one[i]);
  }
  EXPECT_TRUE(std::any_of(one.begin(), one.end(), [](auto v) { return v == 255; }));
}

TEST(DecodeUTF8, DecodesAndReplacesMalformedBytes) {
  struct Case {
    std::string in;
    std::u32string want;
  };
  const Case cases[] = {
      {"aZ 9", U"aZ 9"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
      {"a\xFFz", U"a\uFFFDz"},
      {"\xE2\x82", U"\uFFFD\uFFFD"},            // truncated
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
  };
  for (const Case& tc : cases) EXPECT_EQ(fontstore::DecodeUTF8(tc.in), tc.want) << tc.in;
}

TEST(Fallback, TellsOncePerProduct) {
  testing::internal::CaptureStderr();
  fontstore::Fallback("Quelbrand");
  fontstore::Fallback("Quelbrand");
  fontstore::Fallback("Other Product");
  const std::string out = testing::internal::GetCapturedStderr();
  const std::regex line(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Quelbrand: built without the vexkit_fonts tag; captions use the Liberation Sans fallback \(see FONTS\.md\)\n)"
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Other Product: built without the vexkit_fonts tag; .*\n)");
  EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST(FontStore, IsSafeFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<int> advances(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &advances] {
      int sum = 0;
      for (int i = 0; i < 20; ++i) sum += fontstore::Advance("Frequency", 20 + (i % 5), t % 2 == 1);
      advances[t] = sum;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(advances[0], advances[2]);
  EXPECT_EQ(advances[1], advances[3]);
  EXPECT_GT(advances[1], advances[0]);
}

}  // namespace
