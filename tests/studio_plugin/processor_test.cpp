// The Studio processor on its own: how the class describes itself, and what a failed set-up
// tells the host's log.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "plugins/filter/studio/plugin/processor.hpp"

namespace {

TEST(StudioProcessor, DescribesItselfAsARestorationEffect) {
  const vexkit::plugin::Info info = studio::StudioPlugin().GetInfo();
  EXPECT_EQ(info.Name, "Quelbrand Studio");
  EXPECT_EQ(info.Vendor, "Kestrun");
  EXPECT_EQ(info.Category, "Fx|Restoration");
  EXPECT_EQ(info.ID, studio::kClassID);
}

TEST(StudioProcessor, SetUpOutsideTheRatesFailsNamingTheRate) {
  // 7999 and 384001 each miss the accepted range by 1 Hz; shown is the rate as the message must
  // spell it, in plain digits with any sign.
  const struct {
    double rate;
    const char* shown;
  } cases[] = {{7999, "7999"}, {384001, "384001"}, {0, "0"}, {-48000, "-48000"}};
  for (const auto& c : cases) {
    studio::StudioProcessor p;
    // A good set-up comes first, so the refusal below is tested on a processor that is already
    // initialized.
    ASSERT_TRUE(p.Initialize(48000, 512).has_value());
    const base::Status st = p.Initialize(c.rate, 512);
    ASSERT_FALSE(st.has_value()) << c.rate;
    const std::string message = st.error().Message();
    EXPECT_NE(message.find("Quelbrand Studio"), std::string::npos) << message;
    EXPECT_NE(message.find(c.shown), std::string::npos) << message;
  }
  studio::StudioProcessor p;
  // NaN compares false with every number, so a check of the form rate < low || rate > high would
  // let it through.
  EXPECT_FALSE(p.Initialize(std::numeric_limits<double>::quiet_NaN(), 512).has_value());
  // Both limits are themselves accepted, and the same processor must still take a valid rate after
  // a refused one.
  EXPECT_TRUE(p.Initialize(8000, 512).has_value());
  EXPECT_TRUE(p.Initialize(384000, 512).has_value());
}

}  // namespace
