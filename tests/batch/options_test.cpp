// The command line: what each spelling sets, and what it refuses.
#include <gtest/gtest.h>

#include "tools/quelbrand-batch/batch.hpp"
#include "tools/quelbrand-batch/options.hpp"
#include "tools/quelbrand-batch/progress.hpp"

namespace quelbrand_batch {
namespace {

TEST(ParseOptions, ReadsTheOptionsAUserWrites) {
  auto o = ParseOptions({"-s",
                         "Fundamental Frequency=60",
                         "--set=Highpass Active=0",
                         "--program",
                         "60 Hz",
                         "--auto",
                         "--auto-seconds",
                         "12.5",
                         "-b",
                         "256",
                         "--removed",
                         "hum.wav",
                         "--plot=p.png",
                         "-o",
                         "out.flac",
                         "--edition",
                         "archive",
                         "-y",
                         "--measure-at",
                         "60",
                         "in.wav"});
  ASSERT_TRUE(o) << o.error().Message();
  ASSERT_EQ(o->sets.size(), 2u);
  EXPECT_EQ(o->sets[0], (std::pair<std::string, std::string>{"Fundamental Frequency", "60"}));
  EXPECT_EQ(o->sets[1], (std::pair<std::string, std::string>{"Highpass Active", "0"}));
  EXPECT_EQ(o->program, "60 Hz");
  EXPECT_TRUE(o->autoFundamental);
  EXPECT_EQ(o->autoSeconds, 12.5);
  EXPECT_EQ(o->blockSize, 256);
  EXPECT_EQ(o->removed, "hum.wav");
  EXPECT_EQ(o->plot, "p.png");
  EXPECT_EQ(o->output, "out.flac");
  EXPECT_EQ(o->edition, "archive");
  EXPECT_TRUE(o->overwrite);
  EXPECT_EQ(o->measureAt, 60);
  EXPECT_EQ(o->inputs, std::vector<std::string>{"in.wav"});

  auto many = ParseOptions({"-d", "clean", "a.wav", "--", "-b.wav"});
  ASSERT_TRUE(many) << many.error().Message();
  EXPECT_EQ(many->inputs, (std::vector<std::string>{"a.wav", "-b.wav"}));
  EXPECT_EQ(OutputPathFor(*many, "rec/a.wav"), "clean/a.wav");
  auto beside = ParseOptions({"-t", "flac", "rec/a.wav"});
  ASSERT_TRUE(beside);
  EXPECT_EQ(OutputPathFor(*beside, "rec/a.wav"), "rec/a-dehum.flac");

  // Short flags combine; a value may follow its letter.
  auto combined = ParseOptions({"-yq", "-j4", "-ob.wav", "--no-dither", "--preroll", "2.5", "--fail-fast", "a.wav"});
  ASSERT_TRUE(combined) << combined.error().Message();
  EXPECT_TRUE(combined->overwrite);
  EXPECT_TRUE(combined->quiet);
  EXPECT_EQ(combined->jobs, 4);
  EXPECT_EQ(combined->output, "b.wav");
  EXPECT_FALSE(combined->dither);
  EXPECT_EQ(combined->preroll, 2.5);
  EXPECT_TRUE(combined->failFast);
  auto yj = ParseOptions({"-qj", "2", "a.wav"});
  ASSERT_TRUE(yj) << yj.error().Message();
  EXPECT_EQ(yj->jobs, 2);
  EXPECT_TRUE(yj->quiet);

  auto demo = ParseOptions({"--demo"});
  ASSERT_TRUE(demo);
  EXPECT_EQ(demo->inputs, std::vector<std::string>{"quelbrand-demo.wav"});
}

TEST(ParseOptions, RefusesWhatItCannotMean) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--frobnicate", "in.wav"},
      {"-s", "no equals sign", "in.wav"},
      {"-s", "=60", "in.wav"},
      {"-b", "0", "in.wav"},
      {"-b", "12.5", "in.wav"},
      {"-b", "lots", "in.wav"},
      {"--auto-seconds", "-1", "in.wav"},
      {"in.wav", "-o"},
      {"-o", "x.wav", "a.wav", "b.wav"},
      {"--removed", "r.wav", "a.wav", "b.wav"},
      {"--plot", "p.png", "a.wav", "b.wav"},
      {"-o", "x.wav", "-d", "dir", "a.wav"},
      {"--demo", "a.wav"},
      {"--auto=yes", "a.wav"},
      {"-j", "0", "a.wav"},
      {"-j", "1.5", "a.wav"},
      {"-yz", "a.wav"},
      {"--preroll", "-1", "a.wav"},
      {"-y", "--skip-existing", "a.wav"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    auto o = ParseOptions(args);
    EXPECT_FALSE(o) << joined;
    if (!o) {
      EXPECT_TRUE(base::Is(o.error(), ErrUsage)) << joined;
      // Plain sentences: the error's identity stays out of the text.
      EXPECT_EQ(o.error().Message().find(": usage"), std::string::npos) << o.error().Message();
    }
  }
}

TEST(Progress, LineShowsTheShareDone) {
  EXPECT_EQ(Progress::Line("x", 0, 200, 10), "x [..........]   0%");
  EXPECT_EQ(Progress::Line("x", 50, 200, 10), "x [##........]  25%");
  EXPECT_EQ(Progress::Line("x", 300, 200, 10), "x [##########] 100%");
  EXPECT_EQ(Progress::Line("x", 7, 0, 10), "x 7 frames");
  // Elapsed and left: minutes and seconds, hours once there are any.
  EXPECT_EQ(Progress::Clock(0), "0:00");
  EXPECT_EQ(Progress::Clock(59.6), "1:00");
  EXPECT_EQ(Progress::Clock(3599), "59:59");
  EXPECT_EQ(Progress::Clock(3600 + 62), "1:01:02");
  EXPECT_EQ(Progress::Clock(-5), "0:00");
}

}  // namespace
}  // namespace quelbrand_batch
