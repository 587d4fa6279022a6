// The Studio engine's audio-thread calls (settings, process in both precisions, report, reset)
// must not allocate, whatever they decide on the way (acquisition, lock, Learn, the coarse
// search): every operator new in this binary is counted while a window is open.
#include <gtest/gtest.h>

#include <vector>

#include "tests/studio_support/signals.hpp"
#include "tests/support/counting/new_counter.hpp"

namespace {

using namespace studiotest;

TEST(StudioAudioPath, DoesNotAllocate) {
  const double rate = 48000;
  const int block = 480;
  std::vector<double> x(static_cast<size_t>(10 * rate), 0.0);
  AddTones(x, rate, {{125, 0.1, 0}, {1000, 0.1, 1}});
  const Hum hum = MakeHum(50.1, 50.1, 1, 16, 0.01, 1);
  const auto h = hum.Render(rate, static_cast<long>(x.size()));
  for (size_t n = 0; n < x.size(); ++n) x[n] += h[n];
  const std::vector<float> xf(x.begin(), x.end());
  std::vector<float> out0(block), out1(block);
  std::vector<double> in0d(block), in1d(block), out0d(block), out1d(block);
  for (const bool linked : {true, false}) {
    auto created = studio::Engine::New(rate, block, 2);
    ASSERT_TRUE(created.has_value());
    auto& e = *created;
    studio::Settings learn;
    learn.track = studio::TrackMode::kLearn;
    learn.linked = linked;
    learn.rumble = studio::RumbleSlope::k48;
    studio::Settings follow = learn;
    follow.track = studio::TrackMode::kFollow;
    follow.search = studio::SearchRange::kWide;
    testsupport::newops::Start();
    int learnedCount = 0;
    for (size_t at = 0; at + block <= xf.size(); at += block) {
      const bool first = at < xf.size() * 6 / 10;
      e->SetSettings(first ? learn : follow);
      if (at % (4 * block) == 0) {
        for (int i = 0; i < block; ++i) in0d[i] = in1d[i] = xf[at + i];
        const double* ins[2] = {in0d.data(), in1d.data()};
        double* outs[2] = {out0d.data(), out1d.data()};
        e->Process(ins, outs, block);
      } else {
        const float* ins[2] = {xf.data() + at, xf.data() + at};
        float* outs[2] = {out0.data(), out1.data()};
        e->Process(ins, outs, block);
      }
      (void)e->Report();
      if (e->TakeLearnedFundamental()) ++learnedCount;
    }
    e->Reset();
    testsupport::newops::Stop();
    EXPECT_EQ(testsupport::newops::Take(), 0) << (linked ? "linked" : "per channel");
    EXPECT_EQ(learnedCount, 1);  // the path through a lock was really taken
  }
}

}  // namespace
