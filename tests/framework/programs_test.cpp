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

base::Status process(rig& r, std::vector<host::ParamValueQueue> queues = {}) {
  host::ParameterChanges ch(std::move(queues));
  fakehost::stereoBlock b(128);
  b.data.inputParameterChanges = ch.Interface();
  return r.c->Process(&b.data);
}

TEST(FactoryPrograms, InvalidListsFailCreation) {
  struct Case {
    const char* what;
    plugin::FactoryProgramList list;
    std::string message;
  } cases[] = {
      {"negative id", {-1, "P", 8, {"A"}, 0}, "invalid factory program list: invalid argument"},
      {"no name", {1, "", 8, {"A"}, 0}, "invalid factory program list: invalid argument"},
      {"no programs", {1, "P", 8, {}, 0}, "invalid factory program list: invalid argument"},
      {"default beyond the list", {1, "P", 8, {"A", "B"}, 2}, "invalid factory program list: invalid argument"},
      {"negative default", {1, "P", 8, {"A", "B"}, -1}, "invalid factory program list: invalid argument"},
      {"empty program name", {1, "P", 8, {"A", "", "C"}, 0}, "empty name for factory program 1: invalid argument"},
      {"parameter ID taken",
       {1, "P", 2, {"A"}, 0},
       "register factory program parameter: parameter ID already registered: 2"},
  };
  for (const Case& k : cases) {
    rig r(rigOptions().idle().withPrograms(k.list));
    auto st = r.c->createFactoryPrograms();
    ASSERT_FALSE(st) << k.what;
    EXPECT_EQ(st.error().Message(), k.message) << k.what;
    EXPECT_EQ(r.c->programs(), nullptr) << k.what;
  }
  full fx;
  EXPECT_FALSE(plugin::newFactoryPrograms(fx, nullptr));
}

TEST(FactoryPrograms, ProgramParameter) {
  rig r(rigOptions().stopped());
  const param::Parameter& p = r.c->programs()->parameter();
  EXPECT_EQ(p.ID, 8u);
  EXPECT_EQ(p.Name, "Program");
  EXPECT_EQ(p.StepCount, 2);
  EXPECT_EQ(p.Flags, param::kCanAutomate | param::kIsList | param::kIsProgramChange);
  EXPECT_EQ(p.FormatValue(1.0), "60 Hz");
  EXPECT_EQ(r.c->programs()->list().Names.size(), 3u);

  rig single(rigOptions().stopped().withPrograms({1, "Factory Programs", 8, {"Default"}, 0}));
  const param::Parameter& one = single.c->programs()->parameter();
  EXPECT_EQ(one.StepCount, 0);
  EXPECT_EQ(one.Min, one.Max);
  EXPECT_EQ(one.FormatValue(0.7), "Default");
  EXPECT_EQ(*single.c->programs()->index(1.0), 0);

  rig later(rigOptions().stopped().withPrograms({1, "P", 8, {"A", "B", "C"}, 2}));
  EXPECT_EQ(later.c->programs()->current(), 2);
}

