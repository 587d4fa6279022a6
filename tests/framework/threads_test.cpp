// The framework's cross-thread hand-overs, with a real audio thread. Run under TSan and ASan: a
// context freed under a running block, or a program applied from two threads, shows up there.
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_effect.hpp"
#include "fake_host.hpp"
#include "vexkit/plugin/component_impl.hpp"

namespace {

using namespace vexkit;
namespace abi = vexkit::abi;
using fakeeffect::full;

struct running {
  full* fx = nullptr;
  std::unique_ptr<plugin::componentImpl> c;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> hostBlocks{0};  // process calls returned
  std::thread audio;

  running() {
    auto p = std::make_unique<full>();
    fx = p.get();
    fx->record = false;
    fx->recordCalls = false;
    c = plugin::newComponent(std::move(p));
    EXPECT_TRUE(c->createFactoryPrograms());
    EXPECT_TRUE(c->Initialize(nullptr));
    plugin::ProcessSetup s{0, 0, 256, 48000};
    EXPECT_TRUE(c->SetupProcessing(&s));
    EXPECT_TRUE(c->SetActive(true));
    EXPECT_TRUE(c->SetProcessing(true));
  }

  // The audio thread: 64-sample blocks with one automation point each.
  void startAudio() {
    audio = std::thread([this] {
      fakehost::stereoBlock b(64);
      host::ParameterChanges ch({host::ParamValueQueue(1, {{10, 0.25}})});
      b.data.inputParameterChanges = ch.Interface();
      while (!stop.load()) {
        EXPECT_TRUE(c->Process(&b.data));
        ++hostBlocks;
      }
    });
  }

  // Whole host blocks, each begun and finished after the call: the automation point splits
  // every block into two effect calls, so the effect's own count would run ahead.
  void waitBlocks(uint64_t n) {
    const uint64_t target = hostBlocks.load() + n + 1;
    while (hostBlocks.load() < target) std::this_thread::yield();
  }

  ~running() {
    stop.store(true);
    if (audio.joinable()) audio.join();
  }
};

TEST(Threads, ContextReplacedUnderRunningBlocks) {
  running r;
  r.startAudio();
  r.waitBlocks(10);
  for (int i = 0; i < 200; ++i) {
    plugin::ProcessSetup s{0, 0, 64 + 16 * (i % 8), 44100.0 + i};
    ASSERT_TRUE(r.c->SetupProcessing(&s));
    ASSERT_TRUE(r.c->SetParamNormalized(0, (i % 10) / 10.0));
    if (i % 50 == 0) r.waitBlocks(1);
  }
  r.waitBlocks(10);
  r.stop.store(true);
  r.audio.join();
  ASSERT_TRUE(r.c->SetProcessing(false));
  // With the audio thread out of Process, the stop was a safe point for every retired context.
  EXPECT_EQ(r.c->retiredContexts(), 0u);
  EXPECT_GT(r.fx->automationChanges.size(), 0u);
}

TEST(Threads, ProgramsAreAppliedOnOneThreadAtATime) {
  running r;
  r.startAudio();
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(r.c->SetParamNormalized(8, (i % 3) * 0.5));
    if (i % 30 == 0) r.waitBlocks(1);
  }
  r.waitBlocks(2);  // whatever was pending has been applied
  r.stop.store(true);
  r.audio.join();
  EXPECT_FALSE(r.fx->overlapped.load());
  EXPECT_GT(r.fx->applyCount.load(), 0);
  EXPECT_FALSE(r.c->programs()->pending());
}

TEST(Threads, ParameterValuesAreNeverTorn) {
  auto p = param::Builder::New(1, "Value").Range(0, 1).Build();
  const double a = 0.1234567890123, b = 0.9876543210987;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) p->SetNormalized(i % 2 ? a : b);
  });
  std::set<double> seen;
  for (int i = 0; i < 100000; ++i) seen.insert(p->GetNormalized());
  stop.store(true);
  writer.join();
  for (double v : seen) EXPECT_TRUE(v == a || v == b || v == 0) << v;
}

}  // namespace
