// The Studio editor's analysis and picture model without a window: a known hum's lines at
// their columns, the removed level, the tap's refusals, the response model, the layout and the
// text field.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <tuple>
#include <vector>

#include "internal/panelkit/textfield.hpp"
#include "plugins/filter/studio/editor/analysis.hpp"
#include "plugins/filter/studio/editor/model.hpp"
#include "plugins/filter/studio/editor/paint.hpp"

namespace {

using namespace studio::editor;

// Runs `seconds` of a signal through a tap in blocks; `in(c, t)` and `out(c, t)` give samples.
template <typename In, typename Out>
void run(AnalysisTap& tap, double rate, int channels, double seconds, In in, Out out, bool humOnly = false,
         double start = 0, SpectrumAnalyzer* analyzer = nullptr) {
  // Matches the largest block the callers pass to Prepare; the tap refuses longer blocks, as the
  // pairing test below shows.
  constexpr int kBlock = 480;
  const int frames = static_cast<int>(rate * seconds);
  std::vector<std::vector<float>> x(channels, std::vector<float>(kBlock)), y(channels, std::vector<float>(kBlock));
  for (int at = 0; at < frames; at += kBlock) {
    // The last block may be short: 1.5 s at 44100 Hz is 66150 frames, 137 full blocks and one of
    // 390.
    const int n = std::min(kBlock, frames - at);
    // Room for two channels, so `channels` must be 1 or 2.
    const float* ip[2];
    const float* op[2];
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < n; ++i) {
        // Time counts on from `start`, so a second run that starts where the first ended continues
        // the signals without a jump in phase.
        const double t = start + (at + i) / rate;
        x[c][i] = static_cast<float>(in(c, t));
        y[c][i] = static_cast<float>(out(c, t));
      }
      ip[c] = x[c].data();
      op[c] = y[c].data();
    }
    // Input goes first: the tap keeps it and pairs it with the next output of the same length. In
    // the other order the first output would have no partner.
    tap.CaptureInput(ip, channels, n);
    tap.CaptureOutput(op, n, humOnly);
    if (analyzer != nullptr) analyzer->Drain(tap);
  }
}

double sine(double f, double t, double phase = 0) { return std::sin(2 * std::numbers::pi * f * t + phase); }

