/*
 * Checks that base::ParseNumber gives a value only when the whole text is one finite number,
 * hexadecimal included.
 */
#include "base/number.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ParseNumber, TakesTheWholeTextAsAFiniteNumberOrNothing) {
  // 1e999 and 1e-400 lie outside double's range and are refused, not turned into infinity or zero.
  // The last text is split because "\02" would be one octal escape.
  const struct {
    std::string text;
    std::optional<double> want;
  } cases[] = {
      {"48000", 48000},
      {"-2.5", -2.5},
      {"1e3", 1000},
      {"0x10", 16},
      {"", std::nullopt},
      {"2x", std::nullopt},
      {"1.5 ", std::nullopt},
      {"x1", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
      {"1e-400", std::nullopt},
      {std::string("1\0"
                   "2",
                   3),
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base::ParseNumber(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
