#include <gtest/gtest.h>

#include "tests/studio_support/signals.hpp"

namespace {

TEST(StudioEngine, RefusesRatesOutsideItsRange) {
  for (double rate : {7999.0, 384001.0, 0.0}) {
    auto e = studio::Engine::Create(rate, 512, 2);
    ASSERT_FALSE(e.has_value());
    EXPECT_NE(e.error().Message().find("rate"), std::string::npos) << e.error().Message();
  }
  EXPECT_TRUE(studio::Engine::Create(8000, 512, 1).has_value());
  EXPECT_TRUE(studio::Engine::Create(384000, 512, 2).has_value());
}

}  // namespace