TEST(StudioAnalysis, AKnownHumShowsItsLinesAtTheirColumns) {
  struct Case {
    double rate, hum, scale;
  };
  const Case cases[] = {{44100, 50, 1}, {48000, 60.3, 2}, {96000, 49.7, 1.5}, {192000, 16.7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, hum " << c.hum << ", scale " << c.scale);
    AnalysisTap tap;
    tap.Prepare(c.rate, 1, 480);
    SpectrumAnalyzer analyzer;
    // Eight lines of 0.1 (-20 dBFS) each.
    auto hum = [&](int, double t) {
      double h = 0;
      // The amplitudes add up to at most 0.8, so the sum stays below full scale whatever the
      // phases, and each line keeps its own -20 dBFS.
      for (int k = 1; k <= 8; ++k) h += 0.1 * sine(k * c.hum, t, 0.3 * k);
      return h;
    };
    // Output equals input here, so the levels expected below hold for either signal.
    run(tap, c.rate, 1, 1.5, hum, hum, false, 0, &analyzer);
    analyzer.Analyse();

    Frame frame;
    frame.rate = c.rate;
    // With tracking off the lines belong to the Fundamental setting, so no detected frequency is
    // needed; this tap has none published.
    frame.settings.track = studio::TrackMode::kOff;
    frame.settings.fundamentalHz = c.hum;
    frame.settings.harmonics = 8;
    const Layout layout = LayoutFor(kDefaultWidth, kDefaultHeight);
    FillSpectrum(frame, analyzer, layout, c.scale);
    const GraphAxis axis = AxisFor(frame, layout);
    const int n = static_cast<int>(frame.spectrum.size());
    // The spectrum has one value per device pixel column: the plot's logical width times the
    // scale, rounded.
    ASSERT_EQ(n, static_cast<int>(std::round(axis.plot.W() * c.scale)));
    for (int k = 1; k <= 8; ++k) {
      const double f = k * c.hum;
      // X gives logical units. The offset from the plot's left edge becomes a fraction of its
      // width, then an index from 0 to n - 1, so the scale needs no separate factor.
      const double expected = (axis.X(f) - axis.plot.x0) / axis.plot.W() * (n - 1);
      // The strongest column within a few pixels either side of where the line belongs.
      int peak = static_cast<int>(expected);
      // The window is clamped to the array because a line near the plot's edge has fewer than 12
      // columns on one side.
      for (int i = std::max(0, static_cast<int>(expected) - 12); i <= std::min(n - 1, static_cast<int>(expected) + 12);
           ++i) {
        if (frame.spectrum[i] > frame.spectrum[peak]) peak = i;
      }
      EXPECT_NEAR(peak, expected, 1.0) << "line " << k << " at " << f << " Hz";
      EXPECT_NEAR(frame.spectrum[peak], -20, 1.0) << "line " << k;
      // Half way to the next line (on the log axis) the spectrum is far down.
      const double between = (axis.X(f * std::sqrt((k + 1.0) / k)) - axis.plot.x0) / axis.plot.W() * (n - 1);
      // For k = 1 and a 50 Hz hum the probe is at 50 x sqrt(2) = 70.7 Hz. For k = 8 it lies above
      // the last line, towards a ninth that is not played. The limit is 55 dB under the peaks.
      EXPECT_LT(frame.spectrum[static_cast<int>(between)], -75) << "between lines " << k << " and " << k + 1;
    }
  }
}

TEST(StudioAnalysis, RemovedLevelIsTheRmsOfWhatWasTakenOutOverTheLastSecond) {
  // 0.01 of a 50 Hz sine removed: RMS 0.01 / sqrt(2), -43.01 dBFS.
  const double removed = 20 * std::log10(0.01 / std::sqrt(2.0));
  struct Case {
    const char* name;
    int channels;
    bool humOnly;
    bool bothChannels;
    double want;
  };
  // The figure averages power over the channels. With the hum in one of two channels the mean
  // square halves, so -43.01 becomes -46.02 dBFS.
  const Case cases[] = {
      {"mono clean", 1, false, true, removed},
      {"mono hum only", 1, true, true, removed},
      {"stereo both", 2, false, true, removed},
      {"stereo one channel", 2, false, false, removed - 10 * std::log10(2.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisTap tap;
    tap.Prepare(48000, c.channels, 480);
    // An empty optional means no measurement, which differs from the very low figure expected at
    // the end, where audio ran and nothing was removed.
    EXPECT_FALSE(tap.RemovedDb().has_value()) << "nothing measured yet";
    auto hum = [&](int ch, double t) { return (c.bothChannels || ch == 0) ? 0.01 * sine(50, t) : 0.0; };
    // A tone far louder than the hum, about -9 dBFS RMS. A figure taken from the input or the
    // clean output, not their difference, would miss the expected value by over 30 dB.
    auto in = [&](int, double t) { return 0.5 * sine(1000, t); };
    // In normal mode the removed part is input minus output: in - (in - hum) = hum. In hum-only
    // mode the output is already the removed part, so the tap needs the flag to choose between the
    // two.
    auto out = [&](int ch, double t) { return c.humOnly ? hum(ch, t) : in(ch, t) - hum(ch, t); };
    // Running 1.5 s fills the one-second window completely, so the silence before the start does
    // not lower the figure.
    run(tap, 48000, c.channels, 1.5, in, out, c.humOnly);
    ASSERT_TRUE(tap.RemovedDb().has_value());
    EXPECT_NEAR(*tap.RemovedDb(), c.want, 0.05);
    // A second after the removal stops, nothing of it is left in the figure.
    auto unchanged = [&](int ch, double t) { return c.humOnly ? 0.0 : in(ch, t); };
    run(tap, 48000, c.channels, 1.05, in, unchanged, c.humOnly, 1.5);
    // The window has slid past the old signal by 50 ms. The limit accepts any very low floor, but
    // not a residue of the earlier hum left in the sum.
    EXPECT_LT(*tap.RemovedDb(), -150);
  }
}

TEST(StudioAnalysis, TapShowsOnlyWhatItCanPairAndSurvivesNonFiniteSamples) {
  AnalysisTap tap;
  tap.Prepare(48000, 2, 256);
  // The buffers hold 512 samples although Prepare allows 256, so the oversized call below still
  // points at valid memory. Input 0.25 and output 0 make the removed signal a constant 0.25, or
  // -12.04 dBFS.
  std::vector<float> a(512, 0.25f), b(512, 0.0f);
  const float* two[] = {a.data(), a.data()};
  const float* outs[] = {b.data(), b.data()};
  const float* one[] = {a.data()};
  tap.CaptureOutput(outs, 256, false);  // no input kept
  tap.CaptureInput(one, 1, 256);        // channel count differs from Prepare's
  // The mismatched input must not count as kept, or this output would find a partner.
  tap.CaptureOutput(outs, 256, false);
  tap.CaptureInput(two, 2, 512);  // longer than the largest block
  tap.CaptureOutput(outs, 512, false);
  tap.CaptureInput(two, 2, 256);
  tap.CaptureOutput(outs, 200, false);  // output of another length
  // None of the calls above formed a pair, so neither the queue nor the frame count may have
  // moved.
  EXPECT_EQ(tap.Frames().Available(), 0u);
  EXPECT_EQ(tap.FramesSeen(), 0u);

  a[3] = std::numeric_limits<float>::quiet_NaN();
  a[7] = std::numeric_limits<float>::infinity();
  // 102400 frames, about 2.1 s, so the one-second window is full. The bad samples come back in
  // every block, on both channels, since both point at the same buffer.
  for (int i = 0; i < 400; ++i) {
    tap.CaptureInput(two, 2, 256);
    tap.CaptureOutput(outs, 256, false);
  }
  ASSERT_TRUE(tap.RemovedDb().has_value());
  // A single NaN added to a running sum would stay in it for good, so bad samples have to be kept
  // out before they are added.
  EXPECT_TRUE(std::isfinite(*tap.RemovedDb()));
  // Counting the two bad samples of each 256 as zero lowers the level by only 10 log10(254 / 256)
  // = -0.03 dB, inside the tolerance.
  EXPECT_NEAR(*tap.RemovedDb(), 20 * std::log10(0.25), 0.1);
  EXPECT_EQ(tap.FramesSeen(), 400u * 256u);
  // Nothing drains this tap, so its queue must hold all 51200 display frames; a dropped one would
  // show here.
  EXPECT_EQ(tap.Frames().Available(), 400u * 256u / 2) << "48 kHz goes to the display rate in pairs";
}

// The audio thread fills the tap while the editor thread drains and reads it; under the
// thread sanitizer this is the hand-over's race check.
TEST(StudioAnalysis, AudioAndEditorThreadsShareTheTapWithoutLocks) {
  AnalysisTap tap;
  tap.Prepare(48000, 2, 256);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<float> x(256), y(256, 0.0f);
    for (int b = 0; b < 2000; ++b) {
      // The sample index runs on across blocks, which keeps the sine continuous.
      for (int i = 0; i < 256; ++i) x[i] = static_cast<float>(0.1 * sine(50, (b * 256 + i) / 48000.0));
      const float* in[] = {x.data(), x.data()};
      const float* out[] = {y.data(), y.data()};
      tap.CaptureInput(in, 2, 256);
      // The output is silent, so the whole input counts as removed.
      tap.CaptureOutput(out, 256, false);
      // The value moves with every block, from 50 to 50.1999 Hz, so the other thread reads it
      // while it changes.
      tap.PublishTracker(50 + b * 1e-4, 0.7);
    }
    done = true;
  });
  SpectrumAnalyzer analyzer;
  size_t drains = 0;
  while (!done.load()) {
    if (analyzer.Drain(tap)) ++drains;
    (void)tap.RemovedDb();
    // Zero is allowed because this may run before the first PublishTracker. EXPECT, not ASSERT:
    // returning early would destroy a joinable thread, which terminates the process.
    EXPECT_GE(tap.DetectedHz(), 0);
  }
  audio.join();
  // Blocks can arrive between the loop's last Drain and `done`, so the rest is taken once the
  // writer has been joined.
  analyzer.Drain(tap);
  analyzer.Analyse();
  EXPECT_GT(drains, 0u);
  // 0.1 removed throughout: its RMS, -23 dBFS.
  EXPECT_NEAR(*tap.RemovedDb(), 20 * std::log10(0.1 / std::sqrt(2.0)), 0.05);
  EXPECT_EQ(tap.FramesSeen(), 2000u * 256u);
}

TEST(StudioAnalysis, DisplayRateStaysNearTwentyFourKilohertz) {
  struct Case {
    double rate;
    int decimation;
  };
  // The rate is halved while the result stays near 24 kHz: 88200 / 4 = 22050, 384000 / 16 = 24000.
  // 22050 is left alone, as half of it would be far too low. Zero and NaN give 1, so the result
  // can always be used as a divisor.
  for (const Case c : {Case{8000, 1}, Case{22050, 1}, Case{44100, 2}, Case{48000, 2}, Case{88200, 4}, Case{96000, 4},
                       Case{192000, 8}, Case{384000, 16}, Case{0, 1}, Case{NAN, 1}}) {
    EXPECT_EQ(DecimationFor(c.rate), c.decimation) << c.rate;
  }
  AnalysisTap tap;
  const uint32_t g = tap.Generation();
  tap.Prepare(96000, 2, 64);
  EXPECT_EQ(tap.DisplayRate(), 24000);
  EXPECT_EQ(tap.SampleRate(), 96000);
  // Only a difference is required, not a particular step.
  EXPECT_NE(tap.Generation(), g);
}

TEST(StudioResponse, NotchesSitOnTheLinesWithTheirDepthsAndWidths) {
  studio::Settings s;
  s.depthDb = 40;
  // A negative slope makes the notches shallower going up: line h is 40 - 6 log2(h) dB deep, so h8
  // gets 40 - 18 = 22 dB.
  s.slopeDbPerOctave = -6;
  s.widthHz = 0.5;
  s.harmonics = 16;
  const double f0 = 50, rate = 48000;
  struct Case {
    double f;
    double want;
    double tolerance;
  };
  const Case cases[] = {
      {50, -40, 0.01},          // Depth at the fundamental
      {100, -34, 0.01},         // one octave of harmonic number: Slope once
      {400, -22, 0.05},         // three octaves (the neighbours' skirts add a little)
      {800, -16, 0.05},         // h16
      {850, 0, 0.1},            // h17 is not notched
      {50.25, -3.0, 0.05},      // -3 dB half a width off
      {200 + 1.0, -3.0, 0.05},  // line 4: four times the width
      {75, 0, 0.01},            // between the lines
  };
  for (const Case& c : cases) EXPECT_NEAR(ResponseDb(s, f0, rate, c.f), c.want, c.tolerance) << c.f << " Hz";

  s.slopeDbPerOctave = 0;
  // 3840 Hz is under the 4000 Hz Nyquist limit and h8 is within the 16 harmonics, so only the 3600
  // Hz limit can leave it out.
  EXPECT_NEAR(ResponseDb(s, 480, 8000, 3840), 0, 0.01) << "h8 at 3840 Hz is above 0.45 x 8 kHz";
  EXPECT_NEAR(ResponseDb(s, 480, 8000, 3360), -40, 0.05) << "h7 at 3360 Hz is below it";
  s.bypass = true;
  EXPECT_EQ(ResponseDb(s, f0, rate, 50), 0);
  s.bypass = false;
  // One narrow notch at 50 Hz remains, too far from 40 and 20 Hz to disturb the rumble figures.
  s.harmonics = 1;
  s.rumble = studio::RumbleSlope::k12;
  s.rumbleHz = 40;
  EXPECT_NEAR(ResponseDb(s, f0, rate, 40), -3.01, 0.01);
  // Butterworth response, 10 log10(1 + (fc / f)^(2n)). For 12 dB per octave n is 2: (40 / 20)^4 =
  // 16, giving -12.3 dB. For 48 n is 8, giving -48.2 dB an octave below the corner.
  EXPECT_NEAR(ResponseDb(s, f0, rate, 20), -10 * std::log10(17.0), 0.01);
  s.rumble = studio::RumbleSlope::k48;
  EXPECT_NEAR(ResponseDb(s, f0, rate, 20), -10 * std::log10(1 + std::pow(2.0, 16)), 0.01);
}

TEST(StudioLayout, ControlsFitTheWindowAndDoNotOverlapAtEverySize) {
  for (auto [w, h] : {std::pair{kMinWidth, kMinHeight}, std::pair{kDefaultWidth, kDefaultHeight},
                      std::pair{kMaxWidth, kMaxHeight}, std::pair{kMinWidth, kMaxHeight}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const Layout l = LayoutFor(w, h);
    std::vector<Box> boxes;
    for (int c = 0; c < kControlCount; ++c) {
      const Box& b = l.controls[c];
      // A readout has an empty box, so it takes no part in the hit and overlap checks.
      if (KindOf(static_cast<Control>(c)) == Kind::kReadout) {
        EXPECT_EQ(b.W(), 0);
        continue;
      }
      EXPECT_GT(b.W(), 40) << kTitles[c];
      EXPECT_TRUE(b.x0 >= 0 && b.y0 >= l.panel.y0 && b.x1 <= w && b.y1 <= h) << kTitles[c];
      boxes.push_back(b);
      EXPECT_EQ(l.ControlAt((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2), c);
    }
    boxes.push_back(l.graph);
    boxes.push_back(l.sourceSwitch);
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const Box &a = boxes[i], &b = boxes[j];
        // Two boxes are apart if they are separated on either axis; shared edges are allowed. The
        // printed numbers are positions in `boxes`, which skips readouts, not control numbers.
        EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0) << i << " overlaps " << j;
      }
    }
    EXPECT_GT(l.graph.H(), 150);
    // Segments: the left and right ends of Track are Off and Follow.
    const Box& t = l.controls[kTrack];
    EXPECT_EQ(l.SegmentAt(kTrack, t.x0 + 1, t.y0 + 1), 0);
    EXPECT_EQ(l.SegmentAt(kTrack, t.x1 - 1, t.y0 + 1), 2);
    // One unit past the right edge is outside the control, which gives -1 and not the nearest
    // segment.
    EXPECT_EQ(l.SegmentAt(kTrack, t.x1 + 1, t.y0 + 1), -1);
  }
}

