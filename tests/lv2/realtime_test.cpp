// run() through the LV2 entry point takes no heap memory and no lock: this binary replaces
// the C library's allocation and mutex entry points for the whole process, the dlopen'ed
// module included, and counts them while blocks run with every port moving.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "tests/lv2/host.hpp"
#include "tests/support/counting/libc_counter.hpp"

namespace {

TEST(LV2Realtime, RunTakesNoMemoryAndNoLock) {
  constexpr uint32_t kFrames = 4096;
  const float defaults[8] = {1, 0, 75, 2, 50, 0.08f, 48, 0};
  for (const auto& [uri, channels] : {std::pair{lv2host::kCurrentStereo, 2u}, std::pair{lv2host::kCurrentMono, 1u},
                                      std::pair{lv2host::kArchiveStereo, 2u}, std::pair{lv2host::kArchiveMono, 1u}}) {
    SCOPED_TRACE(uri);
    // The host's blocks are at most 1024 frames; a longer run() is cut up inside.
    lv2host::Plugin p(uri, 44100, true, 1024);
    ASSERT_TRUE(p.Ok());
    const uint32_t ports = 2 * channels + 9;
    const uint32_t first = 2 * channels;
    p.ConnectAll(ports, channels, kFrames);
    for (uint32_t c = 0; c < 8; ++c) p.Control(first + c) = defaults[c];
    p.Control(first + 7) = 1;  // capture on: the fundamental is decided (and announced) inside
    p.Activate();
    int64_t t = 0;
    auto fill = [&](uint32_t n) {
      for (uint32_t i = 0; i < n; ++i, ++t) {
        const float x = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 60 * double(t) / 44100));
        for (uint32_t c = 0; c < channels; ++c) p.Audio(c)[i] = x;
      }
    };
    for (int i = 0; i < 4; ++i) {
      fill(512);
      p.Run(512);
    }
    const uint32_t sizes[] = {512, 1, 100, kFrames, 1024, 333};
    testsupport::libc::Start();
    for (int block = 0; block < 240; ++block) {
      const uint32_t n = sizes[block % 6];
      p.Control(first + 1) = static_cast<float>(block / 40 % 3);       // high-pass type: rebuild
      p.Control(first + 2) = static_cast<float>(20 + block % 150);     // frequency: retune
      p.Control(first + 3) = static_cast<float>(1 + block / 16 % 16);  // order
      p.Control(first + 5) = block % 7 == 0 ? NAN : 0.03f + 0.001f * float(block % 200);
      p.Control(first + 6) = block % 11 == 0 ? 1e6f : float(block % 96);  // out of range now and then
      if (block == 150) p.Control(first + 7) = 0;
      if (block > 150) p.Control(first + 4) = 40.0f + float(block % 80);  // the host moves it back
      fill(n);
      p.Run(n);
    }
    testsupport::libc::Stop();
    const testsupport::libc::Counts counted = testsupport::libc::Take();
    EXPECT_EQ(counted.allocations, 0);
    EXPECT_EQ(counted.locks, 0);
  }
}

}  // namespace
