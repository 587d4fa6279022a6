#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fake_host.hpp"
#include "rig.hpp"
#include "vexkit/plugin/component_impl.hpp"

namespace {

using namespace vexkit;
namespace abi = vexkit::abi;
using fakeeffect::full;
using plugin::componentImpl;

std::vector<int32_t> chunkSizes(const full& fx) {
  std::vector<int32_t> sizes;
  for (const auto& c : fx.chunks) sizes.push_back(c.numSamples);
  return sizes;
}

TEST(Process, RejectsWhatItCannotProcess) {
  rig r;
  EXPECT_EQ(r.c->Process(nullptr).error().Message(), "process: nil process data");
  fakehost::stereoBlock b(64);
  b.data.symbolicSampleSize = 1;
  EXPECT_EQ(r.c->Process(&b.data).error().Message(), "process: host requested an unsupported sample size");
  EXPECT_TRUE(r.fx->chunks.empty());
}

TEST(Process, DoesNothingWhileNotProcessing) {
  rig r;
  ASSERT_TRUE(r.c->SetProcessing(false));
  r.fx->clearOutput = true;
  fakehost::stereoBlock b(64);
  ASSERT_TRUE(r.c->Process(&b.data));
  EXPECT_TRUE(r.fx->chunks.empty());
  EXPECT_EQ(b.out[0][10], -7.0f);
}

TEST(Process, WholeBlockWithoutChangesMapsHostChannels) {
  rig r;
  r.fx->clearOutput = true;
  fakehost::stereoBlock b(256);
  ASSERT_TRUE(r.c->Process(&b.data));
  ASSERT_EQ(r.fx->chunks.size(), 1u);
  const auto& c = r.fx->chunks[0];
  EXPECT_EQ(c.numSamples, 256);
  ASSERT_EQ(c.input.size(), 2u);
  EXPECT_EQ(c.input[0], b.in[0].data());  // views, not copies
  EXPECT_EQ(c.input[1], b.in[1].data());
  EXPECT_EQ(c.inputLengths[0], 256u);
  ASSERT_EQ(c.output.size(), 2u);
  EXPECT_EQ(c.output[1], b.out[1].data());
  EXPECT_EQ(b.out[1][255], 0.0f);  // the effect wrote through the view
  EXPECT_EQ(c.sampleRate, 48000);
}

TEST(Process, SplitsAtChangeOffsets) {
  rig r;
  fakehost::stereoBlock b(512);
  // Queue order is arrival order: both offset-100 changes of parameter 0 apply in that order.
  host::ParameterChanges ch({host::ParamValueQueue(0, {{0, 0.1}, {100, 0.2}, {300, 0.4}}),
                             host::ParamValueQueue(1, {{100, 0.3}}), host::ParamValueQueue(0, {{100, 0.25}})});
  b.data.inputParameterChanges = ch.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  EXPECT_EQ(chunkSizes(*r.fx), (std::vector<int32_t>{100, 200, 212}));
  const auto& chunks = r.fx->chunks;
  EXPECT_EQ(chunks[0].values[0], 0.1);  // applied before the first sample
  EXPECT_EQ(chunks[1].values[0], 0.25);
  EXPECT_EQ(chunks[1].values[1], 0.3);
  EXPECT_EQ(chunks[2].values[0], 0.4);
  EXPECT_EQ(chunks[1].input[0], b.in[0].data() + 100);
  EXPECT_EQ(chunks[2].output[1], b.out[1].data() + 300);
  EXPECT_EQ(chunks[2].inputLengths[0], 212u);
  using change = std::pair<uint32_t, double>;
  EXPECT_EQ(r.fx->automationChanges, (std::vector<change>{{0, 0.1}, {0, 0.2}, {1, 0.3}, {0, 0.25}, {0, 0.4}}));
  // The host's lists are views again after the block.
  EXPECT_EQ(r.fx->lastContext->Input.size(), 2u);
  EXPECT_EQ(r.fx->lastContext->NumSamples(), 512);
}

TEST(Process, BlockAfterAFaultInAChunkSeesItsOwnBusViews) {
  rig r;
  {
    fakehost::stereoBlock first(64);
    host::ParameterChanges ch({host::ParamValueQueue(0, {{32, 0.5}})});
    first.data.inputParameterChanges = ch.Interface();
    r.fx->throwAtChunk = 2;  // the second chunk fails; the core entry point would contain it
    EXPECT_THROW(r.c->Process(&first.data), std::runtime_error);
    ASSERT_EQ(r.fx->chunks.size(), 2u);
    EXPECT_EQ(r.fx->chunks[1].busInput[0], first.in[0].data() + 32);
  }
  // The failed block's host buffers are gone; the next block must not see views into them.
  r.fx->throwAtChunk = 0;
  r.fx->chunks.clear();
  fakehost::stereoBlock second(64);
  ASSERT_TRUE(r.c->Process(&second.data));
  ASSERT_EQ(r.fx->chunks.size(), 1u);
  const auto& c = r.fx->chunks[0];
  EXPECT_EQ(c.input[0], second.in[0].data());
  EXPECT_EQ(c.busInput, (std::vector<const float*>{second.in[0].data(), second.in[1].data()}));
  EXPECT_EQ(r.fx->lastContext->Buses->InputBuses[0].Channels[0].size(), 64u);
}

TEST(Process, ChangesOutsideTheBlock) {
  struct Case {
    const char* what;
    int32_t offset;
    std::vector<int32_t> chunks;
    double firstChunkValue;
  } cases[] = {
      {"beyond the end", 600, {512}, 0.5},
      {"at the end", 512, {512}, 0.5},
      {"negative", -20, {512}, 0.9},
      {"last sample", 511, {511, 1}, 0.5},
  };
  for (const Case& k : cases) {
    rig r;
    fakehost::stereoBlock b(512);
    host::ParameterChanges ch({host::ParamValueQueue(0, {{k.offset, 0.9}})});
    b.data.inputParameterChanges = ch.Interface();
    ASSERT_TRUE(r.c->Process(&b.data));
    EXPECT_EQ(chunkSizes(*r.fx), k.chunks) << k.what;
    EXPECT_EQ(r.fx->chunks[0].values[0], k.firstChunkValue) << k.what;
    EXPECT_EQ(r.c->GetParamNormalized(0), 0.9) << k.what;  // holds from the next block on
  }
}

TEST(Process, AutomationIsClampedAndFiltered) {
  rig r;
  fakehost::stereoBlock b(64);
  host::ParameterChanges ch({host::ParamValueQueue(1, {{0, 1.5}, {4, std::numeric_limits<double>::quiet_NaN()}}),
                             host::ParamValueQueue(77, {{8, 0.5}}), host::ParamValueQueue(2, {{9, 1}, {10, 0}})});
  ch.Queue(2).unreadable = {1};
  ch.AddQueue(host::ParamValueQueue(0, {{1, 0.1}}));
  ch.missing = {3};
  b.data.inputParameterChanges = ch.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  using change = std::pair<uint32_t, double>;
  EXPECT_EQ(r.fx->automationChanges, (std::vector<change>{{1, 1.0}, {2, 1.0}}));
  EXPECT_EQ(r.c->GetParamNormalized(1), 1.0);
  EXPECT_EQ(r.c->GetParamNormalized(0), 0.5);  // the queue the host could not give
  EXPECT_EQ(chunkSizes(*r.fx), (std::vector<int32_t>{4, 4, 1, 55}));
}

TEST(Process, FullChangeListCoalescesOrDrops) {
  rig r(rigOptions().block(64));  // 128 entries
  std::vector<host::Point> many;
  for (int i = 0; i < 127; ++i) many.push_back({i % 64, 0.001 * i});
  host::ParameterChanges ch({host::ParamValueQueue(0, many), host::ParamValueQueue(1, {{3, 0.2}}),
                             host::ParamValueQueue(0, {{63, 0.99}}), host::ParamValueQueue(2, {{5, 1.0}})});
  fakehost::stereoBlock b(64);
  b.data.inputParameterChanges = ch.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  process::Context* ctx = r.fx->lastContext;
  EXPECT_EQ(ctx->changeCount(), 128);
  EXPECT_EQ(ctx->coalescedCount(), 1);
  EXPECT_EQ(ctx->droppedCount(), 1);
  // The newest entry of parameter 0 (i = 126) took the late point's offset 63 and value, and comes after i = 63.
  EXPECT_EQ(r.c->GetParamNormalized(0), 0.99);
  EXPECT_EQ(r.c->GetParamNormalized(2), 0.0);
}

TEST(Process, UnusableBusesShrinkWhatTheEffectSees) {
  struct Case {
    const char* what;
    int32_t outChannels;
    bool nullPointer;
    bool deactivate;
    size_t inputs, outputs;
  } cases[] = {
      {"one channel on a stereo output", 1, false, false, 2, 0},
      {"null channel pointer", 2, true, false, 2, 0},
      {"inactive output bus", 2, false, true, 2, 0},
      {"usable", 2, false, false, 2, 2},
  };
  for (const Case& k : cases) {
    rig r;
    if (k.deactivate) {
      ASSERT_TRUE(r.c->ActivateBus(bus::kAudio, bus::kOutput, 0, false));
    }
    fakehost::stereoBlock b(32, 2, k.outChannels);
    if (k.nullPointer) b.outputBus.channelBuffers32[1] = nullptr;
    ASSERT_TRUE(r.c->Process(&b.data));
    ASSERT_EQ(r.fx->chunks.size(), 1u) << k.what;
    EXPECT_EQ(r.fx->chunks[0].input.size(), k.inputs) << k.what;
    EXPECT_EQ(r.fx->chunks[0].output.size(), k.outputs) << k.what;
    EXPECT_EQ(r.fx->lastContext->Buses->OutputBuses[0].Channels.size(), k.outputs) << k.what;
    // With no output channel the first input gives the count.
    EXPECT_EQ(r.fx->chunks[0].numSamples, 32) << k.what;
  }
}

TEST(Process, BlocksBeforeSetupSeeNoChannels) {
  auto p = std::make_unique<full>();
  full* fx = p.get();
  fx->recordCalls = false;
  auto c = plugin::newComponent(std::move(p));
  ASSERT_TRUE(c->SetProcessing(true));
  fakehost::stereoBlock b(16);
  ASSERT_TRUE(c->Process(&b.data));
  ASSERT_EQ(fx->chunks.size(), 1u);
  EXPECT_TRUE(fx->chunks[0].input.empty());
  EXPECT_EQ(fx->chunks[0].numSamples, 16);
}

TEST(Process, TransportAdvancesPerChunkAndIsRestored) {
  rig r(rigOptions().block(16384));
  abi::ProcessContext pc{};
  pc.state = abi::kPlaying | abi::kTempoValid | abi::kProjectTimeMusicValid | abi::kContTimeValid |
             abi::kBarPositionValid | abi::kClockValid;
  pc.tempo = 120;
  pc.projectTimeMusic = 8;
  pc.barPositionMusic = 8;
  pc.projectTimeSamples = 96000;
  pc.continousTimeSamples = 500;
  pc.samplesToNextClock = 7;
  pc.timeSigNumerator = 3;  // not valid: not copied
  fakehost::stereoBlock b(16384);
  b.data.processContext = &pc;
  host::ParameterChanges ch({host::ParamValueQueue(0, {{12000, 0.5}})});
  b.data.inputParameterChanges = ch.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  ASSERT_EQ(r.fx->chunks.size(), 2u);
  const auto& first = r.fx->chunks[0].transport;
  const auto& second = r.fx->chunks[1].transport;
  EXPECT_TRUE(first.IsPlaying);
  EXPECT_EQ(first.ProjectTimeMusic, 8);
  EXPECT_EQ(second.ProjectTimeMusic, 8.5);
  EXPECT_EQ(second.ProjectTimeSamples, 96000 + 12000);
  EXPECT_EQ(second.ContinuousTimeSamples, 500 + 12000);
  EXPECT_EQ(second.BarPositionMusic, 8);
  EXPECT_EQ(second.SamplesToNextClock, 7);
  EXPECT_FALSE(second.HasTimeSignature);
  EXPECT_EQ(second.TimeSigNumerator, 0);
  const auto& after = r.fx->lastContext->Transport;
  EXPECT_EQ(after.ProjectTimeMusic, 8);
  EXPECT_EQ(after.ProjectTimeSamples, 96000);

  // Stopped transport does not advance.
  pc.state = abi::kTempoValid | abi::kProjectTimeMusicValid;
  r.fx->chunks.clear();
  ASSERT_TRUE(r.c->Process(&b.data));
  EXPECT_EQ(r.fx->chunks[1].transport.ProjectTimeSamples, 96000);
  EXPECT_EQ(r.fx->chunks[1].transport.ProjectTimeMusic, 8);
  // No process context: everything zero.
  b.data.processContext = nullptr;
  r.fx->chunks.clear();
  ASSERT_TRUE(r.c->Process(&b.data));
  EXPECT_EQ(r.fx->chunks[0].transport.ProjectTimeSamples, 0);
  EXPECT_FALSE(r.fx->chunks[0].transport.HasTempo);
}

TEST(Process, InputNotesAreConvertedAndChunkRelative) {
  rig r;
  host::EventList ev;
  for (const abi::Event& e : {host::NoteOn(10, 0x0102, 0x013C, 0.5f), host::NoteOff(150, 3, 60, 1.0f),
                              host::NoteOn(20, 1, 61, -1.0f), host::NoteOn(30, 1, 62, 2.0f)}) {
    ev.Add(e);
  }
  abi::Event other{};
  other.type = 3;  // poly pressure: not carried
  ev.Add(other);
  ev.Add(host::NoteOn(40, 0, 1, 0.1f));
  ev.unreadable = {5};
  fakehost::stereoBlock b(256);
  b.data.inputEvents = ev.Interface();
  host::ParameterChanges ch({host::ParamValueQueue(0, {{100, 0.5}})});
  b.data.inputParameterChanges = ch.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  ASSERT_EQ(r.fx->chunks.size(), 2u);
  const auto& first = r.fx->chunks[0].events;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].String(), "NoteOn{ch:2, note:60, vel:64, offset:10}");  // low bytes, 0.5 -> 64
  EXPECT_EQ(first[1].String(), "NoteOn{ch:1, note:61, vel:0, offset:20}");
  EXPECT_EQ(first[2].String(), "NoteOn{ch:1, note:62, vel:127, offset:30}");
  const auto& second = r.fx->chunks[1].events;
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].String(), "NoteOff{ch:3, note:60, vel:127, offset:50}");
}

