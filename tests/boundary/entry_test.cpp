// Core entry points against stale handles and against a component core that throws, the
// instance registry's leases, and the component-handler notifications of the wrapper.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "tests/host/host_objects.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/plugin/wrapper_core.hpp"
#include "vexkit/plugin/wrapper_registry.hpp"
#include "vexkit/vst3/error.hpp"

namespace {

namespace abi = vexkit::abi;
namespace core = vexkit::plugin;
using ::testing::HasSubstr;

// Every operation throws; the guard must contain each.
class throwingComponent : public core::Component {
 public:
  [[noreturn]] static void boom() { throw std::runtime_error("boom"); }
  base::Status Initialize(void*) override { boom(); }
  base::Status Terminate() override { boom(); }
  base::Status SetIOMode(int32_t) override { boom(); }
  int32_t GetBusCount(int32_t, int32_t) override { boom(); }
  base::Result<core::BusInfo> GetBusInfo(int32_t, int32_t, int32_t) override { boom(); }
  base::Status ActivateBus(int32_t, int32_t, int32_t, bool) override { boom(); }
  base::Status SetActive(bool) override { boom(); }
  base::Status SetState(std::span<const uint8_t>) override { boom(); }
  base::Result<std::vector<uint8_t>> GetState() override { boom(); }
  base::Status SetBusArrangements(std::span<const uint64_t>, std::span<const uint64_t>) override { boom(); }
  base::Result<uint64_t> GetBusArrangement(int32_t, int32_t) override { boom(); }
  base::Status CanProcessSampleSize(int32_t) override { boom(); }
  uint32_t GetLatencySamples() override { boom(); }
  uint32_t GetTailSamples() override { boom(); }
  base::Status SetupProcessing(const core::ProcessSetup*) override { boom(); }
  base::Status SetProcessing(bool) override { boom(); }
  base::Status Process(abi::ProcessData*) override { boom(); }
  int32_t GetParameterCount() override { boom(); }
  base::Result<core::ParameterInfo> GetParameterInfo(int32_t) override { boom(); }
  base::Result<std::string> GetParamStringByValue(uint32_t, double) override { boom(); }
  base::Result<double> GetParamValueByString(uint32_t, std::string_view) override { boom(); }
  double NormalizedParamToPlain(uint32_t, double) override { boom(); }
  double PlainParamToNormalized(uint32_t, double) override { boom(); }
  double GetParamNormalized(uint32_t) override { boom(); }
  base::Status SetParamNormalized(uint32_t, double) override { boom(); }
};

// Terminates with an error instead of an exception.
class refusingTerminate final : public throwingComponent {
 public:
  base::Status Terminate() override { return base::Fail(base::Error::New("still busy")); }
};

uintptr_t registerThrowing() {
  return core::registerComponent(std::make_shared<core::componentWrapper>(std::make_unique<throwingComponent>()));
}

struct EntryCase {
  const char* name;
  std::function<double(uintptr_t)> call;
  double stale;   // result for a handle that names no instance
  double caught;  // result when the component throws
};

std::vector<EntryCase> entryCases() {
  static testhost::MemoryStream stream;
  static abi::BusInfo bus;
  static abi::ParameterInfo info;
  static char16_t text[128];
  static uint64_t arr[1] = {abi::SpeakerArr::kStereo};
  static abi::ProcessSetup setup{0, 0, 64, 48000};
  static abi::ProcessData data{};
  static double value;
  constexpr double F = abi::kResultFalse;
  constexpr double Ok = abi::kResultOk;
  return {
      {"CoreComponentInitialize", [](uintptr_t h) { return core::CoreComponentInitialize(h, nullptr); }, F, Ok},
      {"CoreComponentTerminate", [](uintptr_t h) { return core::CoreComponentTerminate(h); }, F, F},
      {"CoreComponentSetIoMode", [](uintptr_t h) { return core::CoreComponentSetIoMode(h, 0); }, F, F},
      {"CoreComponentGetBusCount", [](uintptr_t h) { return core::CoreComponentGetBusCount(h, 0, 0); }, 0, 0},
      {"CoreComponentGetBusInfo", [](uintptr_t h) { return core::CoreComponentGetBusInfo(h, 0, 0, 0, &bus); }, F, F},
      {"CoreComponentActivateBus", [](uintptr_t h) { return core::CoreComponentActivateBus(h, 0, 0, 0, 1); }, F, F},
      {"CoreComponentSetActive", [](uintptr_t h) { return core::CoreComponentSetActive(h, 1); }, F, F},
      {"CoreComponentSetState",
       [](uintptr_t h) {
         stream.SetPosition(0);
         return core::CoreComponentSetState(h, stream.Interface());
       },
       F, F},
      {"CoreComponentGetState", [](uintptr_t h) { return core::CoreComponentGetState(h, stream.Interface()); }, F, F},
      {"CoreAudioSetBusArrangements", [](uintptr_t h) { return core::CoreAudioSetBusArrangements(h, arr, 1, arr, 1); },
       F, F},
      {"CoreAudioGetBusArrangement", [](uintptr_t h) { return core::CoreAudioGetBusArrangement(h, 0, 0, arr); }, F, F},
      {"CoreAudioCanProcessSampleSize", [](uintptr_t h) { return core::CoreAudioCanProcessSampleSize(h, 0); }, F, F},
      {"CoreAudioGetLatencySamples", [](uintptr_t h) { return core::CoreAudioGetLatencySamples(h); }, 0, 0},
      {"CoreAudioSetupProcessing", [](uintptr_t h) { return core::CoreAudioSetupProcessing(h, &setup); }, F, F},
      {"CoreAudioSetProcessing", [](uintptr_t h) { return core::CoreAudioSetProcessing(h, 1); }, F, F},
      {"CoreAudioProcess", [](uintptr_t h) { return core::CoreAudioProcess(h, &data); }, F, Ok},
      {"CoreAudioGetTailSamples", [](uintptr_t h) { return core::CoreAudioGetTailSamples(h); }, 0, 0},
      {"CoreEditControllerSetComponentState",
       [](uintptr_t h) {
         stream.SetPosition(0);
         return core::CoreEditControllerSetComponentState(h, stream.Interface());
       },
       F, F},
      {"CoreEditControllerSetState",
       [](uintptr_t h) {
         stream.SetPosition(0);
         return core::CoreEditControllerSetState(h, stream.Interface());
       },
       F, F},
      {"CoreEditControllerGetState",
       [](uintptr_t h) { return core::CoreEditControllerGetState(h, stream.Interface()); }, F, F},
      {"CoreEditControllerGetParameterCount", [](uintptr_t h) { return core::CoreEditControllerGetParameterCount(h); },
       0, 0},
      {"CoreEditControllerGetParameterInfo",
       [](uintptr_t h) { return core::CoreEditControllerGetParameterInfo(h, 0, &info); }, F, F},
      {"CoreEditControllerGetParamStringByValue",
       [](uintptr_t h) { return core::CoreEditControllerGetParamStringByValue(h, 0, 0.5, text); }, F, F},
      {"CoreEditControllerGetParamValueByString",
       [](uintptr_t h) { return core::CoreEditControllerGetParamValueByString(h, 0, u"1", &value); }, F, F},
      {"CoreEditControllerNormalizedParamToPlain",
       [](uintptr_t h) { return core::CoreEditControllerNormalizedParamToPlain(h, 0, 0.25); }, 0.25, 0},
      {"CoreEditControllerPlainParamToNormalized",
       [](uintptr_t h) { return core::CoreEditControllerPlainParamToNormalized(h, 0, 7.0); }, 7.0, 0},
      {"CoreEditControllerGetParamNormalized",
       [](uintptr_t h) { return core::CoreEditControllerGetParamNormalized(h, 0); }, 0, 0},
      {"CoreEditControllerSetParamNormalized",
       [](uintptr_t h) { return core::CoreEditControllerSetParamNormalized(h, 0, 0.5); }, F, F},
  };
}

// Entry points that never reach the component core answer the same for a live instance
// of a foreign core; they only need the stale check.
struct StaleOnlyCase {
  const char* name;
  std::function<double(uintptr_t)> call;
  double stale;
};

std::vector<StaleOnlyCase> staleOnlyCases() {
  static testhost::ComponentHandler handler;
  static abi::ProgramListInfo list;
  static char16_t name[128];
  static uint32_t id;
  constexpr double F = abi::kResultFalse;
  return {
      {"CoreEditControllerSetComponentHandler",
       [](uintptr_t h) { return core::CoreEditControllerSetComponentHandler(h, handler.Interface()); }, F},
      {"CoreHasMIDIControllerMapping", [](uintptr_t h) { return core::CoreHasMIDIControllerMapping(h) ? 1 : 0; }, 0},
      {"CoreGetMIDIControllerAssignment",
       [](uintptr_t h) { return core::CoreGetMIDIControllerAssignment(h, 0, 0, 7, &id); }, F},
      {"CoreFactoryProgramListCount", [](uintptr_t h) { return core::CoreFactoryProgramListCount(h); }, 0},
      {"CoreFactoryProgramListInfo", [](uintptr_t h) { return core::CoreFactoryProgramListInfo(h, &list); }, F},
      {"CoreFactoryProgramName", [](uintptr_t h) { return core::CoreFactoryProgramName(h, 1, 0, name); }, F},
  };
}

TEST(CoreEntryPoints, StaleHandlesGetTheFailureResult) {
  const uintptr_t retired = registerThrowing();
  testing::internal::CaptureStderr();
  core::CoreReleaseComponent(retired);  // its Terminate throws: contained
  const std::string releaseLog = testing::internal::GetCapturedStderr();
  EXPECT_THAT(releaseLog, HasSubstr("vexkit: panic in CoreReleaseComponent: boom\n"));

  const uintptr_t neverIssued = uintptr_t{1} << 40;
  for (uintptr_t h : {uintptr_t{0}, retired, neverIssued}) {
    testing::internal::CaptureStderr();
    for (const EntryCase& c : entryCases()) EXPECT_EQ(c.call(h), c.stale) << c.name << " handle " << h;
    for (const StaleOnlyCase& c : staleOnlyCases()) EXPECT_EQ(c.call(h), c.stale) << c.name << " handle " << h;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "stale handles are not faults";
  }
  core::CoreReleaseComponent(0);
  core::CoreReleaseComponent(retired);  // twice: nothing
}

TEST(CoreEntryPoints, ExceptionsAreContainedAndReported) {
  const uintptr_t h = registerThrowing();
  for (const EntryCase& c : entryCases()) {
    testing::internal::CaptureStderr();
    const double got = c.call(h);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.caught) << c.name;
    EXPECT_THAT(err, HasSubstr(std::string("vexkit: panic in ") + c.name + ": boom\n")) << c.name;
  }
  testing::internal::CaptureStderr();
  core::CoreReleaseComponent(h);
  testing::internal::GetCapturedStderr();
}