TEST(StudioModel, ParametersAreFoundByTitleAndReadAsSettings) {
  auto params = ReferenceParameters();
  ParameterSet set(params);
  for (int c = 0; c < kControlCount; ++c) ASSERT_NE(set[static_cast<Control>(c)], nullptr) << kTitles[c];
  const studio::Settings defaults = set.Values();
  EXPECT_NEAR(defaults.fundamentalHz, 50, 1e-9);
  EXPECT_EQ(defaults.harmonics, 16);
  EXPECT_EQ(defaults.track, studio::TrackMode::kFollow);
  EXPECT_EQ(defaults.search, studio::SearchRange::kMains);
  EXPECT_TRUE(defaults.linked);
  // The set was built before these edits and still has to show them, so it must refer to the same
  // parameter objects. The indices follow the parameter list: 2 Harmonics, 6 Track, 8 the link, 9
  // Rumble, 11 the output mode.
  params[2]->SetPlain(40);
  params[6]->SetPlain(0);
  params[8]->SetPlain(1);
  params[9]->SetPlain(3);
  params[11]->SetPlain(1);
  const studio::Settings s = set.Values();
  EXPECT_EQ(s.harmonics, 40);
  EXPECT_EQ(s.track, studio::TrackMode::kOff);
  EXPECT_FALSE(s.linked);
  EXPECT_EQ(s.rumble, studio::RumbleSlope::k48);
  EXPECT_EQ(s.output, studio::OutputMode::kHumOnly);
  // Tracking puts the lines on the detected fundamental; Off, on "Fundamental".
  EXPECT_NEAR(LinesFundamental(s, 49.9), 50, 1e-9);
  // Compared exactly, since a detected frequency is passed on unchanged.
  EXPECT_EQ(LinesFundamental(defaults, 49.9), 49.9);
  EXPECT_NEAR(LinesFundamental(defaults, 0), 50, 1e-9) << "nothing detected yet";

  EXPECT_EQ(ValueText(kFundamental, 49.95), "49.95 Hz");
  EXPECT_EQ(ValueText(kSlope, -6), "-6.0 dB/oct");
  EXPECT_EQ(ValueText(kSlope, 0), "+0.0 dB/oct");
  EXPECT_EQ(ValueText(kWidth, 0.05), "0.05 Hz");
  EXPECT_EQ(ValueText(kTrack, 2), "Follow");
}

