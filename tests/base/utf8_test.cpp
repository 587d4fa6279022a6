/*
 * Checks the strict UTF-8 decoder and its counterpart AppendRune: what one writes the other must
 * read back, and what UTF-8 cannot carry becomes U+FFFD.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecodeRune, AcceptsStrictFormsAndRejectsTheRestOneByteAtATime) {
  // A rejected sequence has width 1 whatever its lead byte promised, so a caller that advances by
  // width looks at the next byte afresh. A real U+FFFD in the text gives the same rune with width
  // 3, so only valid tells the two apart.
  struct Case {
    const char* name;
    std::string in;
    char32_t rune;
    std::size_t width;
    bool valid;
  } cases[] = {
      {"ascii", "A", U'A', 1, true},
      {"two bytes", "\xC3\xA9!", U'\u00E9', 2, true},
      {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3, true},
      {"four bytes", "\xF0\x9F\x8E\xB5", U'\U0001F3B5', 4, true},
      {"highest", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"encoded replacement is valid", "\xEF\xBF\xBD", 0xFFFD, 3, true},
      {"stray continuation", "\x80", 0xFFFD, 1, false},
      {"overlong two", "\xC0\xAF", 0xFFFD, 1, false},
      {"overlong three", "\xE0\x80\xAF", 0xFFFD, 1, false},
      {"overlong four", "\xF0\x80\x80\xAF", 0xFFFD, 1, false},
      {"surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 0xFFFD, 1, false},
      {"cut off", "\xE2\x82", 0xFFFD, 1, false},
      {"bad continuation", "\xE2\x28\xA1", 0xFFFD, 1, false},
  };
  for (const Case& c : cases) {
    const base::DecodedRune got = base::DecodeRune(c.in);
    EXPECT_EQ(got.rune, c.rune) << c.name;
    EXPECT_EQ(got.width, c.width) << c.name;
    EXPECT_EQ(got.valid, c.valid) << c.name;
  }
}

TEST(AppendRune, RoundTripsEveryLengthAndReplacesWhatUTF8CannotCarry) {
  // The values sit at the edges of the encoded lengths: U+007F is the last with one byte, U+0080
  // the first with two, U+0800 the first with three, U+10000 the first with four.
  for (char32_t rune : {U'\0', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string text;
    base::AppendRune(text, rune);
    const base::DecodedRune back = base::DecodeRune(text);
    EXPECT_TRUE(back.valid) << static_cast<unsigned>(rune);
    EXPECT_EQ(back.rune, rune);
    EXPECT_EQ(back.width, text.size());
  }
  // Both ends of the surrogate range and the first value past U+10FFFF.
  for (char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string text;
    base::AppendRune(text, bad);
    EXPECT_EQ(text, "\xEF\xBF\xBD") << static_cast<unsigned>(bad);
  }
}

}  // namespace
