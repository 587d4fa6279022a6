/*
 * Ties the curve from responseAt to what the engine does to sound. One test runs an impulse
 * through a real engine and compares the measured level with the curve, frequency by frequency.
 * The others query curves alone, for the floor at 0 Hz, for capture having no effect, and for
 * which parts depend on the tuning rate and stopband depth.
 */
#include "plugins/filter/quelbrand/response.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "tests/dsp/measure.hpp"
#include "tests/quelbrand_engine/engine_fixture.hpp"

namespace {

using enginetest::defaults;
using quelbrand::filterResponse;
using quelbrand::responseAt;
using quelbrand::settings;

// Pins bandwidth and attenuation, so the expected notch depth of -24 dB below follows from here
// and not from the defaults.
settings shaped(bool active, int type, int order, double freq) {
  settings s = defaults();
  s.highpassActive = active;
  s.highpassType = type;
  s.highpassOrder = order;
  s.highpassFrequency = freq;
  s.bandwidth = 0.3;
  s.attenuation = 24;
  return s;
}

// The graph's curve must be what the audio path does: measure the engine's impulse
// response and compare it with responseAt.
TEST(ResponseAt, AgreesWithTheEngineOutput) {
  const settings cases[] = {shaped(false, 0, 2, 75), shaped(true, 0, 2, 75), shaped(true, 0, 5, 120),
                            shaped(true, 1, 4, 100), shaped(true, 1, 3, 30), shaped(true, 2, 6, 80),
                            shaped(true, 2, 9, 150)};
  const double rate = 44100;
  for (const settings& s : cases) {
    SCOPED_TRACE(testing::Message() << "type " << s.highpassType << " order " << s.highpassOrder << " active "
                                    << s.highpassActive);
    auto e = enginetest::makeEngine(rate, s);
    // 262144 samples, about 5.9 s at 44100 Hz, leave narrow notches time to ring out before the
    // response is measured.
    const long length = 1 << 18;
    std::vector<double> h(static_cast<size_t>(length));
    enginetest::runStereo(
        *e, length, 4096, [](long n, int) { return n == 0 ? 1.0f : 0.0f; },
        [&](long n, int c, float y) {
          if (c == 0) h[static_cast<size_t>(n)] = y;
        });
    // Stopband depth and tuning rate come from the engine itself, so both sides describe the same
    // highpass.
    const auto curve = responseAt(s, filterResponse{e->stopband(), e->highpassRate(), s.highpassType});
    for (double f : {10.0, 20.0, 50.0, 75.0, 100.0, 150.0, 175.0, 200.0, 333.0, 1000.0, 5000.0}) {
      const double want = curve(f);
      if (want < -70) continue;
      // The tolerance grows with depth: at -24 dB it is 0.02 + 0.024 = 0.044 dB.
      EXPECT_NEAR(measure::levelDB(h, f, rate), want, 0.02 + 1e-3 * std::fabs(want)) << f << " Hz";
    }
  }
}

TEST(ResponseAt, FloorsAtMinus300AndIgnoresCapture) {
  settings s = shaped(true, 0, 16, 200);
  const auto curve = responseAt(s, filterResponse{});
  // A highpass passes nothing at 0 Hz, where the level in dB would be minus infinity without the
  // floor.
  EXPECT_EQ(curve(0), -300);
  settings withCapture = s;
  withCapture.capture = true;
  EXPECT_EQ(responseAt(withCapture, filterResponse{})(1000), curve(1000));
}

TEST(ResponseAt, UsesTheTuningRateForTheHighpassOnly) {
  settings s = shaped(true, 2, 4, 100);
  const auto at44 = responseAt(s, filterResponse{48, 44100, 2});
  const auto at96 = responseAt(s, filterResponse{48, 96000, 2});
  const auto deeper = responseAt(s, filterResponse{80, 44100, 2});
  EXPECT_NE(at44(100), at96(100));
  for (double f : {2.0, 5.0, 10.0}) {
    EXPECT_LE(at44(f), -48 + 0.01) << f;
    EXPECT_LE(deeper(f), -80 + 0.01) << f;
  }
  // The notches stay at their nominal frequencies.
  settings flat = shaped(false, 0, 2, 75);
  // With the highpass off the rate has nothing to act on, so the values must match exactly.
  EXPECT_EQ(responseAt(flat, filterResponse{48, 44100, 0})(50), responseAt(flat, filterResponse{48, 96000, 0})(50));
  EXPECT_NEAR(responseAt(flat, filterResponse{})(50), -24, 0.2);  // neighbours add a little
}

}  // namespace
