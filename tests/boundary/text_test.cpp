// UTF-8 <-> UTF-16 texts of the host's string fields and the 8-bit fixed fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "vexkit/plugin/wrapper_text.hpp"

namespace {

using vexkit::plugin::putFixedText;
using vexkit::plugin::putUTF16;
using vexkit::plugin::takeUTF16;

TEST(PutUTF16, EncodesAndCuts) {
  struct Case {
    const char* name;
    std::string text;
    size_t n;
    std::u16string want;
  };
  const Case cases[] = {
      {"ascii", "Gain", 128, u"Gain"},
      {"two and three byte characters", "\xC3\xA9\xE2\x82\xAC", 128, u"\u00E9\u20AC"},
      {"pair", "\xF0\x9F\x98\x80", 128, u"\U0001F600"},
      {"invalid byte",
       "a\xFF"
       "b",
       128, u"a\uFFFDb"},
      {"truncated sequence", "a\xE2\x82", 128, u"a\uFFFD\uFFFD"},
      {"overlong form", "\xC0\xAF", 128, u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", 128, u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 128, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut to n-1", "abcdef", 4, u"abc"},
      {"pair would be split at the cut", "ab\xF0\x9F\x98\x80", 4, u"ab"},
      {"pair fits exactly", "a\xF0\x9F\x98\x80", 4, u"a\U0001F600"},
      {"only the terminator", "abc", 1, u""},
      {"empty", "", 8, u""},
  };
  for (const Case& c : cases) {
    char16_t buf[130];
    std::fill(std::begin(buf), std::end(buf), u'#');
    putUTF16(buf, c.n, c.text);
    EXPECT_EQ(std::u16string(buf), c.want) << c.name;
    // The terminator follows the text; units after it are left alone.
    EXPECT_EQ(buf[c.want.size()], 0) << c.name;
    if (c.want.size() + 1 < c.n) {
      EXPECT_EQ(buf[c.want.size() + 1], u'#') << c.name;
    }
  }
}

TEST(PutUTF16, LongTitlesFillTheField) {
  char16_t buf[128];
  putUTF16(buf, 128, std::string(200, 'x'));
  EXPECT_EQ(std::u16string(buf).size(), 127u);
  // 126 units, then a pair that would take units 126 and 127.
  putUTF16(buf, 128, std::string(126, 'x') + "\xF0\x9F\x98\x80");
  EXPECT_EQ(std::u16string(buf).size(), 126u);
  // No field: nothing written (a write through the null pointer would end the test).
  putUTF16(nullptr, 128, "x");
  std::fill(std::begin(buf), std::end(buf), u'#');
  putUTF16(buf, 0, "x");
  EXPECT_EQ(std::u16string(buf, 128), std::u16string(128, u'#'));
}

TEST(TakeUTF16, DecodesUpToTheTerminatorOrTheField) {
  struct Case {
    const char* name;
    std::u16string units;
    size_t n;
    std::string want;
  };
  const Case cases[] = {
      {"ascii", u"Half", 128, "Half"},
      {"bmp", u"\u00E9\u20AC", 128, "\xC3\xA9\xE2\x82\xAC"},
      {"pair", u"\U0001F600", 128, "\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::u16string{0xD83D, u'a'}, 128,
       "\xEF\xBF\xBD"
       "a"},
      {"lone low surrogate", std::u16string{0xDE00}, 128, "\xEF\xBF\xBD"},
      {"high surrogate at the field end", std::u16string{u'a', 0xD83D, 0xDE00}, 2, "a\xEF\xBF\xBD"},
      {"no terminator within n", u"abcdef", 3, "abc"},
  };
  for (const Case& c : cases) {
    std::u16string units = c.units;
    units.push_back(0);
    EXPECT_EQ(takeUTF16(units.data(), c.n), c.want) << c.name;
  }
  EXPECT_EQ(takeUTF16(nullptr, 128), "");
}

TEST(TextRoundTrip, SurvivesEveryPlane) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  char16_t buf[128];
  putUTF16(buf, 128, text);
  EXPECT_EQ(takeUTF16(buf, 128), text);
}

TEST(PutFixedText, CutsAtCharacterBoundariesAndZeroFills) {
  struct Case {
    const char* name;
    std::string text;
    size_t n;
    std::string want;
  };
  const Case cases[] = {
      {"fits", "Kestrun", 64, "Kestrun"},
      {"70 bytes into 64", std::string(70, 'a'), 64, std::string(63, 'a')},
      {"two-byte character across the cut", std::string(62, 'a') + "\xC3\xA9", 64, std::string(62, 'a')},
      {"two-byte character just fits", std::string(61, 'a') + "\xC3\xA9", 64, std::string(61, 'a') + "\xC3\xA9"},
      {"four-byte character across the cut", std::string(61, 'a') + "\xF0\x9F\x98\x80", 64, std::string(61, 'a')},
      {"one byte field", "abc", 1, ""},
  };
  for (const Case& c : cases) {
    char buf[80];
    std::fill(std::begin(buf), std::end(buf), '#');
    putFixedText(buf, c.n, c.text);
    EXPECT_EQ(std::string(buf), c.want) << c.name;
    for (size_t i = c.want.size(); i < c.n; ++i) ASSERT_EQ(buf[i], 0) << c.name << " byte " << i;
    EXPECT_EQ(buf[c.n], '#') << c.name << ": wrote past the field";
  }
}

}  // namespace
