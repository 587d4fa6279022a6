// quelbrand.lv2 as the LV2 command-line tools see it: lv2info lists every plug-in with its
// ports, and lv2apply gives the same samples as the VST3 bundle through quelbrand-batch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <sndfile.h>

namespace {

namespace fs = std::filesystem;

// Outcome of one shell command. `status` is the raw value from pclose, so 0 means a clean exit and
// a nonzero exit code appears in wait-status form. It stays -1 when popen could not start the
// command.
struct Output {
  int status = -1;
  std::string text;
};

// Runs the command through the shell with stderr folded into `text`, so a failed check can print
// the tool's own message. Reading to end of file before pclose keeps a tool with long output from
// blocking on a full pipe.
Output run(const std::string& command) {
  Output out;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.text.append(buf, n);
  out.status = pclose(p);
  return out;
}

// An assignment prefix for one shell command; the trailing space separates it from the tool's
// name. QUELBRAND_LV2_PATH has to be a string literal, since it is joined to its neighbours at
// compile time.
std::string lv2Env() { return "LV2_PATH='" QUELBRAND_LV2_PATH ":/usr/lib/lv2' "; }

// The order matters: the lv2apply test picks entries by index and pairs each with an edition and a
// channel count.
const std::vector<std::string> kURIs = {
    "https://www.kestrun.com/lv2/quelbrand/mono", "https://www.kestrun.com/lv2/quelbrand/stereo",
    "https://www.kestrun.com/lv2/quelbrand-2009/mono", "https://www.kestrun.com/lv2/quelbrand-2009/stereo"};

TEST(LV2Tools, LV2InfoListsEveryPluginWithItsPorts) {
  const Output ls = run(lv2Env() + "lv2ls");
  ASSERT_EQ(ls.status, 0) << ls.text;
  for (const std::string& uri : kURIs) {
    SCOPED_TRACE(uri);
    EXPECT_NE(ls.text.find(uri), std::string::npos);
    const Output info = run(lv2Env() + "lv2info " + uri);
    ASSERT_EQ(info.status, 0) << info.text;
    EXPECT_NE(info.text.find("Class:             Filter"), std::string::npos) << info.text;
    EXPECT_NE(info.text.find("lv2core#hardRTCapable"), std::string::npos);
    EXPECT_NE(info.text.find("state#interface"), std::string::npos);
    // The text must be absent here: a plug-in that reported latency would fail.
    EXPECT_EQ(info.text.find("Has latency:       yes"), std::string::npos);
    const bool mono = uri.ends_with("/mono");
    std::vector<std::string> symbols = {"highpass_active", "highpass_type",         "highpass_frequency",
                                        "highpass_order",  "fundamental_frequency", "bandwidth",
                                        "attenuation",     "capture_hum_profile",   "notify"};
    for (const char* s :
         mono ? std::vector<const char*>{"in", "out"} : std::vector<const char*>{"in_l", "in_r", "out_l", "out_r"}) {
      symbols.push_back(s);
    }
    for (const std::string& s : symbols) {
      // The newline closes the symbol, so "in" cannot be satisfied by "in_l".
      EXPECT_NE(info.text.find("Symbol:      " + s + "\n"), std::string::npos) << s;
    }
    EXPECT_NE(info.text.find("\"Chebyshev II\""), std::string::npos);
    const bool archive = uri.find("2009") != std::string::npos;
    // Checked in both directions: the current plug-ins must have this line and the 2009 ones must
    // not.
    EXPECT_EQ(info.text.find("         60 Hz\n") != std::string::npos, !archive) << info.text;
  }
}

// Studio's read-only values are output control ports, after its twelve inputs.
TEST(LV2Tools, LV2InfoListsStudioWithItsReadOnlyOutputs) {
  for (const std::string variant : {"mono", "stereo"}) {
    const std::string uri = "https://www.kestrun.com/lv2/quelbrand-studio/" + variant;
    SCOPED_TRACE(uri);
    const Output info = run(lv2Env() + "lv2info " + uri);
    ASSERT_EQ(info.status, 0) << info.text;
    // Audio ports come first, one in and one out for mono, two of each for stereo. In stereo the
    // controls are therefore ports 4 to 15 and the read-only outputs 16 and 17.
    const uint32_t first = variant == "mono" ? 2 : 4;
    const std::vector<std::string> inputs = {
        "bypass", "fundamental", "harmonics",        "depth", "slope", "width", "track", "search",
        "link",   "rumble",      "rumble_frequency", "output"};
    // Cuts out one port's section, so that a symbol and its port class are checked on the same
    // index. An unknown index gives an empty string, which fails the checks that follow. For the
    // last port the second find returns npos, and substr clamps the huge length to the end of the
    // text.
    auto port = [&](uint32_t index) {
      const std::string head = "\tPort " + std::to_string(index) + ":\n";
      const size_t at = info.text.find(head);
      if (at == std::string::npos) return std::string();
      return info.text.substr(at, info.text.find("\tPort ", at + head.size()) - at);
    };
    for (uint32_t i = 0; i < inputs.size(); ++i) {
      const std::string p = port(first + i);
      EXPECT_NE(p.find("Symbol:      " + inputs[i] + "\n"), std::string::npos) << p;
      EXPECT_NE(p.find("lv2core#InputPort"), std::string::npos) << p;
    }
    for (uint32_t i = 0; i < 2; ++i) {
      const std::string p = port(first + 12 + i);
      EXPECT_NE(p.find(i == 0 ? "Symbol:      detected_fundamental\n" : "Symbol:      confidence\n"), std::string::npos)
          << p;
      EXPECT_NE(p.find("lv2core#OutputPort"), std::string::npos) << p;
      EXPECT_NE(p.find("lv2core#ControlPort"), std::string::npos) << p;
    }
    // Offset 6 is "track" in the list above, port 10 in stereo.
    EXPECT_NE(port(first + 6).find("\"Follow\""), std::string::npos) << "Track's options";
  }
}

// A hum recording as float WAV: 50 Hz and harmonics over noise, every channel different.
void writeHum(const fs::path& path, int channels, int rate, int frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // The fixed seed makes a repeated call with the same arguments write the same samples.
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> data(static_cast<size_t>(frames * channels));
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double x = 0;
      // The amplitudes 0.2, 0.1, 0.067 and 0.05 add up to at most about 0.42, which leaves the
      // noise ample room below full scale. Adding the channel number to the phase, in radians, is
      // what makes the channels' hum differ.
      for (int h = 1; h <= 4; ++h) x += 0.2 / h * std::sin(2 * std::numbers::pi * 50.0 * h * i / rate + c);
      data[static_cast<size_t>(i * channels + c)] = static_cast<float>(x) + noise(rng);
    }
  }
  ASSERT_EQ(sf_writef_float(f, data.data(), frames), frames);
  sf_close(f);
}

