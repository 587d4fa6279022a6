/*
 * Checks the two conversions between UTF-8 and UTF-16 on well-formed text, on malformed input,
 * which turns into U+FFFD instead of failing, and on a round trip.
 */
#include "base/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UTF8ToUTF16, StrictFormsOnly) {
  // Each byte of a rejected sequence gives its own U+FFFD: the three bytes ED A0 80 become three
  // replacements, not one.
  const struct {
    const char* name;
    std::string in;
    std::u16string want;
  } cases[] = {
      {"ascii", "Gain", u"Gain"},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"pair", "a\xF0\x9F\x98\x80", u"a\U0001F600"},
      {"highest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut off at the end", "ab\xE2\x82", u"ab\uFFFD\uFFFD"},
      {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(base::UTF8ToUTF16(c.in), c.want) << c.name;
}

TEST(UTF16ToUTF8, StopsAtTheTerminatorOrTheFieldAndReplacesLoneSurrogates) {
  // n counts UTF-16 units, not characters. The emoji takes two, so with n = 1 only its high half
  // is seen and becomes EF BF BD.
  const struct {
    const char* name;
    std::u16string in;
    size_t n;
    std::string want;
  } cases[] = {
      {"to the terminator", std::u16string(u"ab\0cd", 5), 5, "ab"},
      {"to the field's end", u"abcd", 2, "ab"},
      {"pair", u"\U0001F600", 2, "\xF0\x9F\x98\x80"},
      {"pair cut by the field", u"\U0001F600", 1, "\xEF\xBF\xBD"},
      {"lone low surrogate", u"\xDC00x", 2, "\xEF\xBF\xBDx"},
      {"reversed pair", u"\xDC00\xD800", 2, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::UTF16ToUTF8(c.in.data(), c.n), c.want) << c.name;
  EXPECT_EQ(base::UTF16ToUTF8(nullptr, 8), "");
  const std::string mixed = "Fr\xC3\xA9quence \xE2\x82\xAC \xF0\x9F\x8E\xB5";
  const std::u16string wide = base::UTF8ToUTF16(mixed);
  // The field ends exactly with the text, without a terminator inside it, and the sample holds
  // UTF-8 forms of one to four bytes.
  EXPECT_EQ(base::UTF16ToUTF8(wide.data(), wide.size()), mixed) << "round trip";
}

}  // namespace
