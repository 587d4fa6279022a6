// quelbrand-batch run as a user runs it, on generated files, with the bundle built here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/quelbrand-batch/analysis.hpp"
#include "tools/quelbrand-batch/audio_file.hpp"
#include "tools/quelbrand-batch/signal.hpp"

namespace quelbrand_batch {
namespace {

namespace fs = std::filesystem;

// What one finished run left behind. status is the exit code, or -1 when the command did not exit
// normally. out and err hold the whole of each stream.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// One line of the harmonic table: number counts from 1 at the fundamental, frequency is in Hz, and
// the other three are in dB. change is negative when the harmonic came down.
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
    // Only a line that yields all five values becomes a row. Titles, warnings and the time line
    // stop the scan early and are passed over, so the count of rows is also the count of harmonics
    // reported.
    if (std::sscanf(line.c_str(), " %d %lf Hz %lf dB %lf dB %lf dB", &r.number, &r.frequency, &r.before, &r.after,
                    &r.change) == 5)
      rows.push_back(r);
  }
  return rows;
}

// Makes one shell word of any text. Inside single quotes the shell takes everything literally
// except the quote itself, so that one closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Gives each test a folder of its own and the means to run the program in it, in the foreground
// (Run) or in the background (Start, then Wait). File names go through Path, so nothing is written
// outside the folder.
class BatchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the test's name keeps
    // tests within one process apart.
    dir_ = fs::temp_directory_path() / ("qb-batch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The same path can come back, for instance when one process repeats a test that failed and
    // kept its folder. Old outputs would then trip the program's refusal to overwrite.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // A failed test keeps its folder, with the sound files and logs, for a look afterwards.
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the program through the shell and waits for it. Every argument is quoted, so redirections
  // and pipes cannot be passed in here. Set withPlugin to false when the arguments must be the
  // only ones to name a bundle.
  Outcome Run(const std::vector<std::string>& args, bool withPlugin = true) const {
    std::string cmd = Quote(QB_BATCH_PROGRAM);
    if (withPlugin) cmd += " --plugin " + Quote(QB_BATCH_BUNDLE);
    for (const auto& a : args) cmd += " " + Quote(a);
    // stderr goes to a file, not a second pipe: with two pipes read one after the other, a program
    // that filled the unread one would block for good. The shell truncates the file at each run,
    // so err holds this run's text only.
    const std::string errPath = Path("stderr.txt");
    cmd += " 2>" + Quote(errPath);
    Outcome o;
    std::FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
    const int st = pclose(p);
    // The status is that of the shell which popen starts, and the shell passes on the program's
    // exit code.
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(errPath);
    o.err.assign(std::istreambuf_iterator<char>(e), {});
    return o;
  }

  // Starts the program without waiting; its output goes to files in the test's folder.
  pid_t Start(const std::vector<std::string>& args, const std::string& tag) const {
    // These strings own the characters that argv points into, so the vector must be complete
    // before the pointers are taken and must stay unchanged until the spawn.
    std::vector<std::string> all = {QB_BATCH_PROGRAM, "--plugin", QB_BATCH_BUNDLE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    // The argument list ends with a null pointer, as exec requires.
    argv.push_back(nullptr);
    // Spawned without a shell, so the pid is the program's own and a signal sent to it reaches the
    // program directly.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, Path(tag + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, Path(tag + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns its error code instead of setting errno, which is why rc goes to
    // strerror.
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0) << std::strerror(rc);
    return pid;
  }
  // Returns the exit code, or a value below -100 for a death by signal: SIGKILL (9) gives -109. A
  // program that catches SIGINT and exits with 130 can thus be told from one that the signal
  // killed, which gives -102.
  static int Wait(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -100 - WTERMSIG(st);
  }
  // The whole of a file in the test's folder; one that cannot be opened reads as an empty string.
  std::string Slurp(const std::string& name) const {
    std::ifstream e(Path(name));
    return std::string(std::istreambuf_iterator<char>(e), {});
  }
  // Waits until `name` exists with some data in it (a run is under way), at most 20 s.
  bool WaitForData(const std::string& name) const {
    for (int i = 0; i < 4000; ++i) {
      // With an error code passed in, a file that is not there yet does not throw out of the loop.
      std::error_code ec;
      if (fs::exists(Path(name), ec) && fs::file_size(Path(name), ec) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Names in the test's folder other than the logs the fixture keeps.
  std::vector<std::string> Listing(const std::string& sub = "") const {
    std::vector<std::string> names;
    // An empty sub leaves the path at the test's folder itself. Names that start with a dot are
    // listed too, so a forgotten .part file shows up in the comparisons.
    for (const auto& e : fs::directory_iterator(dir_ / sub)) {
      const std::string n = e.path().filename().string();
      if (!n.ends_with(".out") && !n.ends_with(".err") && n != "stderr.txt") names.push_back(n);
    }
    // The directory is walked in no particular order; sorting lets tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Writes a block as a sound file in the test's folder, 32-bit float unless told otherwise, with
  // one channel for each vector in the block. The ASSERTs leave only this helper: a failed write
  // is recorded, but the calling test runs on.
  void Write(const std::string& name, const Block& b, int rate, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) const {
    auto w = AudioWriter::Create(Path(name), AudioInfo{rate, static_cast<int>(b.data.size()), 0, format});
    ASSERT_TRUE(w) << w.error().Message();
    ASSERT_TRUE(w->Write(b));
    ASSERT_TRUE(w->Close());
  }

  // Reads a whole file into memory. It takes a full path, whereas Write takes a name within the
  // folder. If the file does not open, the failure is recorded and an empty block comes back.
  static Block Read(const std::string& path) {
    auto r = AudioReader::Open(path);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    Block all;
    if (!r) return all;
    // The channels are there from the start but empty, and the loop appends to them.
    all.Resize(r->Info().channels, 0);
    Block b;
    b.Resize(r->Info().channels, 65536);
    for (;;) {
      EXPECT_TRUE(r->Read(b, 65536));
      // A read of no frames is the end of the file.
      if (b.frames == 0) break;
      // b keeps its full size of 65536 while the last read usually fills less, so only the first
      // b.frames samples are taken.
      for (size_t c = 0; c < b.data.size(); ++c)
        all.data[c].insert(all.data[c].end(), b.data[c].begin(), b.data[c].begin() + b.frames);
      all.frames += b.frames;
    }
    return all;
  }

  fs::path dir_;
};

// Hum at 50 Hz with seven harmonics, falling in level, as mains hum does.
std::vector<Sine> MainsHum(double f) { return Hum(f, {0.05, 0.02, 0.03, 0.01, 0.012, 0.005, 0.006, 0.003}); }

// Checks the report from two sides: the levels before against the hum that was generated, and the
// levels after against a measurement of the written file.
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
    // Each case replaces in.wav. The length is in frames: 8 s at 44100 Hz is 352800.
    Write("in.wav", Sines(MainsHum(c.hum), c.rate, c.channels, static_cast<int64_t>(c.seconds * c.rate)), c.rate);
    std::vector<std::string> args = c.args;
    // The output of the case before is still there, so -y is needed from the second case on.
    args.insert(args.end(), {"-y", "-o", Path("out.wav"), Path("in.wav")});
    const Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto rows = Rows(o.out);
    // One row for each of the eight levels that MainsHum generates.
    ASSERT_EQ(rows.size(), 8u) << o.out;
    EXPECT_NEAR(rows[0].frequency, c.hum, 0.02) << o.out;
    // An amplitude of 0.05 is -26.02 dB.
    EXPECT_NEAR(rows[0].before, 20 * std::log10(0.05), 0.5) << o.out;
    // A minimum of 0 asks only that the fundamental is not louder than before. The 96 kHz case has
    // it because the classic notches cannot get down to a 60 Hz hum at that rate; the check on the
    // best harmonic below still applies there.
    EXPECT_LE(rows[0].change, -c.minFundamentalCut) << o.out;
    double best = 0;
    // best starts at 0, so a table in which nothing fell leaves it there and fails the next check.
    for (const auto& row : rows) best = std::min(best, row.change);
    EXPECT_LE(best, -10) << o.out;
    // The plug-in's processing is timed apart from the whole run and is part of it, so it
    // runs at least as many times faster than real time.
    const auto timeLine = o.out.find("  time ");
    ASSERT_NE(timeLine, std::string::npos) << o.out;
    double whole = 0, plugin = 0;
    // Fields marked %*f are read but neither stored nor counted, so a full match returns 2.
    ASSERT_EQ(
        std::sscanf(o.out.c_str() + timeLine,
                    " time %*f s of CPU for %*f s of audio (%lfx real time); the plug-in's processing %*f s (%lfx)",
                    &whole, &plugin),
        2)
        << o.out;
    EXPECT_GT(whole, 0) << o.out;
    EXPECT_GE(plugin, whole) << o.out;
    // The report's figures are the file's: measure the written output independently.
    const Block out = Read(Path("out.wav"));
    EXPECT_EQ(out.frames, static_cast<int64_t>(c.seconds * c.rate));
    ASSERT_EQ(static_cast<int>(out.data.size()), c.channels);
    // The report has one figure per harmonic for the whole file, while this meter hears the first
    // channel only. Hence 3 dB of tolerance for stereo and 0.2 dB for mono.
    ToneMeter meter({rows[0].frequency}, c.rate, 4 * c.rate);
    meter.Add(out.data[0].data(), out.frames);
    EXPECT_NEAR(meter.LevelsDb()[0], rows[0].after, c.channels == 1 ? 0.2 : 3.0) << o.out;
  }
}

// The counterpart of the hum test: what lies outside the notches must come through at its own
// level. The notches stand at their default of 50 Hz and its multiples.
TEST_F(BatchRun, KeepsTheContentBetweenTheNotches) {
  const int rate = 44100;
  // Tones halfway between harmonics, and well above them.
  const std::vector<double> between = {75, 125, 175, 275, 1000, 5000};
  auto sines = MainsHum(50);
  for (double f : between) sines.push_back({f, 0.05, f / 100});
  Write("in.wav", Sines(sines, rate, 2, 10 * rate), rate);
  // With the high-pass on, a loss at 75 Hz could come from it and not from the notches.
  const Outcome o = Run({"--set", "Highpass Active=0", "-o", Path("out.wav"), Path("in.wav")});
  ASSERT_EQ(o.status, 0) << o.err;
  const Block out = Read(Path("out.wav"));
  ToneMeter meter(between, rate, 4 * rate);
  // The second channel is measured here, where the test of the hum reduction measures the first.
  meter.Add(out.data[1].data(), out.frames);
  const auto db = meter.LevelsDb();
  for (size_t i = 0; i < between.size(); ++i) EXPECT_NEAR(db[i], 20 * std::log10(0.05), 0.5) << between[i] << " Hz";
}

// The mono file is the left channel of the stereo one, and both go through the program with the
// same options.
TEST_F(BatchRun, MonoIsProcessedAsTheLeftOfAStereoPair) {
  const int rate = 48000;
  const Block stereo = Sines(MainsHum(50), rate, 2, 3 * rate);
  Block mono = stereo;
  mono.data.resize(1);
  Write("mono.wav", mono, rate);
  Write("stereo.wav", stereo, rate);
  fs::create_directories(Path("out"));
  // With -d each output keeps its input's name, so the two do not collide in the one folder.
  for (const char* f : {"mono.wav", "stereo.wav"})
    ASSERT_EQ(Run({"-q", "--auto", "-d", Path("out"), Path(f)}).status, 0);
  const Block m = Read(Path("out/mono.wav")), s = Read(Path("out/stereo.wav"));
  ASSERT_EQ(m.data.size(), 1u);
  // Compared for exact equality, sample by sample: a mono file must take the same path through the
  // processing, captured profile included, and not merely sound alike.
  EXPECT_EQ(m.data[0], s.data[0]);
}

// Runs without -o, so the cleaned file gets its default name, in-dehum.wav, beside the input. Each
// case then checks the three extra outputs: the removed sound, the plot and the JSON report.
TEST_F(BatchRun, WritesWhatWasRemovedAndAPlot) {
  const int rate = 44100;
  const Block in = DemoRecording(rate, 4);
  Write("in.wav", in, rate);
  struct Case {
    const char* name;
    std::vector<std::string> plugin;  // empty: the classic bundle
  };
  std::vector<Case> cases = {{"the current edition", {}}};
#ifdef QB_BATCH_STUDIO_BUNDLE
  cases.push_back({"Quelbrand Studio", {"--plugin", QB_BATCH_STUDIO_BUNDLE}});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.plugin;
    args.insert(args.end(), {"-y", "--removed", Path("hum.wav"), "--plot", Path("plot.png"), "--report-json",
                             Path("r.json"), Path("in.wav")});
    // A case that names its own bundle runs without the fixture's --plugin.
    const Outcome o = Run(args, c.plugin.empty());
    ASSERT_EQ(o.status, 0) << o.err;
    const Block out = Read(Path("in-dehum.wav")), removed = Read(Path("hum.wav"));
    ASSERT_EQ(removed.frames, in.frames);
    // Output and removed sound must add up to the input: a sample of 0.50 that left as 0.48 needs
    // 0.02 in the removed file. A delay of even one sample between the files would break the sum.
    // The sum is taken in double so that float rounding adds nothing to the error.
    double worst = 0;
    for (size_t ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i < static_cast<size_t>(in.frames); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(out.data[ch][i]) + removed.data[ch][i] - in.data[ch][i]));
    EXPECT_LT(worst, 1e-6);
    std::ifstream png(Path("plot.png"), std::ios::binary);
    char sig[8] = {};
    png.read(sig, 8);
    // A PNG file starts with one byte that is not text, then these three letters.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    EXPECT_GT(fs::file_size(Path("plot.png")), 20000u);
    // The plotted response is the plug-in's as it ran: deep at the hum's lines, also for the
    // class that tracks (whose lines an impulse alone finds at their starting width).
    const std::string json = Slurp("r.json");
    for (const char* line : {"{\"number\": 1,", "{\"number\": 4,"}) {
      // Finds the harmonic's entry first, then the first response after it. The key with its
      // quotes, colon and space is 14 characters long, so the number starts there, and strtod
      // stops at whatever follows it.
      const auto at = json.find(line);
      ASSERT_NE(at, std::string::npos) << json;
      const auto response = json.find("\"responseDb\": ", at);
      ASSERT_NE(response, std::string::npos) << json;
      EXPECT_LT(std::strtod(json.c_str() + response + 14, nullptr), -30) << line << json;
    }
  }
}

