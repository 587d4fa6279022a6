// The audio path must not allocate: every list it uses is sized when processing is set up.
// This binary counts every operator new made while a block is being processed.
#include <gtest/gtest.h>

#include "fake_effect.hpp"
#include "fake_host.hpp"
#include "tests/support/counting/new_counter.hpp"
#include "vexkit/plugin/component_impl.hpp"

namespace {

using namespace vexkit;
namespace abi = vexkit::abi;

midi::Event noteOn(int32_t offset) {
  midi::Event e;
  e.Type = midi::EventType::NoteOn;
  e.Offset = offset;
  e.Data1 = 60;
  e.Data2 = 100;
  return e;
}

TEST(AudioPath, ProcessDoesNotAllocate) {
  auto p = std::make_unique<fakeeffect::full>(
      bus::Configuration({bus::Info::Shared(bus::kAudio, bus::kInput, 2, "In", bus::kMain, true),
                          bus::Info::Shared(bus::kAudio, bus::kOutput, 2, "Out", bus::kMain, true)},
                         {bus::Info::Shared(bus::kEvent, bus::kOutput, 16, "Notes", bus::kMain, true)}));
  fakeeffect::full* fx = p.get();
  fx->record = false;
  fx->recordCalls = false;  // the observer is still called, it just keeps nothing
  fx->toSend = {noteOn(1), noteOn(2)};
  fx->automationChanges.reserve(4096);
  fx->appliedPrograms.reserve(64);
  fx->appliedInChunk.reserve(64);
  auto c = plugin::newComponent(std::move(p));
  ASSERT_TRUE(c->createFactoryPrograms());
  ASSERT_TRUE(c->Initialize(nullptr));
  plugin::ProcessSetup s{0, 0, 512, 48000};
  ASSERT_TRUE(c->SetupProcessing(&s));
  ASSERT_TRUE(c->SetActive(true));
  ASSERT_TRUE(c->SetProcessing(true));

  // A busy block: unsorted changes at several offsets, a program change, overflow of nothing,
  // input notes, output notes and a playing transport.
  fakehost::stereoBlock b(512);
  host::ParameterChanges ch({host::ParamValueQueue(0, {{300, 0.1}, {400, 0.2}}),
                             host::ParamValueQueue(1, {{0, 0.5}, {100, 0.7}}), host::ParamValueQueue(8, {{200, 1.0}})});
  host::EventList in;
  in.Add(host::NoteOn(5, 0, 60, 0.5f));
  in.Add(host::NoteOff(350, 0, 60, 0.5f));
  host::EventList out(1024);
  abi::ProcessContext pc{};
  pc.state = abi::kPlaying | abi::kTempoValid | abi::kProjectTimeMusicValid;
  pc.tempo = 100;
  b.data.inputParameterChanges = ch.Interface();
  b.data.inputEvents = in.Interface();
  b.data.outputEvents = out.Interface();
  b.data.processContext = &pc;

  testsupport::newops::Start();
  for (int i = 0; i < 20; ++i) {
    if (i == 10) {
      testsupport::newops::Stop();
      ASSERT_TRUE(c->SetParamNormalized(8, 0.5));  // pending: applied by the next block
      testsupport::newops::Start();
    }
    ASSERT_TRUE(c->Process(&b.data));
  }
  testsupport::newops::Stop();
  EXPECT_EQ(testsupport::newops::Take(), 0);
  EXPECT_EQ(fx->blocks.load(), 20u * 5);
  EXPECT_FALSE(out.Events().empty());
  EXPECT_FALSE(fx->appliedPrograms.empty());
}

}  // namespace