TEST(CoreReleaseComponent, ReportsAFailedTerminationAndDropsTheHandlerAnyway) {
  struct Case {
    const char* name;
    std::unique_ptr<core::Component> (*make)();
    const char* report;
  };
  const Case cases[] = {
      {"terminate fails", []() -> std::unique_ptr<core::Component> { return std::make_unique<refusingTerminate>(); },
       "vexkit: terminate component on final release: still busy\n"},
      {"terminate throws", []() -> std::unique_ptr<core::Component> { return std::make_unique<throwingComponent>(); },
       "vexkit: panic in CoreReleaseComponent: boom\n"},
  };
  for (const Case& c : cases) {
    const uintptr_t h = core::registerComponent(std::make_shared<core::componentWrapper>(c.make()));
    testhost::ComponentHandler handler;
    ASSERT_EQ(core::CoreEditControllerSetComponentHandler(h, handler.Interface()), abi::kResultOk) << c.name;
    ASSERT_EQ(handler.References(), 1) << c.name;
    // A call still inside keeps the wrapper alive past the release.
    core::registry::lease racing = core::lookupComponent(h);
    ASSERT_TRUE(racing) << c.name;
    testing::internal::CaptureStderr();
    core::CoreReleaseComponent(h);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr(c.report)) << c.name;
    EXPECT_EQ(handler.References(), 0) << c.name << ": released by the final release, not by the last user";
    EXPECT_FALSE(core::lookupComponent(h)) << c.name;
  }
}

