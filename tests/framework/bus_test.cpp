#include <gtest/gtest.h>

#include "vexkit/framework/bus/configuration.hpp"

namespace {

using namespace vexkit::bus;

TEST(Bus, StereoPresetAnswersQueries) {
  Configuration cfg = Stereo();
  EXPECT_EQ(cfg.GetBusCount(kAudio, kInput), 1);
  EXPECT_EQ(cfg.GetBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(cfg.GetBusCount(kEvent, kInput), 0);
  EXPECT_EQ(cfg.GetBusCount(7, kInput), 0);

  auto in = cfg.GetBusInfo(kAudio, kInput, 0);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Name, "Stereo In");
  EXPECT_EQ(in->ChannelCount, 2);
  EXPECT_EQ(in->BusType, kMain);
  EXPECT_TRUE(in->IsActive);
  auto out = cfg.GetBusInfo(kAudio, kOutput, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Name, "Stereo Out");

  struct Missing {
    int32_t mediaType, direction, index;
  } missing[] = {{kAudio, kInput, 1}, {kEvent, kOutput, 0}, {kAudio, kInput, -1}, {2, kInput, 0}};
  for (const Missing& m : missing) {
    EXPECT_FALSE(cfg.GetBusInfo(m.mediaType, m.direction, m.index)) << m.mediaType << m.direction << m.index;
  }
}

TEST(Bus, ActivationChangesTheSharedFlagNotTheDefault) {
  Configuration cfg = Stereo();
  ASSERT_TRUE(cfg.SetBusActive(kAudio, kOutput, 0, false));
  auto out = cfg.GetBusInfo(kAudio, kOutput, 0);
  EXPECT_FALSE(out->IsActive);
  EXPECT_FALSE(out->Active());
  EXPECT_TRUE(out->DefaultActive());
  EXPECT_FALSE(cfg.Find(kAudio, kOutput, 0)->Active());
  EXPECT_TRUE(cfg.GetBusInfo(kAudio, kInput, 0)->IsActive);

  // A copy handed out earlier is not the bus: changing it changes nothing.
  out->IsActive = true;
  out->Name = "changed";
  EXPECT_EQ(cfg.GetBusInfo(kAudio, kOutput, 0)->Name, "Stereo Out");
}

TEST(Bus, MissingBusActivationNamesTheAddress) {
  Configuration cfg = Stereo();
  auto st = cfg.SetBusActive(kEvent, kInput, 0, true);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrBusNotFound));
  EXPECT_EQ(st.error().Message(), "bus not found: mediaType=1, direction=0, index=0");
}

TEST(Bus, BusWithoutSharedFlagUsesIsActive) {
  Info aux;
  aux.MediaType = kAudio;
  aux.Direction = kInput;
  aux.ChannelCount = 1;
  aux.Name = "Side";
  aux.BusType = kAux;
  aux.IsActive = false;
  aux.defaultActive = true;  // ignored without a shared flag
  Configuration cfg({Info::Shared(kAudio, kInput, 2, "Main", kMain, true), aux}, {});
  EXPECT_FALSE(cfg.Find(kAudio, kInput, 1)->DefaultActive());
  ASSERT_TRUE(cfg.SetBusActive(kAudio, kInput, 1, true));
  EXPECT_TRUE(cfg.GetBusInfo(kAudio, kInput, 1)->Active());
  EXPECT_TRUE(cfg.Find(kAudio, kInput, 1)->DefaultActive());
}

}  // namespace
