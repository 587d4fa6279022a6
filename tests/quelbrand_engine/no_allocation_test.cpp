// The engine's audio-thread work (update and process, capture decisions included) must not
// allocate: every operator new in this binary is counted while a window is open.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "tests/quelbrand_engine/engine_fixture.hpp"

// GCC cannot see that these operators pair with the malloc above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load()) allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

  counting = true;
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
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_GT(target.decisions, 0);

  // The counter itself works.
  counting = true;
  std::vector<int>* canary = new std::vector<int>(3);
  counting = false;
  delete canary;
  EXPECT_EQ(allocations.load(), 2);
}

}  // namespace