TEST(InstanceRegistry, HandlesGrowAndLeasesOutliveRetirement) {
  const uintptr_t a = registerThrowing();
  const uintptr_t b = registerThrowing();
  EXPECT_GT(a, 0u);
  EXPECT_EQ(b, a + 1);

  core::registry::lease held = core::lookupComponent(a);
  ASSERT_TRUE(held);
  core::componentWrapper* w = held.get();
  EXPECT_EQ(w->id, a);
  std::weak_ptr<core::componentWrapper> watch = core::retainComponent(a);

  std::shared_ptr<core::componentWrapper> removed = core::unregisterComponent(a);
  ASSERT_EQ(removed.get(), w);
  removed.reset();
  EXPECT_FALSE(core::lookupComponent(a)) << "retired at once";
  EXPECT_EQ(core::unregisterComponent(a), nullptr) << "only once";
  EXPECT_FALSE(watch.expired()) << "the lease keeps the wrapper alive";
  EXPECT_EQ(held->id, a);
  held.reset();
  EXPECT_TRUE(watch.expired()) << "the last lease frees it";

  // Handles are never reused, also across many chunk boundaries.
  uintptr_t last = b;
  for (int i = 0; i < 300; ++i) {
    const uintptr_t h = registerThrowing();
    EXPECT_EQ(h, last + 1);
    last = h;
    EXPECT_TRUE(core::lookupComponent(h));
    EXPECT_NE(core::unregisterComponent(h), nullptr);
  }
  EXPECT_FALSE(core::lookupComponent(b + 1));
  EXPECT_NE(core::unregisterComponent(b), nullptr);
  EXPECT_FALSE(core::lookupComponent(0));
}

