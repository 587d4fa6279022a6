// The engine's audio-thread work (update and process, capture decisions included) must not
// allocate: every operator new in this binary is counted while a window is open.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "tests/quelbrand_engine/engine_fixture.hpp"
#include "tests/support/counting/new_counter.hpp"

namespace {

struct quietTarget final : quelbrand::captureTarget {
  int decisions = 0;
  void fundamentalCaptured(double) noexcept override { ++decisions; }
};

TEST(AudioPath, UpdateAndProcessDoNotAllocate) {
  quelbrand::settings s = enginetest::defaults();
  auto e = enginetest::makeEngine(44100, s);
  std::vector<float> in0(4096), in1(4096), out0(4096), out1(4096);
  for (size_t i = 0; i < in0.size(); ++i) {
    in0[i] = static_cast<float>((i * 37 % 101) / 101.0 - 0.5);
    in1[i] = 3e4f * in0[i];  // trips the Butterworth guard now and then
  }
  const float* ins[2] = {in0.data(), in1.data()};
  float* outs[2] = {out0.data(), out1.data()};
  quietTarget target;

  testsupport::newops::Start();
  for (int round = 0; round < 24; ++round) {
    quelbrand::settings next = s;
    next.highpassType = round % 3;
    next.highpassOrder = 1 + round % 16;
    next.highpassFrequency = 20 + round;
    next.fundamental = 45 + round;
    next.attenuation = 2.0 * round;
    next.capture = round % 4 != 3;
    e->update(next, false);
    for (int block = 0; block < 3; ++block) e->process(ins, outs, 2, 4096, &target);
    e->process(ins, outs, 1, 100, &target);
  }
  testsupport::newops::Stop();
  EXPECT_EQ(testsupport::newops::Take(), 0);
  EXPECT_GT(target.decisions, 0);

  // The counter itself works.
  testsupport::newops::Start();
  std::vector<int>* canary = new std::vector<int>(3);
  testsupport::newops::Stop();
  delete canary;
  EXPECT_EQ(testsupport::newops::Take(), 2);
}

}  // namespace
