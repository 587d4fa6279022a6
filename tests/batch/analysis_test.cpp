// The tool's meters: levels at exact frequencies, the hum finder, spectra and responses.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tools/quelbrand-batch/analysis.hpp"
#include "tools/quelbrand-batch/signal.hpp"

namespace quelbrand_batch {
namespace {

// Amplitude 1 is 0 dB, 0.5 about -6 dB and 0.001 is -60 dB.
double Db(double amplitude) { return 20 * std::log10(amplitude); }

// Feeds the meter in chunks, the last one shorter if need be, so a reading that depended on where
// calls end would show. At 48 kHz, 12.5 seconds make 600 chunks spread over three whole segments
// of four seconds and half a second more.
std::vector<double> Levels(const std::vector<Sine>& sines, std::vector<double> at, double rate, double seconds,
                           int64_t segment, int64_t chunk = 1000) {
  const Block b = Sines(sines, rate, 1, static_cast<int64_t>(seconds * rate));
  ToneMeter m(std::move(at), rate, segment);
  for (int64_t i = 0; i < b.frames; i += chunk) m.Add(b.data[0].data() + i, std::min(chunk, b.frames - i));
  return m.LevelsDb();
}

TEST(ToneMeter, ReadsTheAmplitudeOfEachToneAndIgnoresItsNeighbours) {
  struct Case {
    const char* name;
    double rate, seconds;
    int64_t segment;
  };
  const Case cases[] = {
      {"several segments at 48 kHz", 48000, 12.5, 4 * 48000},
      {"one short signal measured whole", 44100, 1.3, 4 * 44100},
      {"96 kHz", 96000, 9, 4 * 96000},
  };
  // A strong tone 3 Hz from a weak one, a tone between them and nothing at 75 Hz.
  const std::vector<Sine> sines = {{50, 0.5}, {53, 0.001, 1.0}, {150, 0.02, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto db = Levels(sines, {50, 53, 150, 75}, c.rate, c.seconds, c.segment);
    EXPECT_NEAR(db[0], Db(0.5), 0.1);
    // 3 Hz apart is resolved only with segments of several seconds.
    if (c.seconds > 2) {
      // The weak tone lies 54 dB under its neighbour. In 1.3 seconds the two drift apart by only
      // about four cycles, too few to separate them at that distance.
      EXPECT_NEAR(db[1], Db(0.001), 0.3);
    }
    EXPECT_NEAR(db[2], Db(0.02), 0.1);
    EXPECT_LT(db[3], -90);
  }
}

TEST(ToneMeter, KeepsStreamsMeasuredSideBySideApart) {
  const double rate = 44100;
  const int64_t n = 9 * 44100;
  // Streams with different levels, and more frequencies than the fast path takes.
  for (const std::vector<double>& at : {std::vector<double>{50, 100, 150}, std::vector<double>(12, 50.0)}) {
    // Four signals go through one meter at once. The weakest, 0.003, runs beside 0.3, so a leak of
    // one percent could double its reading.
    std::vector<Block> blocks;
    for (double a : {0.1, 0.01, 0.3, 0.003}) blocks.push_back(Sines({{50, a}, {100, a / 2}, {150, a / 4}}, rate, 1, n));
    ToneMeter meter(at, rate, 4 * 44100, 4);
    for (int64_t i = 0; i < n; i += 4410) {
      // The meter takes one pointer per stream, each moved on by the frames already fed; n is 90
      // blocks of 4410.
      const float* x[4];
      for (int s = 0; s < 4; ++s) x[s] = blocks[static_cast<size_t>(s)].data[0].data() + i;
      meter.Add(x, std::min<int64_t>(4410, n - i));
    }
    // Same order of amplitudes as when the streams were built. s has already moved on when the
    // message is made, hence s - 1.
    int s = 0;
    for (double a : {0.1, 0.01, 0.3, 0.003}) {
      const auto db = meter.LevelsDb(s++);
      EXPECT_NEAR(db[0], Db(a), 0.05) << "stream " << s - 1;
      // The list of twelve equal frequencies has no second or third harmonic to compare.
      if (at.size() == 3) {
        EXPECT_NEAR(db[1], Db(a / 2), 0.05);
        EXPECT_NEAR(db[2], Db(a / 4), 0.05);
      }
    }
  }
}

TEST(ToneMeter, SilenceAndEmptyInputReadFarBelowAnySignal) {
  // With no samples at all the level must still be a number: NaN would fail the comparison.
  ToneMeter empty({50}, 48000, 1000);
  EXPECT_LT(empty.LevelsDb()[0], -250);
  const auto db = Levels({{50, 0}}, {50}, 48000, 2, 48000);
  EXPECT_LT(db[0], -250);
}

TEST(StrongestFrequency, FindsTheHumUnderProgrammeContent) {
  // The demonstration recording: a melody and bass line over 50 Hz hum.
  EXPECT_NEAR(StrongestFrequency(DemoRecording(44100, 6).data[0], 44100, 45, 65), 50, 0.01);
  for (double hum : {59.7, 46.25}) {
    SCOPED_TRACE(hum);
    // The 440 Hz tone is 15 times stronger than the hum but outside the searched 45 to 65 Hz; the
    // one at 64.5 Hz is inside, near the edge, at a quarter of the hum's amplitude.
    const Block b = Sines({{hum, 0.02}, {440, 0.3}, {64.5, 0.005}, {hum * 3, 0.01}}, 48000, 1, 6 * 48000);
    EXPECT_NEAR(StrongestFrequency(b.data[0], 48000, 45, 65), hum, 0.01);
  }
  // No samples give 0, not a frequency from the range.
  EXPECT_EQ(StrongestFrequency({}, 44100, 45, 65), 0);
}

TEST(SpectrumMeter, PeaksAtTheToneWithItsLevelAndSpreadsFramesOverLongSignals) {
  const double rate = 48000;
  const int size = 8192;
  // 100 × 48000 / 8192 = 585.9375 Hz. Between two bins the peak would be spread over both and read
  // too low.
  const double f = 100 * rate / size;  // on a bin
  const Block b = Sines({{f, 0.25}}, rate, 1, static_cast<int64_t>(30 * rate));
  SpectrumMeter m(size, rate, b.frames, 20);
  m.Add(b.data[0].data(), b.frames);
  const auto db = m.LevelsDb();
  EXPECT_NEAR(db[100], Db(0.25), 0.05);
  EXPECT_LT(db[130], -100);
  EXPECT_DOUBLE_EQ(m.BinHz(), rate / size);
}

TEST(ResponseDb, MeasuresAKnownFilterFromItsImpulseResponse) {
  // h = (1, 1): |H| = 2 |cos(pi f / rate)|.
  const double rate = 48000;
  // At 0 Hz the gain is 2, about 6.02 dB; at 12000 Hz it is 1.414, about 3.01 dB. At 24000 Hz it
  // would be zero, which has no finite level to compare.
  const std::vector<float> h = {1.0f, 1.0f};
  const std::vector<double> freqs = {0, 6000, 12000, 20000};
  const auto db = ResponseDb(h, rate, freqs);
  for (size_t i = 0; i < freqs.size(); ++i)
    EXPECT_NEAR(db[i], Db(2 * std::abs(std::cos(std::numbers::pi * freqs[i] / rate))), 1e-6) << freqs[i];
}

}  // namespace
}  // namespace quelbrand_batch