TEST(ComponentWrapper, HandlerReferencesAndNotifications) {
  core::componentWrapper w(std::make_unique<throwingComponent>());
  // Without a handler every notification does nothing.
  w.notifyParamBeginEdit(1);
  w.notifyLatencyChanged();
  EXPECT_EQ(vexkit::vst3::ErrorCode(w.markEditorDirty().error()), -1);

  testhost::ComponentHandler a, b;
  w.setComponentHandler(a.Interface());
  w.setComponentHandler(b.Interface());
  EXPECT_EQ(a.References(), 0);
  EXPECT_EQ(b.References(), 1);
  w.notifyParamBeginEdit(4);
  w.notifyParamPerformEdit(4, 0.25);
  w.notifyParamEndEdit(4);
  w.notifyLatencyChanged();
  const auto calls = b.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].method, "beginEdit");
  EXPECT_EQ(calls[1].method, "performEdit");
  EXPECT_EQ(calls[1].value, 0.25);
  EXPECT_EQ(calls[2].method, "endEdit");
  EXPECT_EQ(calls[3].method, "restartComponent");
  EXPECT_EQ(calls[3].arg, abi::kLatencyChanged);
  EXPECT_EQ(b.References(), 1) << "each notification returns the reference it took";
  EXPECT_TRUE(a.Calls().empty());

  // markEditorDirty: setDirty(true) through IComponentHandler2.
  b.ClearCalls();
  EXPECT_TRUE(w.markEditorDirty());
  ASSERT_EQ(b.CallsOf("setDirty").size(), 1u);
  EXPECT_EQ(b.CallsOf("setDirty")[0].arg, 1);
  b.setDirtyResult = abi::kResultFalse;
  EXPECT_EQ(vexkit::vst3::ErrorCode(w.markEditorDirty().error()), -1);
  b.answerHandler2 = false;
  b.ClearCalls();
  EXPECT_EQ(vexkit::vst3::ErrorCode(w.markEditorDirty().error()), -1);
  // Only the refused query reached the host.
  ASSERT_EQ(b.Calls().size(), 1u);
  EXPECT_EQ(b.Calls()[0].method, "queryInterface(other)");
  EXPECT_EQ(b.References(), 1);

  // A handler object without a table counts as absent.
  abi::IComponentHandler broken{nullptr};
  w.setComponentHandler(&broken);
  EXPECT_EQ(b.References(), 0);
  EXPECT_FALSE(w.hasComponentHandler());
  w.notifyParamBeginEdit(1);

  w.setComponentHandler(a.Interface());
  w.releaseComponentHandler();
  EXPECT_EQ(a.References(), 0);
}

}  // namespace
