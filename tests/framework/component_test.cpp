#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fake_host.hpp"
#include "rig.hpp"
#include "vexkit/plugin/component_impl.hpp"
#include "vexkit/vst3/error.hpp"

namespace {

using namespace vexkit;
namespace abi = vexkit::abi;
using fakeeffect::full;
using plugin::componentImpl;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int32_t code(const base::Error& e) { return vst3::ErrorCode(e); }

// ---- life cycle, buses, controller ----------------------------------------------------------

TEST(Component, SetupSizesTheContext) {
  struct Case {
    int32_t maxSamples;
    int32_t blockSize;
    size_t changes;
  } cases[] = {{0, 8192, 8192}, {64, 64, 128}, {20000, 20000, 16384}, {512, 512, 512}};
  for (const Case& k : cases) {
    rig r(rigOptions().idle());
    ASSERT_TRUE(r.c->Initialize(nullptr));
    EXPECT_EQ(r.fx->initCalls.back(), (std::pair<double, int32_t>{48000.0, 8192}));
    process::Context* before = r.c->currentContext();
    EXPECT_EQ(before->Buses, nullptr);
    ASSERT_TRUE(r.setup(k.maxSamples, 44100));
    EXPECT_EQ(r.fx->initCalls.back(), (std::pair<double, int32_t>{44100.0, k.blockSize})) << k.maxSamples;
    process::Context* ctx = r.c->currentContext();
    EXPECT_NE(ctx, before);
    EXPECT_EQ(ctx->MaxParameterChanges(), k.changes) << k.maxSamples;
    EXPECT_EQ(ctx->WorkBuffer().size(), static_cast<size_t>(k.blockSize));
    ASSERT_NE(ctx->Buses, nullptr);
    EXPECT_EQ(ctx->Buses->InputBuses.size(), 1u);
    EXPECT_EQ(ctx->Buses->OutputBuses.size(), 1u);
    EXPECT_EQ(r.c->retiredContexts(), 0u);  // nothing was processing: freed at once
  }
}

TEST(Component, FailedSetupKeepsTheContext) {
  rig r(rigOptions().idle());
  ASSERT_TRUE(r.setup(256, 48000));
  process::Context* before = r.c->currentContext();
  r.fx->failInitialize = true;
  auto st = r.setup(512, 96000);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "setup processing: initialize processor: bad rate");
  EXPECT_EQ(r.c->currentContext(), before);
  EXPECT_EQ(r.c->GetBusCount(bus::kAudio, bus::kInput), 1);
  EXPECT_EQ(r.c->SetupProcessing(nullptr).error().Message(), "setup processing: nil process setup");

  // The rate of the failed call is the one blocks now see.
  r.fx->failInitialize = false;
  ASSERT_TRUE(r.c->SetProcessing(true));
  fakehost::stereoBlock b(16);
  ASSERT_TRUE(r.c->Process(&b.data));
  EXPECT_EQ(r.fx->chunks.back().sampleRate, 96000);
}

