// quelbrand-batch run as a user runs it, on generated files, with the bundle built here.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/quelbrand-batch/analysis.hpp"
#include "tools/quelbrand-batch/audio_file.hpp"
#include "tools/quelbrand-batch/signal.hpp"

namespace batch {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

struct Row {
  int number;
  double frequency, before, after, change;
};

// The harmonic table of a report.
std::vector<Row> Rows(const std::string& report) {
  std::vector<Row> rows;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    Row r{};
    if (std::sscanf(line.c_str(), " %d %lf Hz %lf dB %lf dB %lf dB", &r.number, &r.frequency, &r.before, &r.after,
                    &r.change) == 5)
      rows.push_back(r);
  }
  return rows;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class BatchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qb-batch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  Outcome Run(const std::vector<std::string>& args, bool withPlugin = true) const {
    std::string cmd = Quote(QB_BATCH_PROGRAM);
    if (withPlugin) cmd += " --plugin " + Quote(QB_BATCH_BUNDLE);
    for (const auto& a : args) cmd += " " + Quote(a);
    const std::string errPath = Path("stderr.txt");
    cmd += " 2>" + Quote(errPath);
    Outcome o;
    std::FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
    const int st = pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(errPath);
    o.err.assign(std::istreambuf_iterator<char>(e), {});
    return o;
  }

  void Write(const std::string& name, const Block& b, int rate, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) const {
    auto w = AudioWriter::Create(Path(name), AudioInfo{rate, static_cast<int>(b.data.size()), 0, format});
    ASSERT_TRUE(w) << w.error().Message();
    ASSERT_TRUE(w->Write(b));
    ASSERT_TRUE(w->Close());
  }

  static Block Read(const std::string& path) {
    auto r = AudioReader::Open(path);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    Block all;
    if (!r) return all;
    all.Resize(r->Info().channels, 0);
    Block b;
    b.Resize(r->Info().channels, 65536);
    for (;;) {
      EXPECT_TRUE(r->Read(b, 65536));
      if (b.frames == 0) break;
      for (size_t c = 0; c < b.data.size(); ++c) all.data[c].insert(all.data[c].end(), b.data[c].begin(), b.data[c].begin() + b.frames);
      all.frames += b.frames;
    }
    return all;
  }

  fs::path dir_;
};

// Hum at 50 Hz with seven harmonics, falling in level, as mains hum does.
std::vector<Sine> MainsHum(double f) { return Hum(f, {0.05, 0.02, 0.03, 0.01, 0.012, 0.005, 0.006, 0.003}); }

