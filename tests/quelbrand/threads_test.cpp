// The processor shared between the audio thread and host threads, as a host uses it: blocks
// with program changes and capture on one thread; parameter writes, state saves and loads,
// graph reads and capture counting on others. Run under the thread sanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "plugins/filter/quelbrand/processor.hpp"
#include "vexkit/framework/process/context.hpp"
#include "vexkit/framework/state/stream.hpp"

namespace {

using namespace quelbrand;

TEST(QuelbrandThreads, BlocksRunWhileHostThreadsEditSaveAndRead) {
  processor p(true);
  p.controls()[kCapture]->SetNormalized(1);
  ASSERT_TRUE(p.Initialize(44100, 256).has_value());
  std::vector<float> in(256), out(256);
  std::vector<vexkit::process::Channel> inViews{in, in}, outViews{out, out};
  vexkit::process::Context ctx(vexkit::process::ContextSizes{.maxBlockSize = 256, .params = p.GetParameters()});
  ctx.Input = inViews;
  ctx.Output = outViews;
  ctx.SetNumSamples(256);

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0}, edits{0};
  std::thread audio([&] {
    int64_t t = 0;
    for (int block = 0; !stop.load(); ++block) {
      for (float& x : in) x = static_cast<float>(0.3 * std::sin(0.0085 * static_cast<double>(t++)));
      if (block % 16 == 0) p.ApplyFactoryProgram(0);
      p.AutomationParameterChanged(kCapture, 1);
      p.ProcessAudio(ctx);
      blocks.fetch_add(1);
    }
  });
  std::thread controller([&] {
    for (int i = 0; !stop.load(); ++i) {
      p.controls()[i % kParameterCount]->SetNormalized((i % 11) / 10.0);
      p.ControllerParameterChanged(kCapture, 1);
      edits.fetch_add(1);
    }
  });

  // Long enough for both other threads to have overlapped with the saves and loads.
  for (int i = 0; i < 300 || blocks.load() < 100 || edits.load() < 100; ++i) {
    vexkit::state::BufferWriter w;
    ASSERT_TRUE(p.SaveCustomState(w).has_value());
    ASSERT_EQ(w.Bytes().size(), 68u);
    vexkit::state::MemoryReader r(w.Bytes());
    ASSERT_TRUE(p.LoadCustomState(r).has_value());
    (void)p.graph();
    (void)p.currentSettings();
  }
  stop.store(true);
  audio.join();
  controller.join();
  EXPECT_GT(p.captureWrites(), 0u);
}

}  // namespace
