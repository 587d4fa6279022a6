// LV2 lets a host save the state on one thread while run() goes on on the audio thread: both at
// once, with the ports moving and capture deciding, must neither race nor give a state that
// does not load.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "tests/lv2/host.hpp"

namespace {

TEST(LV2Threads, SaveWhileRunning) {
  const float defaults[8] = {1, 0, 75, 2, 50, 0.08f, 48, 1};  // capture on
  lv2host::Plugin p(lv2host::kCurrentStereo, 44100);
  ASSERT_TRUE(p.Ok());
  p.ConnectAll(13, 2, 256);
  for (uint32_t c = 0; c < 8; ++c) p.Control(4 + c) = defaults[c];
  p.Activate();
  const LV2_URID stateKey = p.map().Map("https://www.kestrun.com/lv2/quelbrand#state");
  const LV2_URID chunk = p.map().Map(LV2_ATOM__Chunk);

  std::atomic<bool> done{false};
  std::thread audio([&] {
    int64_t t = 0;
    for (int block = 0; block < 1500; ++block) {
      for (int i = 0; i < 256; ++i, ++t) {
        const float x = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 60 * double(t) / 44100));
        p.Audio(0)[size_t(i)] = p.Audio(1)[size_t(i)] = x;
      }
      p.Control(6) = static_cast<float>(20 + block % 100);  // the host moves a port meanwhile
      p.Run(256);
    }
    done.store(true);
  });
  int saves = 0;
  while (!done.load()) {
    lv2host::SavedState s;
    ASSERT_EQ(p.Save(s), LV2_STATE_SUCCESS);
    ASSERT_EQ(s.values[stateKey].first, chunk);
    lv2host::Plugin other(lv2host::kCurrentStereo, 44100);
    ASSERT_EQ(other.Restore(s), LV2_STATE_SUCCESS);
    ++saves;
  }
  audio.join();
  EXPECT_GT(saves, 0);
}

}  // namespace
