/*
 * Checks that base::Sprintf formats as Go's fmt does rather than as C's printf, verb by verb, and
 * that Errorf builds on the same verbs. Expected texts are compared in full, so a change in
 * padding, exponent form or rounding fails here. One test switches the locale and formats inside
 * that scope.
 */
#include "base/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/comma_locale.hpp"

namespace {

using base::Sprintf;

// Without a precision the result has the fewest digits that read back as the same value. The table
// fixes where the exponent form starts: 100000 and 0.0001 stay plain, 1000000 and 0.00001 do not.
// C's %g would cut 1234567 to six digits, 1.23457e+06.
TEST(Sprintf, ShortestFloatLikeGo) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {100000, "100000"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.029999999329447746, "0.029999999329447746"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sprintf("%v", c.v), c.want) << c.want;
    EXPECT_EQ(Sprintf("%g", c.v), c.want) << c.want;
  }
  EXPECT_EQ(Sprintf("%v", 0.1f), "0.1");  // float32 keeps its own shortest form
  // Widened to double, the value needs 17 digits to be told from its neighbours.
  EXPECT_EQ(Sprintf("%v", static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(Sprintf, FixedPrecision) {
  EXPECT_EQ(Sprintf("%.2f", 75.0), "75.00");
  EXPECT_EQ(Sprintf("%.0f", 0.5), "0");  // round half to even, as Go
  EXPECT_EQ(Sprintf("%.0f", 1.5), "2");
  EXPECT_EQ(Sprintf("%f", 44100.0), "44100.000000");
  EXPECT_EQ(Sprintf("%f", std::nan("")), "NaN");
  EXPECT_EQ(Sprintf("%.2f", -std::numeric_limits<double>::infinity()), "-Inf");
  // 309 digits before the point, the point and two decimals make 312.
  EXPECT_EQ(Sprintf("%.2f", 1.7976931348623157e308).size(), 312u);  // every digit of the largest double
  EXPECT_EQ(Sprintf("%.3e", 123456.0), "1.235e+05");
  EXPECT_EQ(Sprintf("%.3E", 0.000123456), "1.235E-04");
  // Four significant digits give 0.08000, and %g drops the trailing zeros.
  EXPECT_EQ(Sprintf("%.4g", 0.07999999821186066), "0.08");
  EXPECT_EQ(Sprintf("%.3G", 1e-7), "1E-07");
  // 2.25 is exact in binary, so the tie goes to the even 2.2; the double nearest 2.35 lies just
  // above it and gives 2.4. The space flag holds the place of a plus sign.
  EXPECT_EQ(Sprintf("%+.1f|% .1f", 2.25, 2.35), "+2.2| 2.4");
}

// Parameter texts go to hosts that may have switched the process to a language with a
// decimal comma; the texts and their parsing stay with the point.
TEST(Sprintf, FloatsIgnoreTheProcessLocale) {
  // Declared outside the block so that the comparisons run after the locale object is gone.
  std::string fixed, exp, general;
  {
    testsupport::commaLocale comma;
    if (comma.name() == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    fixed = Sprintf("%.2f", 0.08);
    exp = Sprintf("%.1e", 1500.0);
    general = Sprintf("%.3g", 2.5);
  }
  EXPECT_EQ(fixed, "0.08");
  EXPECT_EQ(exp, "1.5e+03");
  EXPECT_EQ(general, "2.5");
}

TEST(Sprintf, IntegersAndWidths) {
  EXPECT_EQ(Sprintf("register class %d: plugin is nil", 3), "register class 3: plugin is nil");
  EXPECT_EQ(Sprintf("0x%08X", static_cast<uint32_t>(1)), "0x00000001");
  EXPECT_EQ(Sprintf("0x%08X", static_cast<uint32_t>(static_cast<int32_t>(-1))), "0xFFFFFFFF");
  EXPECT_EQ(Sprintf("%x", 255), "ff");
  // The width counts the sign, and zeros go between sign and digits: -42 in five places is -0042.
  EXPECT_EQ(Sprintf("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042");
  EXPECT_EQ(Sprintf("%v %v", int64_t{-7}, uint64_t{18446744073709551615ull}), "-7 18446744073709551615");
  EXPECT_EQ(Sprintf("%t %v", true, false), "true false");
  EXPECT_EQ(Sprintf("100%%"), "100%");
}

TEST(Sprintf, QuotedText) {
  EXPECT_EQ(Sprintf("%q", "Highpass Active"), "\"Highpass Active\"");
  EXPECT_EQ(Sprintf("%q", "a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\"");
  EXPECT_EQ(Sprintf("%q", std::string("\x01\x7f")), "\"\\x01\\x7f\"");
  EXPECT_EQ(Sprintf("%q", "caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  // A byte that is not valid UTF-8 is escaped, while the valid two-byte character above passes
  // unchanged.
  EXPECT_EQ(Sprintf("%q", std::string("\xff")), "\"\\xff\"");
  EXPECT_EQ(Sprintf("%s|%.3s", std::string("abc"), "abcdef"), "abc|abc");
}

TEST(Sprintf, MissingAndExtraArguments) {
  EXPECT_EQ(Sprintf("%d and %d", 1), "1 and %!d(MISSING)");
  // Go would print the argument's type as well, int=1; here the value stands alone.
  EXPECT_EQ(Sprintf("x", 1), "x%!(EXTRA 1)");
}

TEST(Errorf, WrapsEveryPercentW) {
  const base::Error a = base::Error::New("a");
  const base::Error b = base::Error::New("b");
  base::Error both = base::Errorf("%w / %w", a, b);
  EXPECT_EQ(both.Message(), "a / b");
  EXPECT_TRUE(both.Is(a));
  EXPECT_TRUE(both.Is(b));
  // An empty error prints as <nil>, although its Message() is the empty string.
  EXPECT_EQ(Sprintf("%v", base::Error{}), "<nil>");
}

}  // namespace