TEST(Component, BusQueries) {
  rig r;
  EXPECT_EQ(r.c->GetBusCount(bus::kAudio, bus::kOutput), 1);
  EXPECT_EQ(r.c->GetBusCount(bus::kEvent, bus::kInput), 0);
  EXPECT_EQ(r.c->GetBusCount(5, bus::kInput), 0);
  ASSERT_TRUE(r.c->ActivateBus(bus::kAudio, bus::kOutput, 0, false));
  auto out = r.c->GetBusInfo(bus::kAudio, bus::kOutput, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Name, "Stereo Out");
  EXPECT_EQ(out->ChannelCount, 2);
  EXPECT_EQ(out->Flags, plugin::kDefaultActive);  // the default, not the current state
  auto missing = r.c->GetBusInfo(bus::kAudio, bus::kOutput, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(code(missing.error()), -1);
  auto st = r.c->ActivateBus(bus::kEvent, bus::kInput, 0, true);
  EXPECT_TRUE(st.error().Is(bus::ErrBusNotFound));

  rig fresh(rigOptions().idle());  // no Initialize: no cached configuration to activate on
  EXPECT_EQ(fresh.c->ActivateBus(bus::kAudio, bus::kInput, 0, true).error().Message(), "bus not found");
  EXPECT_EQ(fresh.c->GetBusCount(bus::kAudio, bus::kInput), 1);  // queries ask the processor
}

TEST(Component, SpeakerArrangements) {
  struct Case {
    int32_t channels;
    uint64_t arrangement;
  } cases[] = {{0, 0},
               {1, 0x80000},
               {2, 0x3},
               {3, 0x7},
               {4, 0x33},
               {5, 0x37},
               {6, 0x3F},
               {7, 0x637},
               {8, 0x63F},
               {9, 0x1FF},
               {63, 0x7FFFFFFFFFFFFFFF},
               {64, ~uint64_t{0}},
               {100, ~uint64_t{0}}};
  for (const Case& k : cases) EXPECT_EQ(*plugin::speakerArrangement(k.channels), k.arrangement) << k.channels;
  EXPECT_FALSE(plugin::speakerArrangement(-1));

  rig r;
  EXPECT_EQ(*r.c->GetBusArrangement(bus::kInput, 0), 0x3u);
  EXPECT_FALSE(r.c->GetBusArrangement(bus::kInput, 1));
  struct Request {
    std::vector<uint64_t> in, out;
    bool ok;
  } requests[] = {{{0x3}, {0x3}, true},
                  {{0x80000}, {0x3}, false},
                  {{0x3, 0x3}, {0x3}, false},
                  {{0x3}, {}, false},
                  {{0x3}, {0x7}, false}};
  for (const Request& q : requests) {
    auto st = r.c->SetBusArrangements(q.in, q.out);
    EXPECT_EQ(static_cast<bool>(st), q.ok) << q.in.size() << " " << q.out.size();
    if (!st) {
      EXPECT_EQ(code(st.error()), -2);
    }
  }
}

TEST(Component, SampleSizeLatencyAndTail) {
  rig r;
  EXPECT_TRUE(r.c->CanProcessSampleSize(plugin::kSample32));
  auto st = r.c->CanProcessSampleSize(plugin::kSample64);
  ASSERT_FALSE(st);
  EXPECT_EQ(code(st.error()), -1);
  r.fx->latency = 32;
  EXPECT_EQ(r.c->GetLatencySamples(), 32u);
  EXPECT_EQ(r.c->GetTailSamples(), 0xFFFFFFFFu);  // -1 reinterpreted
}

TEST(Component, ParameterQueries) {
  rig r;
  EXPECT_EQ(r.c->GetParameterCount(), 4);  // three effect parameters and the program selector
  auto info = r.c->GetParameterInfo(0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ID, 0u);
  EXPECT_EQ(info->Title, "Gain");
  EXPECT_EQ(info->ShortTitle, "Gain");
  EXPECT_EQ(info->Units, "dB");
  EXPECT_EQ(info->DefaultNormalizedValue, 0.5);
  EXPECT_EQ(info->Flags, 1);
  auto program = r.c->GetParameterInfo(3);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->ID, 8u);
  EXPECT_EQ(program->Title, "Program");
  EXPECT_EQ(program->StepCount, 2);
  EXPECT_EQ(program->Flags, 0x8009);
  for (int32_t bad : {-1, 4}) EXPECT_EQ(code(r.c->GetParameterInfo(bad).error()), -2) << bad;

  EXPECT_EQ(*r.c->GetParamStringByValue(0, 0.25), "2.50");
  EXPECT_EQ(*r.c->GetParamStringByValue(8, 1.0), "60 Hz");
  EXPECT_EQ(code(r.c->GetParamStringByValue(42, 0.5).error()), -2);
  EXPECT_EQ(*r.c->GetParamValueByString(0, "7.5"), 0.75);
  EXPECT_EQ(*r.c->GetParamValueByString(8, "50 hz"), 0.5);
  EXPECT_TRUE(r.c->GetParamValueByString(0, "loud").error().Is(param::ErrSyntax));
  EXPECT_EQ(code(r.c->GetParamValueByString(42, "1").error()), -2);

  EXPECT_EQ(r.c->NormalizedParamToPlain(0, 0.5), 5);
  EXPECT_EQ(r.c->PlainParamToNormalized(0, 5), 0.5);
  EXPECT_EQ(r.c->NormalizedParamToPlain(42, 0.3), 0.3);
  EXPECT_EQ(r.c->PlainParamToNormalized(42, 17), 17);
  EXPECT_EQ(r.c->GetParamNormalized(1), 1.0);
  EXPECT_EQ(r.c->GetParamNormalized(42), 0.0);
}

TEST(Component, SetParamNormalizedClampsAndTellsTheEffect) {
  rig r;
  struct Case {
    double in;
    double stored;
  } cases[] = {{0.3, 0.3}, {1.5, 1.0}, {-0.2, 0.0}};
  for (const Case& k : cases) {
    ASSERT_TRUE(r.c->SetParamNormalized(1, k.in));
    EXPECT_EQ(r.c->GetParamNormalized(1), k.stored);
    EXPECT_EQ(r.fx->controllerChanges.back(), (std::pair<uint32_t, double>{1, k.stored}));
  }
  const size_t told = r.fx->controllerChanges.size();
  EXPECT_TRUE(r.c->SetParamNormalized(1, kNaN));
  EXPECT_EQ(r.c->GetParamNormalized(1), 0.0);
  EXPECT_EQ(r.fx->controllerChanges.size(), told);
  EXPECT_EQ(code(r.c->SetParamNormalized(42, 0.5).error()), -2);
}

TEST(Component, TerminateOnceAndRetryAfterFailure) {
  rig r;
  r.fx->failTerminate = true;
  EXPECT_EQ(r.c->Terminate().error().Message(), "still busy");
  r.fx->failTerminate = false;
  EXPECT_TRUE(r.c->Terminate());
  EXPECT_TRUE(r.c->Terminate());
  EXPECT_EQ(r.fx->terminateCalls, 2);

  auto p = std::make_unique<fakeeffect::plain>();
  auto c = plugin::newComponent(std::move(p));
  EXPECT_TRUE(c->Terminate());  // not a terminating processor: nothing to do
}