// Naming the input as the output needs its own option. The first run must fail and leave the file
// as it was; the second replaces it.
TEST_F(BatchRun, KeepsTheInputUnlessToldToReplaceIt) {
  const int rate = 44100;
  Write("in.flac", Sines(MainsHum(50), rate, 1, 2 * rate), rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const auto before = fs::file_size(Path("in.flac"));
  Outcome o = Run({"-o", Path("in.flac"), Path("in.flac")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("--overwrite-input"), std::string::npos) << o.err;
  // The size stands in for the content: a rewritten or truncated file would hardly keep it to the
  // byte.
  EXPECT_EQ(fs::file_size(Path("in.flac")), before);
  // --overwrite-input is enough by itself to replace the file; -y is not given.
  o = Run({"-q", "--overwrite-input", "-o", Path("in.flac"), Path("in.flac")});
  ASSERT_EQ(o.status, 0) << o.err;
  auto r = AudioReader::Open(Path("in.flac"));
  ASSERT_TRUE(r);
  // No encoding was asked for, so the result keeps the input's container and sample format.
  EXPECT_EQ(r->Info().format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(r->Info().frames, 2 * rate);
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("quelbrand-tmp"), std::string::npos) << e.path();
}

// A table of runs that must fail. For each, the exit code, a telling piece of the message and the
// absence of any output are checked. All cases share the input files made here, so no case may
// change them.
TEST_F(BatchRun, FailsClearlyOnBadInputOutputPluginOrParameters) {
  const int rate = 44100;
  Write("in.wav", Sines(MainsHum(50), rate, 2, rate), rate);
  Write("exists.wav", Sines({{1000, 0.1}}, rate, 1, 100), rate);
  std::ofstream(Path("junk.wav")) << "not audio";
  // Opening the stream creates the file, and nothing is written to it: zero bytes.
  std::ofstream(Path("empty.wav")).flush();
  {
    // What an MP3 decoder probes and complains about on stderr.
    std::ofstream mp3(Path("noise.mp3"), std::ios::binary);
    // The first bytes look like an ID3 tag, so the file passes for an MP3 at first sight.
    mp3 << "ID3\x03";
    // A fixed seed gives the same bytes on every run. The product wraps at 32 bits, which is well
    // defined for unsigned numbers, and the top byte is taken because the low bits of such a
    // generator repeat quickly.
    uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) mp3.put(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  }
  std::ofstream(Path("fake.so")) << "not a shared object";
  const std::string in = Path("in.wav"), out = Path("out.wav");
  fs::create_directories(Path("sub"));
  fs::create_directories(Path("clean"));
  // The same file name in another folder: with -d both inputs would become clean/in.wav. The
  // folder also serves as the input that is a directory.
  fs::copy_file(in, Path("sub/in.wav"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // 1 for a run that could not be done, 2 for a command line that makes no sense.
    int status;
    const char* message;
    // False for the cases that name a bundle of their own, so that theirs is the only one.
    bool withPlugin = true;
  };
  // Each message is a piece of text that must occur somewhere in stderr, usually the file's name
  // or the reason. Note that --overwrite-input does not let --removed write over the input.
  const Case cases[] = {
      {"missing input", {"-o", out, Path("nope.wav")}, 1, "nope.wav"},
      {"input not audio", {"-o", out, Path("junk.wav")}, 1, "junk.wav"},
      {"a directory", {"-o", out, Path("sub")}, 1, "is a directory"},
      {"an empty file", {"-o", out, Path("empty.wav")}, 1, "the file is empty"},
      {"random bytes called .mp3", {"-o", out, Path("noise.mp3")}, 1, "not a sound file libsndfile can read"},
      {"unwritable output", {"-o", Path("no/dir/out.wav"), in}, 1, "no/dir/out.wav"},
      {"output exists", {"-o", Path("exists.wav"), in}, 1, "-y"},
      {"removed over the input", {"--overwrite-input", "--removed", in, "-o", out, in}, 1, "output is the input"},
      {"plot over the output", {"--plot", out, "-o", out, in}, 1, "is the output file"},
      {"two inputs, one output",
       {"-d", Path("clean"), in, Path("sub/in.wav")},
       1,
       "earlier input"},  // and nothing is written
      {"bundle missing", {"--plugin", Path("Nothing.vst3"), "-o", out, in}, 1, "does not load", false},
      {"bundle not a module", {"--plugin", Path("fake.so"), "-o", out, in}, 1, "does not load", false},
      // Mistakes on the command line exit 2, as every usage error.
      {"unknown parameter", {"--set", "Wobble=3", "-o", out, in}, 2, "unknown parameter"},
      {"value refused", {"--set", "Fundamental Frequency=lots", "-o", out, in}, 2, "not accepted"},
      {"NaN", {"--set", "Fundamental Frequency=nan", "-o", out, in}, 2, "takes 40.00 to 120.00 Hz"},
      {"infinite", {"--set", "Attenuation=-inf", "-o", out, in}, 2, "not a finite number"},
      {"above the range",
       {"--set", "Fundamental Frequency=1e9", "-o", out, in},
       2,
       "out of range; it takes 40.00 to 120.00"},
      {"below the range", {"--set", "Fundamental Frequency=39.9 Hz", "-o", out, in}, 2, "out of range"},
      {"order out of range", {"--set", "Highpass Order=100", "-o", out, in}, 2, "it takes 1 to 16"},
      {"unknown program", {"--program", "70 Hz", "-o", out, in}, 2, "unknown program"},
      {"archive has one program", {"--edition", "archive", "--program", "60 Hz", "-o", out, in}, 2, "unknown program"},
      {"unknown edition", {"--edition", "2031", "-o", out, in}, 2, "no such plug-in class"},
      {"bad option", {"--frobnicate", in}, 2, "unknown option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c.args, c.withPlugin);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Checked after every case, so a partial output is caught in the case that made it.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(Path("clean/in.wav")));
    EXPECT_EQ(o.err.find("#"), std::string::npos) << "no progress bar when stderr is not a terminal";
    // Only the tool speaks: no decoder's diagnostics, no error identities tacked on.
    EXPECT_EQ(o.err.find("Note:"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("mpg123"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(": usage"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("File does not exist"), std::string::npos) << o.err;
  }
}

// The input hums at 60 Hz while the default is 50 Hz, so the report shows whether the value came
// from the default, an option or the sound itself.
TEST_F(BatchRun, SetsParametersAsTheirTextAndReportsHowTheFundamentalWasChosen) {
  const int rate = 44100;
  Write("in.wav", Sines(MainsHum(60), rate, 1, 3 * rate), rate);
  struct Case {
    std::vector<std::string> args;
    const char* fundamental;
    const char* source;
  };
  // The first case stays at 50.00 Hz whatever the file holds; only --auto listens to it. A --set
  // of some other parameter after --program leaves the program as the source of the fundamental.
  const Case cases[] = {
      {{}, "50.00 Hz", "default"},
      {{"--set", "Fundamental Frequency=60"}, "60.00 Hz", "--set"},
      {{"--program", "60 Hz"}, "60.00 Hz", "program"},
      {{"--set", "Program=60 Hz"}, "60.00 Hz", "--set \"Program=60 Hz\""},
      {{"--program", "60 Hz", "--set", "Attenuation=30"}, "60.00 Hz", "program"},
      {{"--auto"}, "60.00 Hz", "Capture Hum Profile"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-y", "-o", Path("out.wav"), Path("in.wav")});
    const Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    // Cuts out the one line of the report that starts at the word, so a match elsewhere in the
    // report cannot pass for it.
    const auto line = o.out.substr(o.out.find("fundamental"),
                                   o.out.find('\n', o.out.find("fundamental")) - o.out.find("fundamental"));
    EXPECT_NE(line.find(c.fundamental), std::string::npos) << line;
    EXPECT_NE(line.find(c.source), std::string::npos) << line;
  }
}

// A file long enough that a run is still writing it when the test acts.
Block LongHum(int rate, double seconds) { return Sines(MainsHum(50), rate, 2, static_cast<int64_t>(seconds * rate)); }

// Interrupts a run in the middle of its writing, once with each signal. The second round starts in
// the folder that the first has left, which must hold nothing but the input.
TEST_F(BatchRun, AnInterruptedRunLeavesNoOutputAndExitsAsTheSignalSays) {
  const int rate = 48000;
  Write("in.wav", LongHum(rate, 240), rate);
  struct Case {
    // By the shell's custom the status is 128 plus the signal's number: 130 for SIGINT (2), 143
    // for SIGTERM (15).
    int signal, status;
  };
  for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
    SCOPED_TRACE(c.signal);
    const pid_t pid = Start({"-q", "--removed", Path("hum.wav"), "-o", Path("out.wav"), Path("in.wav")}, "run");
    // The output is written under a temporary name, a dot before and .part after, in the same
    // folder. Waiting for data in it ensures the signal arrives when there is something to clean
    // up.
    ASSERT_TRUE(WaitForData(".out.wav.part")) << Slurp("run.err");
    ::kill(pid, c.signal);
    // An exit code of 130 means that the program handled the signal and left by itself; killed by
    // it, Wait would return -102.
    EXPECT_EQ(Wait(pid), c.status) << Slurp("run.err");
    EXPECT_EQ(Listing(), std::vector<std::string>{"in.wav"}) << "temporaries and outputs removed";
  }
}

// Uses a file system of 1 MiB as the full disk. Mounting one takes privileges, so the test is
// skipped where that is refused.
TEST_F(BatchRun, AFullDiskLeavesNoOutputBehind) {
  fs::create_directories(Path("full"));
  if (::mount("tmpfs", Path("full").c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "mounting a small tmpfs is not permitted here (" << std::strerror(errno) << ")";
  // Unmounts on every way out of the test, a failed ASSERT included. It must happen before
  // TearDown, which cannot remove a folder that is still a mount point; a local object is
  // destroyed in time for that.
  struct Unmount {
    std::string dir;
    ~Unmount() { ::umount(dir.c_str()); }
  } unmount{Path("full")};
  const int rate = 44100;
  // 0.53 MB as 16-bit stereo: the output alone fits, with what was removed it does not.
  Write("small.wav", Sines(MainsHum(50), rate, 2, 3 * rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  Write("big.wav", LongHum(rate, 10), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // The sizes decide the cases. 10 s of 16-bit stereo is 1,764,000 bytes, too much for the
  // 1,048,576 there are. 3 s is 529,200 bytes, which fits once, but output and removed sound
  // together need 1,058,400.
  const Case cases[] = {
      {"the output does not fit", {"-o", Path("full/out.wav"), Path("big.wav")}},
      {"--removed does not fit", {"--removed", Path("full/hum.wav"), "-o", Path("full/out.wav"), Path("small.wav")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("No space left"), std::string::npos) << o.err;
    // An empty folder also means that the space is free again, which the next case and the last
    // run depend on.
    EXPECT_TRUE(Listing("full").empty());
  }
  // And with room, it works there.
  const Outcome o = Run({"-q", "-o", Path("full/out.wav"), Path("small.wav")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Listing("full"), std::vector<std::string>{"out.wav"});
}

// The first run is held to be busy once its temporary has data; the second then asks for the same
// output. At 120 s the input is long enough for the two to overlap.
TEST_F(BatchRun, TwoRunsOnOneOutputDoNotMix) {
  const int rate = 48000;
  Write("in.wav", LongHum(rate, 120), rate);
  const pid_t first = Start({"-q", "-y", "-o", Path("out.wav"), Path("in.wav")}, "first");
  ASSERT_TRUE(WaitForData(".out.wav.part"));
  // -y permits replacing a finished file, not joining in on one that is being written, so this run
  // must give up with status 1.
  const Outcome second = Run({"-q", "-y", "-o", Path("out.wav"), Path("in.wav")});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("being written by another run"), std::string::npos) << second.err;
  EXPECT_EQ(Wait(first), 0) << Slurp("first.err");
  // The first run's file is whole, all 5,760,000 frames of it, so the second did not disturb it.
  EXPECT_EQ(Read(Path("out.wav")).frames, 120 * rate);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"in.wav", "out.wav"}));

  // A temporary left by a killed run is taken over, and gone afterwards.
  std::ofstream(Path(".again.wav.part")) << "half a file from a run killed with SIGKILL";
  Write("short.wav", Sines(MainsHum(50), rate, 2, rate), rate);
  // A temporary that no living run is writing must not count as another run at work. The frame
  // count below shows that the old text did not end up in the new file.
  const Outcome again = Run({"-q", "-o", Path("again.wav"), Path("short.wav")});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Read(Path("again.wav")).frames, rate);
  EXPECT_FALSE(fs::exists(Path(".again.wav.part")));
}

// Three kinds of damaged or extreme sound that the program gets through with status 0, each with a
// warning on stderr.
TEST_F(BatchRun, WarnsOfTruncatedInputAndNonFiniteSamples) {
  const int rate = 44100;
  Write("whole.wav", Sines(MainsHum(50), rate, 2, 4 * rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Cut the file short: the header still promises four seconds.
  const auto bytes = fs::file_size(Path("whole.wav"));
  fs::copy_file(Path("whole.wav"), Path("cut.wav"));
  // Only the length is cut. The header keeps its count of 4 x 44100 = 176400 frames, the number
  // expected in the warning.
  fs::resize_file(Path("cut.wav"), bytes / 2);
  Outcome o = Run({"-o", Path("out.wav"), Path("cut.wav")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("truncated: its header promises 176400 frames"), std::string::npos) << o.err;
  // Counted by reading the file, because the cut may fall inside a frame and the header takes up
  // some of the bytes.
  const int64_t held = Read(Path("cut.wav")).frames;
  EXPECT_NE(o.err.find("it holds " + std::to_string(held)), std::string::npos) << o.err;
  // The output is as long as the sound that was there, not as the header claims.
  EXPECT_EQ(Read(Path("out.wav")).frames, held);

  Block nan = Sines(MainsHum(50), rate, 1, 4 * rate);
  // Three NaNs and one infinity, all within the 176400 samples, make the 4 in the warning.
  for (size_t at : {1000u, 50000u, 90000u}) nan.data[0][at] = std::nanf("");
  nan.data[0][120000] = INFINITY;
  Write("nan.wav", nan, rate);
  o = Run({"-o", Path("nan-out.wav"), Path("nan.wav")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("4 input samples are NaN or infinite"), std::string::npos) << o.err;
  const auto rows = Rows(o.out);
  ASSERT_EQ(rows.size(), 8u) << o.out;
  // One NaN in the sums would turn the level into NaN, and the comparison would fail; so the bad
  // samples were left out of the measurement.
  EXPECT_NEAR(rows[0].before, 20 * std::log10(0.05), 0.5) << o.out;
  // Any comparison with NaN is false, so this also catches an output spoilt by a NaN that stayed
  // in a filter's memory.
  for (const auto& r : rows) EXPECT_LT(r.after, 0) << o.out;
  EXPECT_NE(o.out.find("finite samples only"), std::string::npos) << o.out;

  // Output past full scale in 16 bits is clipped and counted.
  Write("loud.wav", Sines({{1000, 1.5}}, rate, 1, rate), rate);
  // The input is a float file, which can hold the peak of 1.5; 16-bit samples end at 1.0. The
  // warning must appear in spite of -q.
  o = Run({"-q", "--set", "Highpass Active=0", "-e", "pcm16", "-o", Path("loud-out.wav"), Path("loud.wav")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("output samples were beyond full scale and are clipped"), std::string::npos) << o.err;
}

// Runs the same five inputs several ways, each into a folder of its own, and the last run goes
// back to the first folder to finish it.
TEST_F(BatchRun, ManyFilesRunInParallelReportInOrderAndCarryOnPastAFailure) {
  const int rate = 44100;
  std::vector<std::string> inputs;
  for (int i = 0; i < 5; ++i) {
    // Hums of 48 to 52 Hz tell the files apart, and lengths of 2, 3, 4, 2 and 3 s let parallel
    // jobs finish in another order than they started.
    Write("f" + std::to_string(i) + ".wav", Sines(MainsHum(48 + 1.0 * i), rate, 2, (2 + i % 3) * rate), rate);
    inputs.push_back(Path("f" + std::to_string(i) + ".wav"));
  }
  std::ofstream(Path("f2.wav"), std::ios::trunc) << "not audio";  // the third fails
  // Takes its arguments by value, since it adds the output folder and the inputs to them.
  auto run = [&](std::vector<std::string> args, const std::string& out) {
    args.insert(args.end(), {"-d", Path(out)});
    args.insert(args.end(), inputs.begin(), inputs.end());
    return Run(args);
  };
  const Outcome one = run({"-j", "1"}, "one");
  const Outcome four = run({"-j", "4"}, "four");
  for (const Outcome* o : {&one, &four}) {
    // One failure among five is enough for status 1, although the other four files are written.
    EXPECT_EQ(o->status, 1) << o->err;
    // The reports come in input order, and the summary names every file.
    size_t at = 0;
    for (int i : {0, 1, 3, 4}) {
      // Each search starts where the last one ended, so a report out of order is not found.
      const size_t next = o->out.find("f" + std::to_string(i) + ".wav ->", at);
      EXPECT_NE(next, std::string::npos) << i << "\n" << o->out;
      at = next;
    }
    // FAILED is looked for after the summary's heading only, so it has to stand in the summary
    // itself.
    const size_t summary = o->out.find("h1 change");
    ASSERT_NE(summary, std::string::npos) << o->out;
    EXPECT_NE(o->out.find("FAILED", summary), std::string::npos) << o->out;
    EXPECT_NE(o->out.find("5 files: 4 done, 1 failed, 0 skipped"), std::string::npos) << o->out;
    EXPECT_NE(o->err.find("f2.wav"), std::string::npos) << o->err;
  }
  for (int i : {0, 1, 3, 4}) {
    const std::string name = "f" + std::to_string(i) + ".wav";
    // Compares the samples exactly, so no state may leak from one job to another.
    EXPECT_EQ(Read(Path("one/" + name)).data, Read(Path("four/" + name)).data) << name << ": -j changes nothing";
  }
  // --fail-fast: nothing after the failure is written.
  const Outcome fast = run({"-j", "1", "--fail-fast"}, "fast");
  EXPECT_EQ(fast.status, 1);
  // With a single job the order is certain: f0 and f1 are done, f2 fails, f3 and f4 are never
  // started. That gives 2 done, 1 failed and 2 skipped.
  EXPECT_EQ(Listing("fast"), (std::vector<std::string>{"f0.wav", "f1.wav"}));
  EXPECT_NE(fast.out.find("5 files: 2 done, 1 failed, 2 skipped"), std::string::npos) << fast.out;

  // --skip-existing resumes: done files are left as they are.
  const auto stamp = fs::last_write_time(Path("one/f0.wav"));
  std::ofstream(Path("f2.wav"), std::ios::trunc).flush();
  // The file that failed is now a real one. The folder "one" already holds the other four, so the
  // resumed run has just this file to do.
  Write("f2.wav", Sines(MainsHum(50), rate, 2, rate), rate);
  const Outcome resumed = run({"-j", "2", "--skip-existing"}, "one");
  // Skipped files do not count as failures.
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("5 files: 1 done, 0 failed, 4 skipped"), std::string::npos) << resumed.out;
  // An unchanged time shows that the file was not written again, not even with the same content.
  EXPECT_EQ(fs::last_write_time(Path("one/f0.wav")), stamp);
  EXPECT_TRUE(fs::exists(Path("one/f2.wav")));
}

// Covers where outputs go: beside the input with -dehum added to the name, or under the input's
// own name in the folder given with -d.
TEST_F(BatchRun, CreatesTheOutputFolderAndPassesOverItsOwnEarlierOutputs) {
  const int rate = 44100;
  Write("take.wav", Sines(MainsHum(50), rate, 1, rate), rate);
  ASSERT_EQ(Run({"-q", Path("take.wav")}).status, 0);  // take-dehum.wav
  // As a glob picks them up: the input and the earlier output.
  Outcome o = Run({"-q", "-y", Path("take.wav"), Path("take-dehum.wav")});
  // Passing over an earlier output is not an error. Without it, a second run over the same glob
  // would make take-dehum-dehum.wav.
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("take-dehum.wav: skipped: an earlier output"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(Path("take-dehum-dehum.wav")));
  // Neither new nor new/deeper exists yet; both are created.
  o = Run({"-q", "-d", Path("new/deeper"), Path("take.wav")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(Path("new/deeper/take.wav")));
}

// Six channels go through a plug-in that takes two at a time. Each channel carries a different
// tone, so a swapped or mixed pair would show in the levels.
TEST_F(BatchRun, CleansEveryChannelOfALocationRecording) {
  const int rate = 48000, channels = 6;
  // Each channel its own tone and a hum of its own level; the tones must come through.
  Block b;
  b.Resize(channels, 6 * rate);
  b.frames = 6 * rate;
  for (int c = 0; c < channels; ++c) {
    // The fundamental rises from 0.02 on the first channel to 0.12 on the last, and the tones run
    // from 500 to 1250 Hz in steps of 150.
    auto sines = Hum(50, {0.02 * (c + 1), 0.01, 0.01});
    sines.push_back({500.0 + 150 * c, 0.1});
    b.data[static_cast<size_t>(c)] = Sines(sines, rate, 1, b.frames).data[0];
  }
  Write("poly.wav", b, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  const Outcome o = Run({"--edition", "current", "--auto", "-o", Path("out.wav"), Path("poly.wav")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("instances     3, one per pair of channels"), std::string::npos) << o.out;
  const Block out = Read(Path("out.wav"));
  ASSERT_EQ(static_cast<int>(out.data.size()), channels);
  for (int c = 0; c < channels; ++c) {
    SCOPED_TRACE(c);
    // Both meters listen at the hum first and the channel's own tone second, and results keep that
    // order: index 0 is the hum, index 1 the tone.
    ToneMeter before({50, 500.0 + 150 * c}, rate, 2 * rate), after({50, 500.0 + 150 * c}, rate, 2 * rate);
    // The last four seconds: the notches have long settled.
    before.Add(b.data[static_cast<size_t>(c)].data() + 2 * rate, 4 * rate);
    after.Add(out.data[static_cast<size_t>(c)].data() + 2 * rate, 4 * rate);
    const auto db = before.LevelsDb(), da = after.LevelsDb();
    // A ratio to the channel's own input, so the different hum levels do not matter.
    EXPECT_LT(da[0] - db[0], -20) << "hum on channel " << c;
    EXPECT_NEAR(da[1], db[1], 0.5) << "tone on channel " << c;
  }
}

// Builds a file with all three kinds of metadata, runs it through, and compares what the reader
// finds in both files.
TEST_F(BatchRun, KeepsBroadcastWaveDataIXmlAndCueMarkers) {
  const int rate = 48000;
  {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    // Written with libsndfile directly, because Write has no way to add metadata.
    SNDFILE* f = sf_open(Path("bwf.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "Scene 12 take 3");
    std::strcpy(bext.originator, "Field recorder");
    std::strcpy(bext.origination_date, "2026-12-30");
    std::strcpy(bext.origination_time, "09:15:00");
    // Counted in samples since midnight: 172800000 / 48000 = 3600 s, one in the morning.
    bext.time_reference_low = 172800000;
    bext.version = 1;
    const char history[] = "A=PCM,F=48000,W=24,M=stereo\r\n";
    std::strcpy(bext.coding_history, history);
    // The size leaves out the terminating zero.
    bext.coding_history_size = sizeof history - 1;
    // Metadata is set before any sound is written, since libsndfile places the broadcast chunk in
    // the header ahead of the samples.
    ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    const std::string ixml = "<?xml version=\"1.0\"?><BWFXML><PROJECT>Quelbrand</PROJECT><SCENE>12</SCENE></BWFXML>";
    SF_CHUNK_INFO chunk{};
    std::memcpy(chunk.id, "iXML", 4);
    chunk.id_size = 4;
    chunk.datalen = static_cast<unsigned>(ixml.size());
    chunk.data = const_cast<char*>(ixml.data());
    ASSERT_EQ(sf_set_chunk(f, &chunk), SF_ERR_NO_ERROR);
    SF_CUES cues{};
    cues.cue_count = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      cues.cue_points[i].indx = static_cast<int32_t>(i + 1);
      // The markers lie at 0 and at 24000 frames, the latter half a second in.
      cues.cue_points[i].position = i * 24000;
      std::memcpy(&cues.cue_points[i].fcc_chunk, "data", 4);
      std::snprintf(cues.cue_points[i].name, sizeof cues.cue_points[i].name, "marker %u", i + 1);
      cues.cue_points[i].sample_offset = i * 24000;
    }
    ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    const Block b = Sines(MainsHum(50), rate, 2, rate);
    // libsndfile takes interleaved frames while a Block keeps its channels apart: channel c of
    // frame i goes to 2 * i + c.
    std::vector<float> inter(static_cast<size_t>(2 * b.frames));
    for (int64_t i = 0; i < b.frames; ++i)
      for (size_t c = 0; c < 2; ++c) inter[static_cast<size_t>(2 * i) + c] = b.data[c][static_cast<size_t>(i)];
    sf_writef_float(f, inter.data(), b.frames);
    sf_close(f);
  }
  const Outcome o = Run({"-q", "-o", Path("out.wav"), Path("bwf.wav")});
  ASSERT_EQ(o.status, 0) << o.err;
  auto in = AudioReader::Open(Path("bwf.wav"));
  auto out = AudioReader::Open(Path("out.wav"));
  ASSERT_TRUE(in && out);
  // Two files without metadata would also be equal, so the input must be shown to have some first.
  ASSERT_FALSE(in->Metadata().bext.empty());
  ASSERT_FALSE(in->Metadata().cues.empty());
  // The description travels whole; the coding history keeps its lines (a line for this
  // step may follow them).
  auto bext = [](const AudioMetadata& m) {
    // The metadata is kept as raw bytes whose length varies with the coding history. At most one
    // whole struct is copied, a shorter one leaves zeros behind it, and the last character is set
    // to zero so that the history is a proper string.
    SF_BROADCAST_INFO b{};
    std::memcpy(&b, m.bext.data(), std::min(m.bext.size(), sizeof b));
    b.coding_history[sizeof b.coding_history - 1] = 0;
    return b;
  };
  ASSERT_FALSE(out->Metadata().bext.empty());
  const SF_BROADCAST_INFO bi = bext(in->Metadata()), bo = bext(out->Metadata());
  // Compares everything ahead of the history's size. Size and history are left out because a line
  // may have been added.
  EXPECT_EQ(std::memcmp(&bi, &bo, offsetof(SF_BROADCAST_INFO, coding_history_size)), 0);
  EXPECT_STREQ(bo.description, "Scene 12 take 3");
  EXPECT_EQ(bo.time_reference_low, 172800000u);
  // True only when the input's history stands at the very start of the output's.
  EXPECT_EQ(std::string(bo.coding_history).rfind(bi.coding_history, 0), 0u) << bo.coding_history;
  EXPECT_EQ(out->Metadata().ixml, in->Metadata().ixml);
  EXPECT_NE(out->Metadata().ixml.find("<SCENE>12</SCENE>"), std::string::npos);
  EXPECT_EQ(out->Metadata().cues, in->Metadata().cues);
}

// Feeds in silence, so that the samples of the output can be judged as dither alone.
TEST_F(BatchRun, DithersSixteenBitOutputOnlyAndTheSameWayEachRun) {
  const int rate = 44100;
  // Digital silence in, silence out of the plug-in: anything in the file is the dither.
  Write("silence.wav", Sines({}, rate, 1, 2 * rate), rate);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool dithered;
  };
  const Case cases[] = {
      {"16 bits", {"-e", "pcm16"}, true},
      {"16 bits, --no-dither", {"-e", "pcm16", "--no-dither"}, false},
      {"24 bits", {"-e", "pcm24"}, false},
      {"float", {"-e", "float"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "-y", "-o", Path("out.wav"), Path("silence.wav")});
    ASSERT_EQ(Run(args).status, 0);
    const Block out = Read(Path("out.wav"));
    double sum = 0, sq = 0, peak = 0;
    for (float v : out.data[0]) {
      sum += v;
      sq += static_cast<double>(v) * v;
      peak = std::max(peak, std::abs(static_cast<double>(v)));
    }
    // Levels are given in steps of 16-bit sound. Triangular noise up to one step either way rounds
    // to 0 three times in four and to +1 or -1 otherwise, so the mean square is 1/4 and the RMS
    // half a step.
    const double lsb = 1.0 / 32768, n = static_cast<double>(out.frames);
    if (c.dithered) {
      // Triangular noise of one step peak, rounded: about half a step RMS, never two steps.
      EXPECT_NEAR(std::sqrt(sq / n) / lsb, 0.5, 0.15);
      EXPECT_LE(peak / lsb, 1.01);
      // The noise must be even about zero; an offset would be a constant shift added to the sound.
      EXPECT_NEAR(sum / n / lsb, 0, 0.02);
      // A second run with the same arguments must produce the same samples, so outputs can be
      // compared between runs.
      ASSERT_EQ(Run(args).status, 0);
      EXPECT_EQ(Read(Path("out.wav")).data, out.data) << "the same dither each run";
    } else {
      // Exactly zero: without dither, silence has to stay silence.
      EXPECT_EQ(peak, 0);
    }
  }
}

// The classic notches move with the sample rate: a setting of 50 Hz lands at 50 x 48000 / 44100 =
// 54.42 Hz. The cases check that the program says so, that --auto makes up for it, and that it
// admits when it cannot.
TEST_F(BatchRun, ClassicEditionsAtOtherRatesSayWhereTheNotchesSitAndCompensateWithAuto) {
  struct Case {
    const char* name;
    int rate;
    double hum;
    std::vector<std::string> args;
    const char* fundamental;  // in the report, or nullptr
    const char* message;      // on stderr
    // Checked only when below 0; a 0 means that the case makes no demand on the fundamental.
    double maxFundamentalChange;
  };
  // In the last case the setting would have to be 60 x 44100 / 96000 = 27.56 Hz, below the 40 Hz
  // at which the parameter's range starts.
  const Case cases[] = {
      {"48 kHz, defaults", 48000, 50, {}, "50.00 Hz", "sit at 54.42 Hz for \"Fundamental Frequency\" 50.00 Hz", 0},
      // 50 x 44100 / 48000 = 45.94: the notches land on the hum.
      {"48 kHz, --auto", 48000, 50, {"--auto"}, "45.94 Hz", "is set to 45.94 Hz", -30},
      {"96 kHz 60 Hz, --auto", 96000, 60, {"--auto"}, nullptr, "cannot reach a 60.00 Hz hum at 96000 Hz", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("in.wav", Sines(MainsHum(c.hum), c.rate, 1, 6 * c.rate), c.rate);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--edition", "current", "-y", "-o", Path("out.wav"), Path("in.wav")});
    const Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    if (c.fundamental != nullptr) {
      EXPECT_NE(o.out.find("fundamental   " + std::string(c.fundamental)), std::string::npos) << o.out;
    }
    if (c.maxFundamentalChange < 0) {
      const auto rows = Rows(o.out);
      ASSERT_FALSE(rows.empty()) << o.out;
      EXPECT_LE(rows[0].change, c.maxFundamentalChange) << o.out;
    }
  }
  // Runs on the 96 kHz file that the last case left in in.wav, so the hint comes where the classic
  // edition cannot reach the hum.
  EXPECT_NE(
      Run({"--edition", "current", "--auto", "-y", "-o", Path("out.wav"), Path("in.wav")}).err.find("--edition studio"),
      std::string::npos);
}

// The extension of the output's name chooses the container. An extension that cannot be written is
// a usage error, status 2, and the message lists those that can.
TEST_F(BatchRun, WritesTheTypeTheOutputNamesOrRefusesIt) {
  const int rate = 48000;
  Write("in.wav", Sines(MainsHum(50), rate, 2, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  struct Case {
    const char* output;
    int status;
    int format;  // of the file written; 0: none
  };
  // The FLAC file stays at the input's 16 bits, since no encoding is asked for.
  const Case cases[] = {
      {"out.mp3", 0, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"out.opus", 0, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"out.flac", 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"out.m4a", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const Outcome o = Run({"-q", "--report-json", Path("report.json"), "-o", Path(c.output), Path("in.wav")});
    EXPECT_EQ(o.status, c.status) << o.err;
    // The refused case has no file to open, so it checks the message and moves on.
    if (c.format == 0) {
      EXPECT_NE(o.err.find("no .m4a files can be written (libsndfile writes "), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("mp3"), std::string::npos) << o.err;
      EXPECT_FALSE(fs::exists(Path(c.output)));
      continue;
    }
    auto r = AudioReader::Open(Path(c.output));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Info().format, c.format) << DescribeFormat(r->Info().format);
    // The machine-readable report says the same as the printed one.
    const std::string json = Slurp("report.json");
    EXPECT_NE(json.find("\"status\": \"done\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"output\": \"" + Path(c.output) + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"number\": 1, \"hz\": 50,"), std::string::npos) << json;
  }
  const Outcome v = Run({"--version"});
  EXPECT_EQ(v.status, 0);
  // The version line must begin with the program's name, not just contain it.
  EXPECT_EQ(v.out.rfind("quelbrand-batch ", 0), 0u) << v.out;
}

// The same sound goes in by three routes, and each result is compared with ref.wav, made by a run
// with named files.
TEST_F(BatchRun, ReadsStandardInputAndWritesStandardOutput) {
  const int rate = 44100;
  const Block in = Sines(MainsHum(50), rate, 2, 2 * rate);
  Write("in.wav", in, rate);
  Write("in.flac", in, rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  {
    std::ofstream raw(Path("in.raw"), std::ios::binary);
    // Interleaved 32-bit floats in the machine's byte order and no header, so rate, channels and
    // encoding have to come from the --raw options.
    for (int64_t i = 0; i < in.frames; ++i)
      for (size_t c = 0; c < 2; ++c) raw.write(reinterpret_cast<const char*>(&in.data[c][static_cast<size_t>(i)]), 4);
  }
  ASSERT_EQ(Run({"-q", "--edition", "current", "-o", Path("ref.wav"), Path("in.wav")}).status, 0);
  const Block ref = Read(Path("ref.wav"));
  struct Case {
    const char* name;
    // Written out as shell text, because Run would quote the redirections and pipes.
    std::string shell;  // the whole command
  };
  const std::string prog = Quote(QB_BATCH_PROGRAM) + " --plugin " + Quote(QB_BATCH_BUNDLE) + " --edition current ";
  const Case cases[] = {
      {"WAV in, WAV out", prog + "- < " + Quote(Path("in.wav")) + " > " + Quote(Path("out.wav"))},
      {"FLAC through a pipe",
       "cat " + Quote(Path("in.flac")) + " | " + prog + "-e float -o " + Quote(Path("out.wav")) + " -"},
      {"headerless floats", prog + "-t wav --raw-rate 44100 --raw-channels 2 --raw-encoding float - < " +
                                Quote(Path("in.raw")) + " > " + Quote(Path("out.wav"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the file of the case before could pass for this one's, and a run with -o but
    // no -y would refuse to write.
    fs::remove(Path("out.wav"));
    // In a pipeline the redirection belongs to the last command, which is the program, and the
    // pipeline's status is the program's too.
    const std::string cmd = c.shell + " 2>" + Quote(Path("err.txt"));
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << Slurp("err.txt");
    // The report goes to stderr when the sound is on stdout; the file is the one a named run writes.
    const Block out = Read(Path("out.wav"));
    // A pipe cannot be rewound to correct a length, so the frame count is worth its own check
    // before the samples are compared.
    ASSERT_EQ(out.frames, ref.frames);
    for (size_t ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i < static_cast<size_t>(out.frames); ++i)
        ASSERT_NEAR(out.data[ch][i], ref.data[ch][i], 1e-6) << i;
  }
  // err.txt holds the last case's text, and that case used both standard streams.
  EXPECT_NE(Slurp("err.txt").find("standard input -> standard output"), std::string::npos) << Slurp("err.txt");
  // /dev/null as input is a stream that ends at once: an error with status 1, not an empty output.
  const int st = std::system((Quote(QB_BATCH_PROGRAM) + " --plugin " + Quote(QB_BATCH_BUNDLE) +
                              " - </dev/null >/dev/null 2>" + Quote(Path("err.txt")))
                                 .c_str());
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(Slurp("err.txt").find("standard input: not a sound file"), std::string::npos) << Slurp("err.txt");
}

#ifdef QB_BATCH_STUDIO_BUNDLE

// The Studio edition is the default; the classic editions are one option away.
TEST_F(BatchRun, ChoosesTheStudioEditionUnlessToldOtherwise) {
  const int rate = 48000;
  Write("in.wav", Sines(MainsHum(50), rate, 2, rate), rate);
  // A folder holding both bundles, as ~/.vst3 does once installed.
  fs::create_directories(Path("vst3"));
  // Links are enough here: the folder looks like one with two installed bundles.
  fs::create_directory_symlink(QB_BATCH_BUNDLE, Path("vst3/Quelbrand.vst3"));
  fs::create_directory_symlink(QB_BATCH_STUDIO_BUNDLE, Path("vst3/QuelbrandStudio.vst3"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Every text must occur. Two spaces and a bracket after Quelbrand mark the current edition,
    // which its name alone would not, as the other editions' names begin with the same word.
    std::vector<std::string> said;  // in stdout and stderr
  };
  const std::string studio = QB_BATCH_STUDIO_BUNDLE, current = QB_BATCH_BUNDLE;
  const Case cases[] = {
      {"the default places", {}, 0, {"plug-in       Quelbrand Studio", "QuelbrandStudio.so"}},
      {"--edition current", {"--edition", "current"}, 0, {"plug-in       Quelbrand  (", "Quelbrand.so"}},
      {"--edition archive", {"--edition", "archive"}, 0, {"plug-in       Quelbrand (2009)"}},
      {"--plugin a folder", {"--plugin", Path("vst3")}, 0, {"plug-in       Quelbrand Studio"}},
      {"--plugin a folder, archive", {"--plugin", Path("vst3"), "--edition", "archive"}, 0, {"Quelbrand (2009)"}},
      {"--plugin the first bundle", {"--plugin", current}, 0, {"plug-in       Quelbrand  ("}},
      {"--plugin the Studio bundle", {"--plugin", studio}, 0, {"plug-in       Quelbrand Studio"}},
      {"a class the bundle lacks",
       {"--plugin", studio, "--edition", "current"},
       2,
       {"no such plug-in class", "\"Quelbrand Studio\""}},
      {"a parameter Studio lacks",
       {"--set", "Fundamental Frequency=60"},
       2,
       {"unknown parameter", "\"Fundamental\"", "\"Track\"", "--edition current"}},
      {"a program Studio lacks", {"-p", "60 Hz"}, 2, {"unknown program", "\"60 Hz mains\"", "--edition current"}},
      {"a Studio program", {"-p", "60 Hz mains"}, 0, {"fundamental   60.00 Hz  (program \"60 Hz mains\")"}},
      {"a Studio parameter",
       {"--set", "Fundamental=49.7", "--set", "Track=Off"},
       0,
       {"fundamental   49.70 Hz  (--set"}},
      {"a Studio value out of range", {"--set", "Harmonics=41"}, 2, {"it takes 1 to 40"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // HOME without bundles: the default lookup falls back to the ones built here.
    std::vector<std::string> args = {"env", "HOME=" + Path("home"), QB_BATCH_PROGRAM};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-y", "-o", Path("out.wav"), Path("in.wav")});
    std::string cmd;
    // Built by hand, because Run cannot set HOME. env is the command, and the program is its
    // argument.
    for (const auto& a : args) cmd += Quote(a) + " ";
    // Both streams go into one pipe, since the expected texts are split between report and
    // messages.
    cmd += "2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
    const int st = pclose(p);
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, c.status) << all;
    for (const auto& s : c.said) EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
  }
}

// Six channels get six instances here, and each must find its own hum. Neighbours differ in mains
// frequency, so a tracker shared between channels could not suit both.
TEST_F(BatchRun, StudioTakesEveryChannelOnItsOwn) {
  const int rate = 48000, channels = 6;
  // Each channel its own hum (50 and 60 Hz mains, off nominal, sixteen harmonics) and its own tone.
  auto humOf = [](int c) { return c % 2 == 0 ? 49.9 : 60.2; };
  Block b;
  b.Resize(channels, 8 * rate);
  b.frames = 8 * rate;
  for (int c = 0; c < channels; ++c) {
    std::vector<double> levels;
    // Levels fall as 1/k, from 0.02 at the fundamental to 0.00125 at the sixteenth harmonic.
    for (int k = 1; k <= 16; ++k) levels.push_back(0.02 / k);
    auto sines = Hum(humOf(c), levels);
    sines.push_back({310.0 + 100 * c, 0.1});
    b.data[static_cast<size_t>(c)] = Sines(sines, rate, 1, b.frames).data[0];
  }
  Write("poly.wav", b, rate);
  // Run puts the fixture's --plugin in front of these arguments, so the test relies on the later
  // of the two taking effect.
  const Outcome o = Run({"--plugin", QB_BATCH_STUDIO_BUNDLE, "-o", Path("out.wav"), Path("poly.wav")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("instances     6, one per channel"), std::string::npos) << o.out;
  const Block out = Read(Path("out.wav"));
  ASSERT_EQ(static_cast<int>(out.data.size()), channels);
  for (int c = 0; c < channels; ++c) {
    SCOPED_TRACE(c);
    // The last four seconds: its own hum down, its tone kept, no other channel's tone in it.
    const std::vector<double> f = {humOf(c), 310.0 + 100 * c, 310.0 + 100 * ((c + 1) % channels)};
    // Skips the first four of the eight seconds, which the tracker may need to settle.
    ToneMeter before(f, rate, 4 * rate), after(f, rate, 4 * rate);
    before.Add(b.data[static_cast<size_t>(c)].data() + 4 * rate, 4 * rate);
    after.Add(out.data[static_cast<size_t>(c)].data() + 4 * rate, 4 * rate);
    const auto db = before.LevelsDb(), da = after.LevelsDb();
    EXPECT_LT(da[0] - db[0], -20) << "hum";
    EXPECT_NEAR(da[1], db[1], 0.5) << "tone";
    // An absolute level: the neighbour's tone is at 0.1, or -20 dB, on its own channel, so it must
    // be at least 60 dB down here. The last channel is checked against the first one's tone.
    EXPECT_LT(da[2], -80) << "a neighbour's tone";
  }
}

// With Learn or Follow, the opening runs first so the tracker has locked when the file starts.
TEST_F(BatchRun, StudioCleansTheOpeningSecondAfterAPreroll) {
  const int rate = 48000;
  // Hum off nominal, sixteen harmonics as mains hum has, under a tone: nothing but
  // tracking finds it.
  std::vector<double> levels;
  // The fundamental is at 0.03, and the sixteenth harmonic still at about 0.0019.
  for (int k = 1; k <= 16; ++k) levels.push_back(0.03 / k);
  auto sines = Hum(50.3, levels);
  sines.push_back({440, 0.2});
  const Block in = Sines(sines, rate, 1, 8 * rate);
  Write("in.wav", in, rate);
  // Runs the program with the extra options and returns the fundamental's level, in dB, in the
  // opening second of the output. Each call replaces out.wav.
  auto h1InOpening = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--plugin", QB_BATCH_STUDIO_BUNDLE, "-q", "-y", "-o", Path("out.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(Path("in.wav"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    const Block out = Read(Path("out.wav"));
    // The first second after its first 100 ms.
    ToneMeter m({50.3}, rate, rate - rate / 10);
    m.Add(out.data[0].data() + rate / 10, rate - rate / 10);
    return m.LevelsDb()[0];
  };
  // 0.03 is -30.46 dB, so the opening must come out below -60.46 dB with a pre-roll.
  const double before = 20 * std::log10(0.03);
  // The yardstick: without a pre-roll, the tracker is still looking for the hum while the opening
  // is written.
  const double without = h1InOpening({"--preroll", "0"});
  // A pre-roll shorter than the file, and the default one, longer than the file: it stops
  // short of the end, where it can still run on to the hum's phase at the file's start.
  for (const std::vector<std::string>& preroll : {std::vector<std::string>{"--preroll", "5"}, {}}) {
    SCOPED_TRACE(preroll.empty() ? "default pre-roll" : "--preroll 5");
    const double withPreroll = h1InOpening(preroll);
    EXPECT_LT(withPreroll, before - 30) << "opening with a pre-roll";
    // The level alone could be met by a tracker that locks fast; being 6 dB below the run without
    // shows that the pre-roll itself helps.
    EXPECT_LT(withPreroll, without - 6) << "the pre-roll makes the difference";
  }
}

#endif

}  // namespace
}  // namespace quelbrand_batch
