// Sound files through libsndfile: round trips, the output format rules, refusals.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

#include "base/error.hpp"
#include "tools/quelbrand-batch/audio_file.hpp"
#include "tools/quelbrand-batch/signal.hpp"

namespace quelbrand_batch {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, named after the process and the test, so that tests
// running side by side do not overwrite each other's files. TearDown also runs after a failed
// ASSERT in the test body.
class AudioFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qb-audio-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(AudioFileTest, RoundTripsEveryContainerRateAndChannelCount) {
  struct Case {
    const char* name;
    int format, rate, channels;
    double tolerance;  // per sample; lossy Vorbis is only checked for length
  };
  // A 16-bit step is 1/32768, so the first tolerance allows two steps; 1/4000000 is a little over
  // two steps of 24 bits. Float samples must come back exactly, and -1 turns the comparison off.
  const Case cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1.0 / 16384},
      {"b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, 0},
      {"c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, 1.0 / 4000000},
      {"d.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 22050, 1, 1.0 / 4000000},
      {"e.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd 17 frames keep the length off a multiple of the 1000 frames read at a time: 44100 Hz
    // gives 22067 frames, so the last read delivers 67.
    Block b = Sines({{440, 0.5}, {50, 0.1}}, c.rate, c.channels, c.rate / 2 + 17);
    if (c.channels == 2)
      for (auto& v : b.data[1]) v *= -0.5f;  // the channels must not be swapped or mixed
    {
      auto w = AudioWriter::Create(Path(c.name), AudioInfo{c.rate, c.channels, 0, c.format});
      ASSERT_TRUE(w) << w.error().Message();
      ASSERT_TRUE(w->Write(b));
      // The writer is closed, and then destroyed with its block, before the same path is opened
      // for reading.
      ASSERT_TRUE(w->Close());
    }
    auto r = AudioReader::Open(Path(c.name));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Info().sampleRate, c.rate);
    EXPECT_EQ(r->Info().channels, c.channels);
    EXPECT_EQ(r->Info().format, c.format);
    Block got;
    // The block has room for 1000 frames. Read sets frames to what it delivered, and 0 marks the
    // end of the file.
    got.Resize(c.channels, 1000);
    int64_t total = 0;
    double worst = 0;
    for (;;) {
      ASSERT_TRUE(r->Read(got, 1000));
      if (got.frames == 0) break;
      for (int ch = 0; ch < c.channels; ++ch)
        for (int64_t i = 0; i < got.frames; ++i)
          worst =
              std::max(worst, std::abs(static_cast<double>(got.data[static_cast<size_t>(ch)][static_cast<size_t>(i)]) -
                                       b.data[static_cast<size_t>(ch)][static_cast<size_t>(total + i)]));
      // total is also the offset into b at which the next piece is compared, so it moves on only
      // after the comparison.
      total += got.frames;
    }
    // Holds for the lossy file too: padding added by the codec must not show up as extra frames.
    EXPECT_EQ(total, b.frames);
    if (c.tolerance >= 0) {
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

TEST_F(AudioFileTest, ReadsAnyChannelCountARecorderWritesAndRefusesMore) {
  // Writes through libsndfile directly, so the reader is tested without AudioWriter. A failed
  // ASSERT leaves only the lambda; the test itself goes on and then stops at the check on Open.
  auto write = [&](const std::string& name, int channels) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(Path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> frames(static_cast<size_t>(2 * channels));
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<short>(1000 * (i + 1));
    sf_writef_short(f, frames.data(), 2);
    sf_close(f);
  };
  write("three.wav", 3);
  auto three = AudioReader::Open(Path("three.wav"));
  ASSERT_TRUE(three) << three.error().Message();
  Block b;
  // Room for four frames while the file has two: frames must come back as 2. The expected samples
  // follow from the interleaving, so channel 1 of frame 1 is 5000 / 32768.
  b.Resize(3, 4);
  ASSERT_TRUE(three->Read(b, 4));
  ASSERT_EQ(b.frames, 2);
  // Interleaved 1000, 2000, 3000 | 4000, 5000, 6000 comes back planar, channel by channel.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(b.data[static_cast<size_t>(c)][static_cast<size_t>(i)], 1000.0 * (3 * i + c + 1) / 32768, 1e-6);

  // One channel past the batch tool's own limit, which is not the engine's limit of two: three
  // channels have just been read.
  write("many.wav", kMaxChannels + 1);
  auto many = AudioReader::Open(Path("many.wav"));
  ASSERT_FALSE(many);
  // Callers can match the refusal by identity, and the text must still name the count for the
  // user.
  EXPECT_TRUE(base::Is(many.error(), ErrUnsupportedChannels));
  EXPECT_NE(many.error().Message().find(std::to_string(kMaxChannels + 1) + " channels"), std::string::npos)
      << many.error().Message();

  std::FILE* junk = std::fopen(Path("junk.wav").c_str(), "w");
  std::fputs("this is not a sound file", junk);
  std::fclose(junk);
  // A file with unusable content and one that does not exist must both be reported with their
  // name.
  for (const char* name : {"junk.wav", "missing.wav"}) {
    auto r = AudioReader::Open(Path(name));
    ASSERT_FALSE(r) << name;
    EXPECT_NE(r.error().Message().find(name), std::string::npos) << r.error().Message();
  }
  // Create does not make missing directories; it fails.
  auto w = AudioWriter::Create(Path("no/such/dir/out.wav"), AudioInfo{48000, 2, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
  EXPECT_FALSE(w);
}

// The container comes from the type if one is given, otherwise from the path's extension,
// otherwise from the input. The encoding is the one asked for, otherwise the input's if the
// container can hold it, otherwise a substitute that fits.
TEST(ChooseOutputFormat, KeepsTheInputsFormatUnlessAskedOtherwise) {
  struct Case {
    int input;
    const char* path;
    const char* type;
    const char* encoding;
    int want;  // 0: an error
  };
  // A libsndfile format is the container's bits combined with the encoding's, so one can change
  // while the other stays: wav16 sent to out.flac becomes FLAC, still with PCM_16.
  const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // Extensions match in any letter case, and BWF counts as WAV. Vorbis has no sample width to
  // carry over, so AIFF gets 24 bits. A type or encoding that is unknown is an error, not ignored.
  const Case cases[] = {
      {wav16, "out.wav", "", "", wav16},
      {wav16, "out.unknownext", "", "", 0},  // refused, not written as WAV under that name
      {wav16, "out.mp3", "", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {wav16, "out.opus", "", "", SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {wav16, "out.au", "", "", SF_FORMAT_AU | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "take.BWF", "", "", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "out", "", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "out", "", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {wav16, "out.flac", "", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.flac", "", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},  // FLAC has no float
      {wav16, "out.ogg", "", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.aiff", "", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {wav16, "out.wav", "flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {wav16, "out.wav", "", "float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {wav16, "out.wav", "mp3", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {wav16, "out.wav", "m4a", "", 0},
      {wav16, "out.wav", "", "pcm12", 0},
      {wav16, "out.wav", "", "vorbis", 0},  // WAV cannot hold Vorbis
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " type=" + c.type + " encoding=" + c.encoding);
    auto got = ChooseOutputFormat(c.input, c.path, c.type, c.encoding);
    // 0 is not a valid libsndfile format, so it can stand for a refusal in the table.
    if (c.want == 0) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want) << DescribeFormat(*got);
    }
  }
}

}  // namespace
}  // namespace quelbrand_batch