TEST(Process, NotesBeyondTheReservedRoomAreDropped) {
  rig r;
  host::EventList ev;
  for (int32_t i = 0; i < 1500; ++i) ev.Add(host::NoteOn(i % 64, 0, 60, 0.5f));
  fakehost::stereoBlock b(64);
  b.data.inputEvents = ev.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  const auto& events = r.fx->chunks[0].events;
  EXPECT_EQ(events.size(), 1024u);
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                             [](const midi::Event& x, const midi::Event& y) { return x.Offset < y.Offset; }));
}

bus::Configuration withNoteOutput() {
  return bus::Configuration({bus::Info::Shared(bus::kAudio, bus::kInput, 2, "In", bus::kMain, true),
                             bus::Info::Shared(bus::kAudio, bus::kOutput, 2, "Out", bus::kMain, true)},
                            {bus::Info::Shared(bus::kEvent, bus::kOutput, 16, "Notes", bus::kMain, true)});
}

midi::Event note(midi::EventType type, int32_t offset, uint8_t channel, uint8_t data1, uint8_t data2) {
  midi::Event e;
  e.Type = type;
  e.Offset = offset;
  e.Channel = channel;
  e.Data1 = data1;
  e.Data2 = data2;
  return e;
}

TEST(Process, OutputNotesFollowTheRules) {
  rig r(rigOptions().withBuses(withNoteOutput()));
  // The capacity follows the effect's wish, here half the block size.
  EXPECT_EQ(r.c->currentContext()->Events().Output().Capacity(), 512u);
  r.fx->toSend = {note(midi::EventType::NoteOn, 5, 1, 60, 127),     note(midi::EventType::NoteOff, 6, 15, 61, 0),
                  note(midi::EventType::NoteOn, 100, 0, 60, 100),   note(midi::EventType::NoteOn, 7, 16, 60, 100),
                  note(midi::EventType::NoteOn, 8, 0, 60, 200),     note(midi::EventType::NoteOn, 9, 0, 128, 1),
                  note(midi::EventType::ControlChange, 3, 0, 7, 1), note(midi::EventType::NoteOn, -1, 0, 1, 1)};
  host::EventList out;
  fakehost::stereoBlock b(100);
  b.data.outputEvents = out.Interface();
  host::ParameterChanges ch({host::ParamValueQueue(0, {{40, 0.5}})});
  b.data.inputParameterChanges = ch.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  // Each of the two chunks sends its own valid notes, shifted by the chunk start; the chunk
  // length bounds the offsets.
  ASSERT_EQ(out.Events().size(), 4u);
  EXPECT_EQ(out.Events()[0].type, abi::kNoteOnEvent);
  EXPECT_EQ(out.Events()[0].sampleOffset, 5);
  EXPECT_EQ(out.Events()[0].noteOn.channel, 1);
  EXPECT_EQ(out.Events()[0].noteOn.pitch, 60);
  EXPECT_EQ(out.Events()[0].noteOn.velocity, 1.0f);
  EXPECT_EQ(out.Events()[0].noteOn.noteId, -1);
  EXPECT_EQ(out.Events()[1].type, abi::kNoteOffEvent);
  EXPECT_EQ(out.Events()[1].noteOff.channel, 15);
  EXPECT_EQ(out.Events()[1].noteOff.velocity, 0.0f);
  EXPECT_EQ(out.Events()[2].sampleOffset, 45);
  EXPECT_EQ(out.Events()[3].sampleOffset, 46);
  EXPECT_EQ(r.fx->lastContext->Events().Output().Size(), 0u);

  // An inactive note bus sends nothing.
  out.Clear();
  ASSERT_TRUE(r.c->ActivateBus(bus::kEvent, bus::kOutput, 0, false));
  ASSERT_TRUE(r.c->Process(&b.data));
  EXPECT_TRUE(out.Events().empty());
}