TEST_F(BatchRun, ReportsTheHumReductionForMonoAndStereoAtEachRate) {
  struct Case {
    const char* name;
    int rate, channels;
    double seconds, hum;
    std::vector<std::string> args;
    double minFundamentalCut;  // dB at the fundamental, at least
  };
  // Whatever the rate, some harmonic must come down by 10 dB or more.
  const Case cases[] = {
      {"mono 44.1 kHz, defaults", 44100, 1, 8, 50, {}, 30},
      {"stereo 44.1 kHz, 60 Hz program", 44100, 2, 8, 60, {"--program", "60 Hz"}, 30},
      {"stereo 44.1 kHz, archive edition", 44100, 2, 8, 50, {"--edition", "archive"}, 30},
      {"stereo 48 kHz, --auto", 48000, 2, 8, 50, {"--auto"}, 20},
      {"mono 96 kHz, --auto", 96000, 1, 8, 60, {"--auto"}, 0},
      {"stereo 48 kHz, three minutes, --auto", 48000, 2, 180, 50, {"--auto", "--auto-seconds", "10"}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("in.wav", Sines(MainsHum(c.hum), c.rate, c.channels, static_cast<int64_t>(c.seconds * c.rate)), c.rate);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-y", "-o", Path("out.wav"), Path("in.wav")});
    const Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto rows = Rows(o.out);
    ASSERT_EQ(rows.size(), 8u) << o.out;
    EXPECT_NEAR(rows[0].frequency, c.hum, 0.02) << o.out;
    EXPECT_NEAR(rows[0].before, 20 * std::log10(0.05), 0.5) << o.out;
    EXPECT_LE(rows[0].change, -c.minFundamentalCut) << o.out;
    double best = 0;
    for (const auto& row : rows) best = std::min(best, row.change);
    EXPECT_LE(best, -10) << o.out;
    // The report's figures are the file's: measure the written output independently.
    const Block out = Read(Path("out.wav"));
    EXPECT_EQ(out.frames, static_cast<int64_t>(c.seconds * c.rate));
    ASSERT_EQ(static_cast<int>(out.data.size()), c.channels);
    ToneMeter meter({rows[0].frequency}, c.rate, 4 * c.rate);
    meter.Add(out.data[0].data(), out.frames);
    EXPECT_NEAR(meter.LevelsDb()[0], rows[0].after, c.channels == 1 ? 0.2 : 3.0) << o.out;
  }
}

TEST_F(BatchRun, KeepsTheContentBetweenTheNotches) {
  const int rate = 44100;
  // Tones halfway between harmonics, and well above them.
  const std::vector<double> between = {75, 125, 175, 275, 1000, 5000};
  auto sines = MainsHum(50);
  for (double f : between) sines.push_back({f, 0.05, f / 100});
  Write("in.wav", Sines(sines, rate, 2, 10 * rate), rate);
  const Outcome o = Run({"--set", "Highpass Active=0", "-o", Path("out.wav"), Path("in.wav")});
  ASSERT_EQ(o.status, 0) << o.err;
  const Block out = Read(Path("out.wav"));
  ToneMeter meter(between, rate, 4 * rate);
  meter.Add(out.data[1].data(), out.frames);
  const auto db = meter.LevelsDb();
  for (size_t i = 0; i < between.size(); ++i) EXPECT_NEAR(db[i], 20 * std::log10(0.05), 0.5) << between[i] << " Hz";
}

TEST_F(BatchRun, MonoIsProcessedAsTheLeftOfAStereoPair) {
  const int rate = 48000;
  const Block stereo = Sines(MainsHum(50), rate, 2, 3 * rate);
  Block mono = stereo;
  mono.data.resize(1);
  Write("mono.wav", mono, rate);
  Write("stereo.wav", stereo, rate);
  fs::create_directories(Path("out"));
  for (const char* f : {"mono.wav", "stereo.wav"}) ASSERT_EQ(Run({"-q", "--auto", "-d", Path("out"), Path(f)}).status, 0);
  const Block m = Read(Path("out/mono.wav")), s = Read(Path("out/stereo.wav"));
  ASSERT_EQ(m.data.size(), 1u);
  EXPECT_EQ(m.data[0], s.data[0]);
}

TEST_F(BatchRun, WritesWhatWasRemovedAndAPlot) {
  const int rate = 44100;
  const Block in = DemoRecording(rate, 4);
  Write("in.wav", in, rate);
  const Outcome o = Run({"--removed", Path("hum.wav"), "--plot", Path("plot.png"), Path("in.wav")});
  ASSERT_EQ(o.status, 0) << o.err;
  const Block out = Read(Path("in-dehum.wav")), removed = Read(Path("hum.wav"));
  ASSERT_EQ(removed.frames, in.frames);
  double worst = 0;
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < static_cast<size_t>(in.frames); ++i)
      worst = std::max(worst, std::abs(static_cast<double>(out.data[c][i]) + removed.data[c][i] - in.data[c][i]));
  EXPECT_LT(worst, 1e-6);
  std::ifstream png(Path("plot.png"), std::ios::binary);
  char sig[8] = {};
  png.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  EXPECT_GT(fs::file_size(Path("plot.png")), 20000u);
}