TEST(FactoryPrograms, IndexRoundsToTheNearestProgram) {
  rig r(rigOptions().stopped());
  auto* programs = r.c->programs();
  struct Case {
    double normalized;
    int32_t program;
  } cases[] = {{0, 0}, {0.24, 0}, {0.25, 1}, {0.74, 1}, {0.75, 2}, {1, 2}, {7, 2}, {-1, 0}};
  for (const Case& k : cases) EXPECT_EQ(*programs->index(k.normalized), k.program) << k.normalized;
  EXPECT_FALSE(programs->index(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(programs->index(std::numeric_limits<double>::infinity()));
}

TEST(FactoryPrograms, ControllerSelectionWhileStoppedAppliesAtOnce) {
  rig r(rigOptions().stopped());
  ASSERT_TRUE(r.c->SetParamNormalized(8, 1.0));
  using applied = std::pair<int32_t, double>;
  EXPECT_EQ(r.fx->appliedPrograms, (std::vector<applied>{{2, 0}}));  // the old program still showed
  EXPECT_EQ(r.c->programs()->current(), 2);
  EXPECT_EQ(r.c->GetParamNormalized(8), 1.0);
  // The current program again: nothing to apply.
  ASSERT_TRUE(r.c->SetParamNormalized(8, 0.9));
  EXPECT_EQ(r.fx->appliedPrograms.size(), 1u);
  auto st = r.c->SetParamNormalized(8, std::numeric_limits<double>::quiet_NaN());
  ASSERT_FALSE(st);
  EXPECT_EQ(vst3::ErrorCode(st.error()), -2);
  EXPECT_TRUE(r.fx->controllerChanges.empty());  // program selections are not parameter edits
}

TEST(FactoryPrograms, ControllerSelectionWhileProcessingWaitsForTheNextBlock) {
  rig r(rigOptions().stopped());
  ASSERT_TRUE(r.c->SetProcessing(true));
  ASSERT_TRUE(r.c->SetParamNormalized(8, 1.0));
  EXPECT_TRUE(r.fx->appliedPrograms.empty());
  EXPECT_EQ(r.c->programs()->pending(), 2);
  ASSERT_TRUE(process(r));
  ASSERT_EQ(r.fx->appliedPrograms.size(), 1u);
  EXPECT_EQ(r.fx->appliedPrograms[0].first, 2);
  EXPECT_EQ(r.fx->appliedInChunk[0], 0u);  // before the block's audio
  EXPECT_FALSE(r.c->programs()->pending());
  ASSERT_TRUE(process(r));
  EXPECT_EQ(r.fx->appliedPrograms.size(), 1u);
}

TEST(FactoryPrograms, HostDeliveringTheSameSelectionAppliesItOnce) {
  rig r(rigOptions().stopped());
  ASSERT_TRUE(r.c->SetProcessing(true));
  ASSERT_TRUE(r.c->SetParamNormalized(8, 1.0));
  ASSERT_TRUE(process(r, {host::ParamValueQueue(8, {{64, 1.0}})}));
  ASSERT_EQ(r.fx->appliedPrograms.size(), 1u);
  EXPECT_EQ(r.fx->appliedInChunk[0], 1u);  // at its place in the block, after the first chunk
  EXPECT_FALSE(r.c->programs()->pending());
  EXPECT_TRUE(r.fx->automationChanges.empty());  // consumed by the framework
}

TEST(FactoryPrograms, HostSelectingAnotherProgramKeepsOursWaiting) {
  rig r(rigOptions().stopped());
  ASSERT_TRUE(r.c->SetProcessing(true));
  ASSERT_TRUE(r.c->SetParamNormalized(8, 1.0));
  ASSERT_TRUE(process(r, {host::ParamValueQueue(8, {{0, 0.5}})}));
  using applied = std::pair<int32_t, double>;
  EXPECT_EQ(r.fx->appliedPrograms, (std::vector<applied>{{1, 0}}));
  EXPECT_EQ(r.c->programs()->pending(), 2);
  ASSERT_TRUE(process(r));
  EXPECT_EQ(r.fx->appliedPrograms, (std::vector<applied>{{1, 0}, {2, 1}}));
}

TEST(FactoryPrograms, PendingSurvivesStopAndDiesWithStateLoad) {
  rig r(rigOptions().stopped());
  ASSERT_TRUE(r.c->SetProcessing(true));
  ASSERT_TRUE(r.c->SetParamNormalized(8, 0.5));
  ASSERT_TRUE(r.c->SetProcessing(false));
  EXPECT_EQ(r.c->programs()->pending(), 1);
  ASSERT_TRUE(r.c->SetProcessing(true));
  auto state = r.c->GetState();
  ASSERT_TRUE(state);
  ASSERT_TRUE(r.c->SetState(*state));
  EXPECT_FALSE(r.c->programs()->pending());
  ASSERT_TRUE(process(r));
  EXPECT_TRUE(r.fx->appliedPrograms.empty());
  // Processing is still marked: the next controller selection waits again.
  ASSERT_TRUE(r.c->SetParamNormalized(8, 1.0));
  EXPECT_TRUE(r.fx->appliedPrograms.empty());
}

TEST(FactoryPrograms, RestoringTheProgramParameterDoesNotApplyIt) {
  rig a(rigOptions().stopped());
  ASSERT_TRUE(a.c->SetParamNormalized(8, 1.0));
  rig b(rigOptions().stopped());
  ASSERT_TRUE(b.c->SetState(*a.c->GetState()));
  EXPECT_EQ(b.c->programs()->current(), 2);
  EXPECT_TRUE(b.fx->appliedPrograms.empty());
}

}  // namespace