TEST(Process, NoNoteBusLeavesTheOutputQueueAlone) {
  rig r;
  r.fx->toSend = {note(midi::EventType::NoteOn, 5, 1, 60, 100)};
  host::EventList out;
  fakehost::stereoBlock b(64);
  b.data.outputEvents = out.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  EXPECT_TRUE(out.Events().empty());
  EXPECT_EQ(r.fx->lastContext->Events().Output().Size(), 1u);
}

TEST(Context, StableSortOfManyInterleavedRuns) {
  process::ContextSizes sizes;
  sizes.maxChanges = 4096;
  process::Context ctx(sizes);
  // Eight parameters, each with its points in order: the usual shape of a host's list.
  for (uint32_t id = 0; id < 8; ++id) {
    for (int32_t i = 0; i < 500; ++i) ctx.AddParameterChange({id, static_cast<double>(i), (i * 7 + int32_t(id)) % 300});
  }
  ctx.SortParameterChanges();
  auto changes = ctx.ParameterChanges();
  ASSERT_EQ(changes.size(), 4000u);
  for (size_t i = 1; i < changes.size(); ++i) {
    const auto& a = changes[i - 1];
    const auto& b = changes[i];
    ASSERT_LE(a.SampleOffset, b.SampleOffset) << i;
    if (a.SampleOffset == b.SampleOffset) {
      // Arrival order kept: parameter-major, then point order.
      ASSERT_TRUE(a.ParamID < b.ParamID || (a.ParamID == b.ParamID && a.Value < b.Value)) << i;
    }
  }
}

TEST(Context, NumSamplesFallsBackToChannelLengths) {
  process::Context ctx(process::ContextSizes{});
  std::vector<float> a(10), b(20);
  std::vector<process::Channel> in = {process::Channel(a)}, out = {process::Channel(b)}, empty = {process::Channel()};
  EXPECT_EQ(ctx.NumSamples(), 0);
  ctx.Output = out;
  EXPECT_EQ(ctx.NumSamples(), 20);
  ctx.Input = empty;
  EXPECT_EQ(ctx.NumSamples(), 20);
  ctx.Input = in;
  EXPECT_EQ(ctx.NumSamples(), 10);
  ctx.SetNumSamples(-4);
  EXPECT_EQ(ctx.NumSamples(), 0);
  ctx.SetNumSamples(6);
  EXPECT_EQ(ctx.NumSamples(), 6);
}

}  // namespace