TEST_F(BatchRun, KeepsTheInputUnlessToldToReplaceIt) {
  const int rate = 44100;
  Write("in.flac", Sines(MainsHum(50), rate, 1, 2 * rate), rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const auto before = fs::file_size(Path("in.flac"));
  Outcome o = Run({"-o", Path("in.flac"), Path("in.flac")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("--overwrite-input"), std::string::npos) << o.err;
  EXPECT_EQ(fs::file_size(Path("in.flac")), before);
  o = Run({"-q", "--overwrite-input", "-o", Path("in.flac"), Path("in.flac")});
  ASSERT_EQ(o.status, 0) << o.err;
  auto r = AudioReader::Open(Path("in.flac"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Info().format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(r->Info().frames, 2 * rate);
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("quelbrand-tmp"), std::string::npos) << e.path();
}

TEST_F(BatchRun, FailsClearlyOnBadInputOutputPluginOrParameters) {
  const int rate = 44100;
  Write("in.wav", Sines(MainsHum(50), rate, 2, rate), rate);
  Write("exists.wav", Sines({{1000, 0.1}}, rate, 1, 100), rate);
  {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 4;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(Path("quad.wav").c_str(), SFM_WRITE, &info);
    const short frame[4] = {};
    sf_writef_short(f, frame, 1);
    sf_close(f);
  }
  std::ofstream(Path("junk.wav")) << "not audio";
  std::ofstream(Path("fake.so")) << "not a shared object";
  const std::string in = Path("in.wav"), out = Path("out.wav");
  fs::create_directories(Path("sub"));
  fs::create_directories(Path("clean"));
  fs::copy_file(in, Path("sub/in.wav"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
    bool withPlugin = true;
  };
  const Case cases[] = {
      {"missing input", {"-o", out, Path("nope.wav")}, 1, "nope.wav"},
      {"input not audio", {"-o", out, Path("junk.wav")}, 1, "junk.wav"},
      {"four channels", {"-o", out, Path("quad.wav")}, 1, "4 channels"},
      {"unwritable output", {"-o", Path("no/dir/out.wav"), in}, 1, "no/dir/out.wav"},
      {"output exists", {"-o", Path("exists.wav"), in}, 1, "-y"},
      {"removed over the input", {"--overwrite-input", "--removed", in, "-o", out, in}, 1, "output is the input"},
      {"plot over the output", {"--plot", out, "-o", out, in}, 1, "is the output file"},
      {"two inputs, one output", {"-d", Path("clean"), in, Path("sub/in.wav")}, 1, "earlier input"},  // and nothing is written
      {"bundle missing", {"--plugin", Path("Nothing.vst3"), "-o", out, in}, 1, "does not load", false},
      {"bundle not a module", {"--plugin", Path("fake.so"), "-o", out, in}, 1, "does not load", false},
      {"unknown parameter", {"--set", "Wobble=3", "-o", out, in}, 1, "unknown parameter"},
      {"value refused", {"--set", "Fundamental Frequency=lots", "-o", out, in}, 1, "not accepted"},
      {"unknown program", {"--program", "70 Hz", "-o", out, in}, 1, "unknown program"},
      {"archive has one program", {"--edition", "archive", "--program", "60 Hz", "-o", out, in}, 1, "unknown program"},
      {"unknown edition", {"--edition", "2031", "-o", out, in}, 1, "no such plug-in class"},
      {"bad option", {"--frobnicate", in}, 2, "unknown option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c.args, c.withPlugin);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(Path("clean/in.wav")));
    EXPECT_EQ(o.err.find("#"), std::string::npos) << "no progress bar when stderr is not a terminal";
  }
}

TEST_F(BatchRun, SetsParametersAsTheirTextAndReportsHowTheFundamentalWasChosen) {
  const int rate = 44100;
  Write("in.wav", Sines(MainsHum(60), rate, 1, 3 * rate), rate);
  struct Case {
    std::vector<std::string> args;
    const char* fundamental;
    const char* source;
  };
  const Case cases[] = {
      {{}, "50.00 Hz", "default"},
      {{"--set", "Fundamental Frequency=60"}, "60.00 Hz", "--set"},
      {{"--program", "60 Hz"}, "60.00 Hz", "program"},
      {{"--auto"}, "60.00 Hz", "Capture Hum Profile"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-y", "-o", Path("out.wav"), Path("in.wav")});
    const Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto line = o.out.substr(o.out.find("fundamental"), o.out.find('\n', o.out.find("fundamental")) - o.out.find("fundamental"));
    EXPECT_NE(line.find(c.fundamental), std::string::npos) << line;
    EXPECT_NE(line.find(c.source), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace batch