TEST(Component, RefusedSetProcessingChangesNothing) {
  rig r(rigOptions().idle());
  ASSERT_TRUE(r.setup(64, 48000));
  r.fx->failSetProcessing = true;
  EXPECT_EQ(r.c->SetProcessing(true).error().Message(), "refused");
  EXPECT_FALSE(r.c->processing());
  fakehost::stereoBlock b(8);
  ASSERT_TRUE(r.c->Process(&b.data));
  EXPECT_TRUE(r.fx->chunks.empty());
}

TEST(Component, ObserverSeesCallsWithTheirArguments) {
  rig r;
  r.fx->calls.clear();
  (void)r.c->GetBusInfo(0, 1, 0);
  (void)r.c->SetParamNormalized(1, 0.25);
  fakehost::stereoBlock b(32);
  host::ParameterChanges ch({host::ParamValueQueue(1, {{5, 0.5}})});
  b.data.inputParameterChanges = ch.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  ASSERT_EQ(r.fx->calls.size(), 4u);
  EXPECT_EQ(r.fx->calls[0].Method, "IComponent.getBusInfo");
  EXPECT_EQ(r.fx->calls[0].Int, (std::array<int64_t, 3>{0, 1, 0}));
  EXPECT_EQ(r.fx->calls[1].Method, "IEditController.setParamNormalized");
  EXPECT_EQ(r.fx->calls[1].Int[0], 1);
  EXPECT_EQ(r.fx->calls[1].Float, 0.25);
  EXPECT_EQ(r.fx->calls[2].Method, "IAudioProcessor.process");
  EXPECT_EQ(r.fx->calls[2].Int, (std::array<int64_t, 3>{32, 1, 1}));
  EXPECT_EQ(r.fx->calls[3].Method, "IAudioProcessor.process.parameter");
  EXPECT_EQ(r.fx->calls[3].Int, (std::array<int64_t, 3>{1, 5, 0}));
  EXPECT_EQ(r.fx->calls[3].Float, 0.5);
}

// ---- state ----------------------------------------------------------------------------------

TEST(Component, StateRoundTripsThroughTheCore) {
  rig a;
  ASSERT_TRUE(a.c->SetParamNormalized(0, 0.125));
  auto bytes = a.c->GetState();
  ASSERT_TRUE(bytes);
  // Four parameters, marker, length and the four custom bytes.
  EXPECT_EQ(bytes->size(), 14u + 4 * 12 + 4 + 8 + 4);

  rig b;
  ASSERT_TRUE(b.c->SetState(*bytes));
  EXPECT_EQ(b.c->GetParamNormalized(0), 0.125);
  EXPECT_EQ(b.fx->loadedCustom, (std::vector<uint8_t>{'C', 'U', 'S', 'T'}));

  b.fx->rejectCustom = true;
  ASSERT_TRUE(a.c->SetParamNormalized(0, 0.5));
  auto st = b.c->SetState(*a.c->GetState());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "set component state: load custom state: custom rejected");
  EXPECT_EQ(b.c->GetParamNormalized(0), 0.125);  // all or nothing

  const std::vector<uint8_t> junk = {'N', 'O', 'P', 'E', '!', '!'};
  EXPECT_EQ(b.c->SetState(junk).error().Message(), "set component state: invalid state format: bad magic header");
}

TEST(Component, StateNeedsARegistry) {
  auto p = std::make_unique<fakeeffect::plain>();
  p->noRegistry = true;
  auto c = plugin::newComponent(std::move(p));
  EXPECT_EQ(c->GetState().error().Message(), "get component state: processor has no parameter registry");
  EXPECT_EQ(c->SetState({}).error().Message(), "set component state: processor has no parameter registry");
  auto none = plugin::newComponent(nullptr);
  EXPECT_EQ(none->GetState().error().Message(), "get component state: component has no processor");
}

TEST(Component, DeactivationResetsCounters) {
  rig r(rigOptions().block(64));  // 128 changes
  std::vector<host::Point> points(130, {0, 0.5});
  host::ParameterChanges ch({host::ParamValueQueue(0, points), host::ParamValueQueue(2, {{0, 1}})});
  fakehost::stereoBlock b(64);
  b.data.inputParameterChanges = ch.Interface();
  ASSERT_TRUE(r.c->Process(&b.data));
  process::Context* ctx = r.c->currentContext();
  EXPECT_EQ(ctx->changeCount(), 128);
  ASSERT_TRUE(r.c->SetProcessing(false));
  ASSERT_TRUE(r.c->SetActive(false));
  EXPECT_EQ(ctx->changeCount(), 0);
  EXPECT_EQ(ctx->coalescedCount(), 0);
  EXPECT_EQ(ctx->droppedCount(), 0);
  EXPECT_EQ(r.fx->activeCalls, (std::vector<bool>{true, false}));
}

}  // namespace
