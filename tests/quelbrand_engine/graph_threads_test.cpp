#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "tests/quelbrand_engine/engine_fixture.hpp"

namespace {

// The editor reads the graph values while the audio thread republishes them: an accepted
// read is always one whole publication, never a mix of two.
TEST(GraphPublication, ReadsAreNeverTorn) {
  quelbrand::settings a = enginetest::defaults();
  a.highpassType = 1;
  a.attenuation = 10;
  quelbrand::settings b = a;
  b.highpassType = 2;
  b.attenuation = 20;
  auto e = enginetest::makeEngine(48000, a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) e->update(i % 2 == 0 ? b : a, false);
    stop = true;
  });
  long accepted = 0;
  while (!stop.load()) {
    if (auto g = e->readGraph()) {
      ++accepted;
      if (g->type == 1) {
        ASSERT_EQ(g->attenuation, 10);
      } else {
        ASSERT_EQ(g->type, 2);
        ASSERT_EQ(g->attenuation, 20);
        ASSERT_EQ(g->stopband, 10);  // the attenuation in force before the switch
      }
    }
  }
  writer.join();
  EXPECT_GT(accepted, 0);
}

}  // namespace