TEST(TextField, KeysEditTheTextAndCaret) {
  using panelkit::TextField;
  using R = TextField::Result;
  namespace native = vexkit::native;
  // A step is a named key or, with KeyNone, a typed character.
  struct Step {
    native::Key key;
    char32_t ch = 0;
  };
  auto ch = [](char32_t c) { return Step{native::KeyNone, c}; };
  const Step back{native::KeyBackspace}, del{native::KeyDelete}, left{native::KeyLeft}, right{native::KeyRight},
      home{native::KeyHome}, end{native::KeyEnd}, enter{native::KeyEnter}, esc{native::KeyEscape}, f1{native::KeyF1};
  struct Case {
    const char* name;
    const char* start;
    std::vector<Step> steps;
    const char* text;
    int caret;
    R last;
  };
  // Start selects the whole text with the caret at its end. In "50", Left drops the selection and
  // puts the caret at 1, so typing 9 gives "590" with the caret at 2. A caret key reports kChanged
  // even when it cannot move, while a deletion with nothing to delete reports kIgnored.
  const Case cases[] = {
      {"typing replaces the selection",
       "50.00",
       {ch('4'), ch('9'), ch('.'), ch('9'), ch('5')},
       "49.95",
       5,
       R::kChanged},
      {"backspace first clears all", "50.00", {back}, "", 0, R::kChanged},
      {"caret moves then inserts", "50", {left, ch('9')}, "590", 2, R::kChanged},
      {"home, delete", "123", {home, del}, "23", 0, R::kChanged},
      {"end, backspace", "123", {home, end, back}, "12", 2, R::kChanged},
      {"right at the end stays", "12", {right, right}, "12", 2, R::kChanged},
      {"backspace at the start does nothing", "12", {home, back}, "12", 0, R::kIgnored},
      {"delete at the end does nothing", "12", {end, del}, "12", 2, R::kIgnored},
      {"enter commits", "12", {ch('7'), enter}, "7", 1, R::kCommit},
      {"escape cancels", "12", {ch('3'), esc}, "3", 1, R::kCancel},
      {"other keys and control characters are ignored", "12", {f1, ch(0x7f), ch(7)}, "12", 2, R::kIgnored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextField f;
    f.Start(c.start);
    // Only the last step's result is compared; earlier steps show through the text and caret.
    R last = R::kIgnored;
    for (const Step& s : c.steps) last = s.key == native::KeyNone ? f.Character(s.ch) : f.Key(s.key);
    EXPECT_EQ(f.Text(), c.text);
    EXPECT_EQ(f.Caret(), c.caret);
    EXPECT_EQ(last, c.last);
  }
  TextField shortField(4);
  shortField.Start("");
  for (char c : std::string("123456")) shortField.Character(static_cast<char32_t>(c));
  EXPECT_EQ(shortField.Text(), "1234");
}

TEST(StudioRender, ImagesHaveTheAskedSizeAtEveryScaleAndAreOpaque) {
  Frame frame;
  // A 0 x 0 image is an empty buffer, and a scale of 0 or NaN must still give a full-size opaque
  // picture.
  for (auto [w, h, scale] : {std::tuple{820, 480, 1.0}, std::tuple{1230, 720, 1.5}, std::tuple{1640, 960, 2.0},
                             std::tuple{0, 0, 1.0}, std::tuple{700, 450, 0.0}, std::tuple{700, 450, std::nan("")}}) {
    const std::vector<uint8_t> px = Render(frame, w, h, scale);
    ASSERT_EQ(px.size(), static_cast<size_t>(w) * h * 4);
    // Byte 3 of each pixel is alpha, and a step of 4 x 97 bytes stays on alpha bytes. No width
    // here is a multiple of 97, so the sampled column shifts from row to row.
    for (size_t i = 3; i < px.size(); i += 4 * 97) ASSERT_EQ(px[i], 255);
  }
}

}  // namespace