// Returns the samples interleaved. When the file cannot be opened the result is empty and
// `*channels` keeps the caller's value.
std::vector<float> readSamples(const fs::path& path, int* channels) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return {};
  // Integer samples would have been rounded on writing, and a bit-for-bit comparison would then
  // say little about the plug-ins.
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT) << path;
  std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, data.data(), info.frames);
  sf_close(f);
  *channels = info.channels;
  return data;
}

TEST(LV2Tools, LV2ApplyGivesTheSamplesOfTheVST3Bundle) {
  // The process id keeps test runs going on at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("qb-lv2-tools-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    std::string uri;
    const char* edition;
    int channels;
  };
  const Case cases[] = {
      {kURIs[1], "current", 2}, {kURIs[0], "current", 1}, {kURIs[3], "archive", 2}, {kURIs[2], "archive", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const fs::path in = dir / ("in" + std::to_string(c.channels) + ".wav");
    // 132423 frames is an odd number, so any even block size leaves a short last block to be
    // handled as well.
    writeHum(in, c.channels, 44100, 3 * 44100 + 123);
    const fs::path viaVst3 = dir / "vst3.wav", viaLV2 = dir / "lv2.wav";
    // Both output names are reused by each case; a tool that exits with 0 but writes nothing must
    // not be judged by the previous case's file.
    fs::remove(viaVst3);
    fs::remove(viaLV2);
    const Output batch =
        run(std::string("'" QUELBRAND_BATCH "' --plugin '" QUELBRAND_VST3_BUNDLE "' --edition ") + c.edition +
            " -e float -q --no-progress -o '" + viaVst3.string() + "' '" + in.string() + "'");
    ASSERT_EQ(batch.status, 0) << batch.text;
    const Output apply = run(lv2Env() + "lv2apply -i '" + in.string() + "' -o '" + viaLV2.string() + "' " + c.uri);
    ASSERT_EQ(apply.status, 0) << apply.text;
    int vstChannels = 0, lv2Channels = 0;
    const std::vector<float> a = readSamples(viaVst3, &vstChannels), b = readSamples(viaLV2, &lv2Channels);
    const std::vector<float> original = readSamples(in, &vstChannels);
    // An unreadable LV2 result leaves the count at 0 and stops here. The size check after it also
    // keeps the loop below within `b`.
    ASSERT_EQ(lv2Channels, c.channels);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a, original);  // the hum was worked on
    size_t differing = 0;
    // Comparing bit patterns tells 0.0 from -0.0 and lets identical NaNs match, which == would
    // not. Counting gives one failure message instead of up to 264846 for a stereo case.
    for (size_t i = 0; i < a.size(); ++i) differing += std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]);
    EXPECT_EQ(differing, 0u) << "of " << a.size() << " samples";
  }
  fs::remove_all(dir);
}

}  // namespace
