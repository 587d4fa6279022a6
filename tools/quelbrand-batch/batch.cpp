#include "tools/quelbrand-batch/batch.hpp"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "base/format.hpp"
#include "tools/quelbrand-batch/analysis.hpp"
#include "tools/quelbrand-batch/host.hpp"
#include "tools/quelbrand-batch/part_file.hpp"
#include "tools/quelbrand-batch/plot.hpp"
#include "tools/quelbrand-batch/progress.hpp"
#include "tools/quelbrand-batch/signal.hpp"

#ifndef QB_BATCH_BUILD_BUNDLE
#define QB_BATCH_BUILD_BUNDLE ""
#endif

namespace quelbrand_batch {

namespace fs = std::filesystem;

namespace {

constexpr int kHarmonics = 8;
// Windows of 4 s measured per file at most (four minutes of audio), spread evenly over it.
constexpr int64_t kMeasuredSegments = 60;

// What the tool needs to know of each class: the titles of the parameters it drives.
struct ClassTraits {
  bool studio = false;
  std::string fundamental;
  std::string capture;   // "Capture Hum Profile"; empty when the class tracks by itself
  std::string track;     // the tracking mode's parameter, for a class that tracks
  std::string detected;  // the read-only value the tracker reports
  std::string confidence;
  std::string harmonics;  // how many lines a tracking class cancels
};

ClassTraits TraitsOf(const std::string& className) {
  if (className == kStudioClass)
    return {true, "Fundamental", "", "Track", "Detected Fundamental", "Confidence", "Harmonics"};
  return {false, "Fundamental Frequency", "Capture Hum Profile", "", "", "", ""};
}

// The plug-in's controller calls stand for a host's UI thread: one thread at a time makes
// them, whichever worker needs an instance set up. Processing runs outside this lock.
// Recursive: an instance handed over while the lock is held releases it on the way.
std::recursive_mutex& UiLock() {
  static std::recursive_mutex m;
  return m;
}

// An instance whose set-up and tear-down go through UiLock.
class Held {
 public:
  Held() = default;
  explicit Held(Instance inst) : inst_(std::move(inst)) {}
  Held(Held&&) noexcept = default;
  Held& operator=(Held&&) noexcept = default;
  ~Held() {
    std::lock_guard lock(UiLock());
    Instance gone = std::move(inst_);
  }
  Instance& operator*() { return inst_; }
  Instance* operator->() { return &inst_; }

 private:
  Instance inst_;
};

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return false;  // standard input and output are never files here
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// Refuses to write over the input (unless allowed) or over an existing file (unless -y).
base::Status CheckWritable(const Options& o, const std::string& input, const std::string& path, const char* what) {
  if (SameFile(input, path)) {
    if (!o.overwriteInput)
      return base::Fail(
          base::Errorf("%s %q: %w (use --overwrite-input to replace the input)", what, path, ErrWouldOverwriteInput));
    return {};
  }
  std::error_code ec;
  if (path != "-" && fs::exists(path, ec) && !o.overwrite)
    return base::Fail(base::Errorf("%s %q: %w (use -y to replace it)", what, path, ErrOutputExists));
  return {};
}

// Why processing should stop now: an interrupt, or another file's failure under --fail-fast.
base::Status CheckStop(const std::atomic<bool>& stop) {
  if (int sig = InterruptSignal(); sig != 0) return base::Fail(base::Errorf("%w by signal %d", ErrInterrupted, sig));
  if (stop.load(std::memory_order_relaxed)) return base::Fail(ErrStopped);
  return {};
}

// The first `seconds` of a file, channels summed, non-finite samples as 0.
base::Result<std::vector<float>> ReadMix(AudioReader& reader, double seconds) {
  const auto& info = reader.Info();
  const auto want = static_cast<int64_t>(seconds * info.sampleRate);
  std::vector<float> mix;
  Block b;
  b.Resize(info.channels, 65536);
  while (static_cast<int64_t>(mix.size()) < want) {
    if (auto st = reader.Read(b, std::min<int64_t>(65536, want - static_cast<int64_t>(mix.size()))); !st)
      return base::Fail(st.error());
    if (b.frames == 0) break;
    for (int64_t i = 0; i < b.frames; ++i) {
      float v = 0;
      for (int c = 0; c < info.channels; ++c) {
        const float x = b.data[static_cast<size_t>(c)][static_cast<size_t>(i)];
        if (std::isfinite(x)) v += x;
      }
      mix.push_back(v);
    }
  }
  if (auto st = reader.Rewind(); !st) return base::Fail(st.error());
  return mix;
}

// Frames read and written at a time: whole processing blocks, enough of them to keep
// the number of file system calls small.
int64_t ChunkFrames(int blockSize) { return (65536 + blockSize - 1) / blockSize * blockSize; }

// Channels given to one instance: a pair, or one channel (b < 0) fed to both sides of the
// stereo bus, as a host feeds a mono track into a stereo insert; its left output is kept.
struct Group {
  int a = 0, b = -1;
};

// The Studio class tracks each channel on its own; the classic editions take channels in
// pairs (a location recorder's tracks are usually pairs of one setup).
std::vector<Group> Groups(int channels, bool studio) {
  std::vector<Group> g;
  if (channels == 2) return {{0, 1}};
  for (int c = 0; c < channels;) {
    if (!studio && channels > 2 && c + 1 < channels) {
      g.push_back({c, c + 1});
      c += 2;
    } else {
      g.push_back({c, -1});
      c += 1;
    }
  }
  return g;
}

// Runs `in.frames` frames of the group's channels through `inst` in blocks of `blockSize`;
// `spare` (two channels) holds the copied side and the dropped output of a single channel.
base::Status ProcessGroup(Instance& inst, const Group& g, Block& in, Block& out, Block& spare, int blockSize) {
  const size_t a = static_cast<size_t>(g.a);
  float* inR = nullptr;
  float* outR = nullptr;
  if (g.b < 0) {
    std::copy_n(in.data[a].begin(), in.frames, spare.data[0].begin());
    inR = spare.data[0].data();
    outR = spare.data[1].data();
  } else {
    inR = in.data[static_cast<size_t>(g.b)].data();
    outR = out.data[static_cast<size_t>(g.b)].data();
  }
  for (int64_t at = 0; at < in.frames; at += blockSize) {
    const int n = static_cast<int>(std::min<int64_t>(blockSize, in.frames - at));
    if (auto st = inst.Process(in.data[a].data() + at, inR + at, out.data[a].data() + at, outR + at, n); !st) return st;
  }
  out.frames = in.frames;
  return {};
}

// The first number in a text ("75.00", "-60 dB"); nullopt when it does not start with one.
std::optional<double> LeadingNumber(const std::string& text) {
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s) return std::nullopt;
  return v;
}

// A value the plug-in would clamp or misread silently is refused here, naming the range.
base::Status CheckValue(const Instance& inst, const ParameterEntry& p, const std::string& text) {
  const auto v = LeadingNumber(text);
  if (!v) return {};  // a name such as "Butterworth": the plug-in's parser decides
  const std::string lo = inst.Text(p.id, 0), hi = inst.Text(p.id, 1);
  const std::string units = p.units.empty() ? "" : " " + p.units;
  if (!std::isfinite(*v))
    return base::Fail(
        base::Errorf("parameter %q: %q is not a finite number; it takes %s to %s%s", p.title, text, lo, hi, units));
  auto a = LeadingNumber(lo), b = LeadingNumber(hi);
  if (!a || !b) return {};
  if (*a > *b) std::swap(a, b);
  const double tol = 1e-9 * (1 + std::abs(*a) + std::abs(*b));
  if (*v < *a - tol || *v > *b + tol)
    return base::Fail(
        base::Errorf("parameter %q: %s is out of range; it takes %s to %s%s", p.title, text, lo, hi, units));
  return {};
}

// The settings every file starts from, made once: the chosen class with --program and
// --set applied, and where its fundamental came from.
struct Settings {
  Held settings;  // holds the chosen values; never processes
  ClassTraits traits;
  std::string fundamentalSource = "the plug-in's default";
};

base::Result<Settings> Configure(const Module& module, const std::string& className, const Options& o) {
  std::lock_guard lock(UiLock());
  auto inst = module.Create(className);
  if (!inst) return base::Fail(AsUsage(inst.error()));
  Settings c{Held(std::move(*inst)), TraitsOf(className)};
  Instance& s = *c.settings;
  const std::string hint =
      c.traits.studio ? std::string(" (the other classes are one option away: --edition current or archive)") : "";
  auto fundamental = s.FindParameter(c.traits.fundamental);
  if (!fundamental) return base::Fail(fundamental.error());
  // Whatever step last moved the fundamental is named as its source.
  double f = s.Get(fundamental->id);
  auto moved = [&](const std::string& by) {
    if (const double now = s.Get(fundamental->id); now != f) {
      f = now;
      c.fundamentalSource = by;
    }
  };
  if (!o.program.empty()) {
    if (auto st = s.SelectProgram(o.program); !st)
      return base::Fail(AsUsage(base::Errorf("%s%s", st.error().Message(), hint)));
    moved(base::Sprintf("program %q", o.program));
  }
  for (const auto& [title, value] : o.sets) {
    auto p = s.FindParameter(title);
    if (!p) return base::Fail(AsUsage(base::Errorf("%s%s", p.error().Message(), hint)));
    if (auto st = CheckValue(s, *p, value); !st) return base::Fail(AsUsage(st.error()));
    if (auto st = s.SetByText(title, value); !st) return base::Fail(AsUsage(st.error()));
    std::string setting = title;
    setting.append("=").append(value);
    moved(base::Sprintf("--set %q", setting));
  }
  return c;
}

// Runs `frames` of the file (all when 0) through a fresh instance with "Capture Hum
// Profile" on and returns the fundamental it settled on (normalized).
base::Result<double> CaptureFundamental(const Module& module, Settings& conf, AudioReader& reader, const Options& o,
                                        int64_t frames, const std::atomic<bool>& stop) {
  Held inst;
  base::Result<ParameterEntry> fundamental = base::Fail(ErrUnknownParameter);
  {
    std::lock_guard lock(UiLock());
    auto made = module.Create(conf.settings->ClassName());
    if (!made) return base::Fail(made.error());
    inst = Held(std::move(*made));
    if (auto st = inst->CopyParameters(*conf.settings); !st) return base::Fail(st.error());
    auto capture = inst->FindParameter(conf.traits.capture);
    if (!capture) return base::Fail(capture.error());
    fundamental = inst->FindParameter(conf.traits.fundamental);
    if (!fundamental) return base::Fail(fundamental.error());
    if (auto st = inst->Set(capture->id, 1.0); !st) return base::Fail(st.error());
    if (auto st = inst->Start(reader.Info().sampleRate, o.blockSize); !st) return base::Fail(st.error());
  }
  const auto& info = reader.Info();
  const int64_t chunk = ChunkFrames(o.blockSize);
  Block in, out, spare;
  in.Resize(info.channels, chunk);
  out.Resize(info.channels, chunk);
  spare.Resize(2, chunk);
  const Group g = Groups(info.channels, false)[0];
  int64_t done = 0;
  while (done < frames) {
    if (auto st = CheckStop(stop); !st) return base::Fail(st.error());
    if (auto st = reader.Read(in, std::min<int64_t>(chunk, frames - done)); !st) return base::Fail(st.error());
    if (in.frames == 0) break;
    if (auto st = ProcessGroup(*inst, g, in, out, spare, o.blockSize); !st) return base::Fail(st.error());
    done += in.frames;
  }
  std::lock_guard lock(UiLock());
  inst->Stop();
  if (auto st = reader.Rewind(); !st) return base::Fail(st.error());
  return inst->Get(fundamental->id);
}

// What a tracking class reports it holds, in Hz; 0 while its confidence is below one half.
base::Result<double> TrackedHz(const Instance& inst, const ClassTraits& traits) {
  auto detected = inst.FindParameter(traits.detected);
  if (!detected) return base::Fail(detected.error());
  auto confidenceParam = inst.FindParameter(traits.confidence);
  if (!confidenceParam) return base::Fail(confidenceParam.error());
  const uint32_t id = detected->id;
  const double norm = inst.Get(id);
  const auto shown = LeadingNumber(inst.Text(id, norm));
  const auto lo = LeadingNumber(inst.Text(id, 0)), hi = LeadingNumber(inst.Text(id, 1));
  const auto confidence = LeadingNumber(inst.Text(confidenceParam->id, inst.Get(confidenceParam->id)));
  double hz = shown && confidence && *confidence >= 0.5 && *shown > 0 ? *shown : 0.0;
  // The value itself, finer than its text, where the range is linear as the text says.
  if (hz > 0 && lo && hi) {
    const double exact = *lo + norm * (*hi - *lo);
    if (std::abs(exact - hz) <= 0.006) hz = exact;
  }
  return hz;
}

// Pre-roll of a class that tracks: the file's opening (`frames` of it) runs through the
// file's own instances, started and with their output dropped, until the trackers have
// locked; then the file is processed from its start by the same instances, so that the
// opening is cleaned by a tracker that already holds the hum.
// Returns per group the detected value in Hz, 0 where nothing locked.
base::Result<std::vector<double>> Preroll(Settings& conf, AudioReader& reader, const std::vector<Group>& groups,
                                          const Options& o, int64_t frames, const std::atomic<bool>& stop,
                                          std::vector<Held>& insts) {
  const auto& info = reader.Info();
  const int64_t chunk = ChunkFrames(o.blockSize);
  Block in, out, spare;
  in.Resize(info.channels, chunk);
  out.Resize(info.channels, chunk);
  spare.Resize(2, chunk);
  int64_t done = 0;
  while (done < frames) {
    if (auto st = CheckStop(stop); !st) return base::Fail(st.error());
    if (auto st = reader.Read(in, std::min<int64_t>(chunk, frames - done)); !st) return base::Fail(st.error());
    if (in.frames == 0) break;
    for (size_t k = 0; k < groups.size(); ++k)
      if (auto st = ProcessGroup(*insts[k], groups[k], in, out, spare, o.blockSize); !st) return base::Fail(st.error());
    done += in.frames;
  }
  std::vector<double> found;
  {
    std::lock_guard lock(UiLock());
    for (auto& inst : insts) {
      auto hz = TrackedHz(*inst, conf.traits);
      if (!hz) return base::Fail(hz.error());
      found.push_back(*hz);
    }
  }
  // The file then starts where the hum's phase is where it was when the pre-roll ended: each
  // group runs on to a whole number of the detected periods, so that a tracker that follows
  // the hum's phase meets no jump at the file's start.
  double longest = 0;
  std::vector<int64_t> extra(groups.size(), 0);
  for (size_t k = 0; k < groups.size(); ++k) {
    if (found[k] <= 0 || done == 0) continue;
    const double periods = std::ceil(static_cast<double>(done) * found[k] / info.sampleRate);
    extra[k] = std::max<int64_t>(0, std::llround(periods * info.sampleRate / found[k]) - done);
    longest = std::max(longest, static_cast<double>(extra[k]));
  }
  if (longest > 0) {
    if (auto st = reader.Read(in, std::min<int64_t>(chunk, static_cast<int64_t>(longest))); !st)
      return base::Fail(st.error());
    const int64_t got = in.frames;
    for (size_t k = 0; k < groups.size(); ++k) {
      if (extra[k] == 0) continue;
      in.frames = std::min(got, extra[k]);
      if (auto st = ProcessGroup(*insts[k], groups[k], in, out, spare, o.blockSize); !st) return base::Fail(st.error());
    }
  }
  if (auto st = reader.Rewind(); !st) return base::Fail(st.error());
  return found;
}

// The plug-in's response: an impulse through a fresh instance with the same settings.
//
// A tracking class cancels the lines of a hum it holds, and its lines are only as narrow as
// set once they have settled on one; Studio starts at its first sound, so an impulse finds
// them at their starting width whatever silence came before. So two
// such instances, with their lines held where the run left them (the tracked fundamental, or
// the set one with tracking off) and tracking off, first settle on the same synthetic hum at
// those lines; then one of them gets the impulse, and the response is the difference of their
// outputs. A tracker that held nothing at the end cancelled nothing: its instance takes the
// impulse as it is.
base::Result<std::vector<float>> ImpulseResponse(const Module& module, Instance& from, const ClassTraits& traits,
                                                 double rate, int block) {
  Held inst, twin;
  double fundamentalHz = 0;
  int lines = 40;  // the most the tracking class has, unless it says
  bool held = false;
  {
    std::lock_guard lock(UiLock());
    double trackedHz = 0;
    if (traits.studio) {
      auto track = from.FindParameter(traits.track);
      if (!track) return base::Fail(track.error());
      const bool tracking = from.Text(track->id, from.Get(track->id)) != "Off";
      if (tracking) {
        auto hz = TrackedHz(from, traits);
        if (!hz) return base::Fail(hz.error());
        trackedHz = *hz;
      }
      held = !tracking || trackedHz > 0;
    }
    for (Held* h : {&inst, &twin}) {
      if (h == &twin && !held) break;
      auto made = module.Create(from.ClassName());
      if (!made) return base::Fail(made.error());
      *h = Held(std::move(*made));
      Instance& x = **h;
      if (auto st = x.CopyParameters(from); !st) return base::Fail(st.error());
      if (!traits.capture.empty())
        if (auto capture = x.FindParameter(traits.capture)) x.Set(capture->id, 0.0);
      if (held) {
        if (trackedHz > 0)
          if (auto st = x.SetByText(traits.fundamental, base::Sprintf("%.4f", trackedHz)); !st)
            return base::Fail(st.error());
        if (auto st = x.SetByText(traits.track, "Off"); !st) return base::Fail(st.error());
        auto fundamental = x.FindParameter(traits.fundamental);
        if (!fundamental) return base::Fail(fundamental.error());
        fundamentalHz = LeadingNumber(x.Text(fundamental->id, x.Get(fundamental->id))).value_or(0);
        if (auto harmonics = x.FindParameter(traits.harmonics))
          lines = static_cast<int>(LeadingNumber(x.Text(harmonics->id, x.Get(harmonics->id))).value_or(lines));
      }
      if (auto st = x.Start(rate, block); !st) return base::Fail(st.error());
    }
  }
  // The narrowest notches ring for seconds; 2^18 frames at 48 kHz is about 5.5 s.
  const int64_t length = rate > 60000 ? (1 << 19) : (1 << 18);
  // The settling hum, whole blocks for about 4 s and then on under the impulse: the lines'
  // harmonics below 0.45 x the rate, at -50 dBFS each.
  const int64_t settle = held && fundamentalHz > 0 ? (static_cast<int64_t>(4 * rate) + block - 1) / block * block : 0;
  std::vector<double> levels;
  if (settle > 0)
    for (int k = 1; k <= lines && k * fundamentalHz < 0.45 * rate; ++k) levels.push_back(0.00316);
  const Block hum = Sines(Hum(fundamentalHz, levels), rate, 1, settle + length);
  const float* x = hum.data[0].data();
  std::vector<float> kicked(static_cast<size_t>(block)), zero(static_cast<size_t>(block)),
      outA(static_cast<size_t>(block)), outB(static_cast<size_t>(block)), junk(static_cast<size_t>(block));
  std::vector<float> h(static_cast<size_t>(length));
  for (int64_t pos = 0; pos < settle + length; pos += block) {
    const int n = static_cast<int>(std::min<int64_t>(block, settle + length - pos));
    const float* in = x + pos;
    if (pos == settle) {
      std::copy_n(in, n, kicked.data());
      kicked[0] += 1.0f;
      in = kicked.data();
    }
    if (auto st = inst->Process(in, zero.data(), outA.data(), junk.data(), n); !st) return base::Fail(st.error());
    if (settle > 0)
      if (auto st = twin->Process(x + pos, zero.data(), outB.data(), junk.data(), n); !st)
        return base::Fail(st.error());
    if (pos >= settle)
      for (int j = 0; j < n; ++j)
        h[static_cast<size_t>(pos - settle + j)] =
            outA[static_cast<size_t>(j)] - (settle > 0 ? outB[static_cast<size_t>(j)] : 0.0f);
  }
  std::lock_guard lock(UiLock());
  inst->Stop();
  if (held) twin->Stop();
  return h;
}

std::string ChannelName(int channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : base::Sprintf("%d channels", channels);
}

// The classic editions design their notches at 44100 Hz whatever the rate: at another rate
// they sit at f x rate / 44100. With --auto the fundamental is set from the tool's own
// measurement of the hum, compensated, when that falls in the parameter's range.
void ExplainRate(Instance& s, const ParameterEntry& fundamental, const FileReport& r, bool autoFundamental,
                 std::vector<std::string>& notes, std::vector<std::string>& warnings, std::optional<double>& setTo) {
  const double rate = r.info.sampleRate;
  if (rate == 44100) return;
  const double scale = rate / 44100.0;
  const auto shown = LeadingNumber(s.Text(fundamental.id, s.Get(fundamental.id)));
  if (shown)
    notes.push_back(
        base::Sprintf("at %d Hz the notches of %q sit at %.2f Hz for %q %.2f Hz (the class designs them "
                      "at 44100 Hz: f x %d / 44100)",
                      r.info.sampleRate, r.className, *shown * scale, fundamental.title, *shown, r.info.sampleRate));
  if (!autoFundamental || r.humHz <= 0) return;
  const double want = r.humHz / scale;
  const auto lo = LeadingNumber(s.Text(fundamental.id, 0)), hi = LeadingNumber(s.Text(fundamental.id, 1));
  if (lo && hi && want >= *lo && want <= *hi) {
    setTo = want;
    notes.push_back(
        base::Sprintf("--auto: the hum measures %.2f Hz; %q is set to %.2f Hz so that the notches sit on it "
                      "at %d Hz",
                      r.humHz, fundamental.title, want, r.info.sampleRate));
  } else {
    warnings.push_back(
        base::Sprintf("%q cannot reach a %.2f Hz hum at %d Hz: it would need %q = %.2f Hz, outside %s "
                      "to %s Hz; the Studio edition (--edition studio) works at any rate",
                      r.className, r.humHz, r.info.sampleRate, fundamental.title, want, s.Text(fundamental.id, 0),
                      s.Text(fundamental.id, 1)));
  }
}

// Progress of one file, read by the main thread's bar.
struct Slot {
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};
  std::atomic<int> state{0};  // 0 waiting, 1 running, 2 finished
  uintmax_t bytes = 1;        // the input's size: its weight in the whole run
  FileReport report;
};

struct FileJob {
  const Module* module;
  Settings* settings;
  const Options* o;
  const std::string* input;
  Slot* slot;
  const std::atomic<bool>* stop;
};

// One file, start to finish. Worker thread: controller and set-up calls under UiLock, the
// processing itself outside it, on this file's own instances.
base::Status ProcessFile(const FileJob& job, FileReport& r) {
  const Options& o = *job.o;
  const std::string& input = *job.input;
  const Module& module = *job.module;
  Settings& conf = *job.settings;
  r.output = OutputPathFor(o, input);
  r.removed = o.removed;
  r.plot = o.plot;
  r.pluginPath = module.Path();
  auto reader = AudioReader::Open(input, o.raw);
  if (!reader) return base::Fail(reader.error());
  r.info = reader->Info();
  const auto& info = r.info;
  auto format = ChooseOutputFormat(info.format, r.output, o.type, o.encoding);
  if (!format) return base::Fail(format.error());
  r.outputFormat = *format;
  if (auto st = CheckWritable(o, input, r.output, "output"); !st) return base::Fail(st.error());
  // The side files are written while the input is still being read: never over it.
  for (const auto& [path, what] : {std::pair{r.removed, "--removed"}, std::pair{r.plot, "--plot"}}) {
    if (path.empty()) continue;
    if (SameFile(path, input)) return base::Fail(base::Errorf("%s %q: %w", what, path, ErrWouldOverwriteInput));
    if (SameFile(path, r.output)) return base::Fail(base::Errorf("%s %q is the output file", what, path));
    if (auto st = CheckWritable(o, input, path, what); !st) return base::Fail(st.error());
  }
  if (!r.removed.empty() && !r.plot.empty() && SameFile(r.removed, r.plot))
    return base::Fail(base::Errorf("--removed and --plot name the same file %q", r.plot));
  // Every output is locked from the start, so a second run on the same outputs stops
  // before it has done any work.
  auto outPart = PartFile::Begin(r.output);
  if (!outPart) return base::Fail(outPart.error());
  std::optional<PartFile> removedPart, plotPart;
  if (!r.removed.empty()) {
    auto p = PartFile::Begin(r.removed);
    if (!p) return base::Fail(p.error());
    removedPart = std::move(*p);
  }
  if (!r.plot.empty()) {
    auto p = PartFile::Begin(r.plot);
    if (!p) return base::Fail(p.error());
    plotPart = std::move(*p);
  }

  r.className = conf.settings->ClassName();
  const ClassTraits& traits = conf.traits;
  ParameterEntry fundamental;
  double fnorm = 0;
  {
    std::lock_guard lock(UiLock());
    auto f = conf.settings->FindParameter(traits.fundamental);
    if (!f) return base::Fail(f.error());
    fundamental = *f;
    fnorm = conf.settings->Get(fundamental.id);
  }
  r.fundamentalSource = conf.fundamentalSource;

  // Where to measure: the hum as it is in the recording, found by the tool itself.
  if (o.measureAt > 0) {
    r.humHz = o.measureAt;
    r.humSource = "--measure-at";
  } else {
    auto mix = ReadMix(*reader, 12);
    if (!mix) return base::Fail(mix.error());
    r.humHz = StrongestFrequency(*mix, info.sampleRate, 45, 65);
    r.humSource = "the strongest tone from 45 to 65 Hz in the input";
    if (r.humHz <= 0) {
      r.humHz = 50;
      r.humSource = "50 Hz (the input is too short to find the hum)";
    }
  }

  if (o.autoFundamental && !traits.capture.empty()) {
    std::optional<double> compensated;
    {
      std::lock_guard lock(UiLock());
      ExplainRate(*conf.settings, fundamental, r, true, r.notes, r.warnings, compensated);
    }
    if (compensated) {
      std::lock_guard lock(UiLock());
      auto v = conf.settings->Parse(fundamental.id, base::Sprintf("%.4f", *compensated));
      if (!v) return base::Fail(v.error());
      fnorm = *v;
      r.fundamentalSource =
          base::Sprintf("--auto: the tool's measurement of the hum, compensated for %d Hz", info.sampleRate);
    } else {
      const int64_t frames = o.autoSeconds > 0
                                 ? std::min<int64_t>(info.frames, static_cast<int64_t>(o.autoSeconds * info.sampleRate))
                                 : info.frames;
      job.slot->total.store(frames + info.frames);
      auto found = CaptureFundamental(module, conf, *reader, o, frames, *job.stop);
      if (!found) return base::Fail(base::Errorf("--auto: %w", found.error()));
      fnorm = *found;
      r.fundamentalSource = base::Sprintf("found by %q over the first %.1f s", traits.capture,
                                          static_cast<double>(frames) / info.sampleRate);
      if (frames < info.sampleRate / 2)
        r.notes.push_back("the input is shorter than half a second; the capture made no decision");
      job.slot->done.store(frames);
    }
  } else if (!traits.studio) {
    std::optional<double> unused;
    std::lock_guard lock(UiLock());
    ExplainRate(*conf.settings, fundamental, r, false, r.notes, r.warnings, unused);
  }
  const std::vector<Group> groups = Groups(info.channels, traits.studio);
  std::string trackMode;
  if (traits.studio) {
    std::lock_guard lock(UiLock());
    if (auto t = conf.settings->FindParameter(traits.track))
      trackMode = conf.settings->Text(t->id, conf.settings->Get(t->id));
  }
  if (traits.studio && o.autoFundamental && trackMode == "Off")
    r.warnings.push_back(
        "--auto: with Track Off the Studio class does not look for the hum; use Track Learn or Follow");
  // The pre-roll stops at least one period of the lowest fundamental the tracker reports (15 Hz)
  // before the file's end: it runs on to a whole number of the detected periods from there, so
  // that the file's start meets the hum at the phase the trackers and cancellers hold.
  const auto slack = static_cast<int64_t>(std::ceil(info.sampleRate / 15.0));
  const bool tracks = traits.studio && o.preroll > 0 && (trackMode == "Learn" || trackMode == "Follow");
  const int64_t prerollFrames =
      tracks ? std::max<int64_t>(0, std::min(static_cast<int64_t>(o.preroll * info.sampleRate), info.frames - slack))
             : 0;
  const bool preroll = prerollFrames > 0;
  if (preroll) job.slot->total.store(prerollFrames + info.frames);
  const int64_t doneBefore = job.slot->done.load();
  if (job.slot->total.load() == 0) job.slot->total.store(info.frames);

  std::vector<double> freqs;
  for (int h = 1; h <= kHarmonics; ++h)
    if (h * r.humHz < info.sampleRate / 2) freqs.push_back(h * r.humHz);
  const auto segment = static_cast<int64_t>(4.0 * info.sampleRate);
  // Streams 0 .. channels-1: the input's channels; then the output's. At most about
  // kMeasuredSegments are measured, spread evenly over a longer file.
  const int64_t totalSegments = std::max<int64_t>(1, info.frames / segment);
  const int64_t every = (totalSegments + kMeasuredSegments - 1) / kMeasuredSegments;
  ToneMeter meter(freqs, info.sampleRate, segment, 2 * info.channels, every);
  const int fftSize = info.sampleRate > 60000 ? 65536 : 32768;
  // 120 frames (about 80 s of audio) average the spectra smoothly at a fixed cost per file.
  SpectrumMeter specIn(fftSize, info.sampleRate, info.frames, 120), specOut(fftSize, info.sampleRate, info.frames, 120);

  r.instances = static_cast<int>(groups.size());
  std::vector<Held> insts;
  {
    std::lock_guard lock(UiLock());
    for (size_t k = 0; k < groups.size(); ++k) {
      auto inst = module.Create(r.className);
      if (!inst) return base::Fail(inst.error());
      insts.emplace_back(std::move(*inst));
      if (auto st = insts.back()->CopyParameters(*conf.settings); !st) return base::Fail(st.error());
      if (auto st = insts.back()->Set(fundamental.id, fnorm); !st) return base::Fail(st.error());
    }
    r.fundamentalText = insts[0]->Text(fundamental.id, fnorm);
  }

  AudioInfo outInfo{info.sampleRate, info.channels, 0, r.outputFormat};
  // Dither differs per file but not per run: a batch run twice writes the same files.
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (char ch : fs::path(input).filename().string()) seed = (seed ^ static_cast<unsigned char>(ch)) * 0x100000001B3ULL;
  WriterOptions wopt{&reader->Metadata(), o.dither, seed, true};
  auto writer = AudioWriter::CreateOnFd(outPart->Fd(), r.output, outInfo, wopt);
  if (!writer) return base::Fail(writer.error());
  std::optional<AudioWriter> removedWriter;
  if (removedPart) {
    auto rf = ChooseOutputFormat(info.format, r.removed, o.type, o.encoding);
    if (!rf) return base::Fail(rf.error());
    WriterOptions ropt{nullptr, o.dither, seed + 1, true};
    auto w =
        AudioWriter::CreateOnFd(removedPart->Fd(), r.removed, AudioInfo{info.sampleRate, info.channels, 0, *rf}, ropt);
    if (!w) return base::Fail(w.error());
    removedWriter = std::move(*w);
  }

  const double cpu0 = ThreadCpuSeconds();
  {
    std::lock_guard lock(UiLock());
    for (auto& inst : insts)
      if (auto st = inst->Start(info.sampleRate, o.blockSize); !st) return base::Fail(st.error());
  }
  if (preroll) {
    auto found = Preroll(conf, *reader, groups, o, prerollFrames, *job.stop, insts);
    if (!found) return base::Fail(base::Errorf("pre-roll: %w", found.error()));
    job.slot->done.store(prerollFrames);
    int lockedCount = 0;
    double first = 0;
    for (double hz : *found)
      if (hz > 0 && lockedCount++ == 0) first = hz;
    const double seconds = static_cast<double>(prerollFrames) / info.sampleRate;
    if (lockedCount > 0) {
      r.fundamentalText = base::Sprintf("%.2f", first);
      r.fundamentalSource = base::Sprintf("detected by Track %s in a %.1f s pre-roll%s", trackMode, seconds,
                                          lockedCount < static_cast<int>(groups.size())
                                              ? base::Sprintf(" (%d of %d channels locked)", lockedCount, groups.size())
                                              : std::string());
    } else {
      r.notes.push_back(base::Sprintf("the tracker found no hum in the first %.1f s; the file starts from %s", seconds,
                                      conf.fundamentalSource));
    }
  }
  const int64_t chunk = ChunkFrames(o.blockSize);
  Block in, out, diff, mixBlock, spare, finiteIn, finiteOut;
  in.Resize(info.channels, chunk);
  out.Resize(info.channels, chunk);
  spare.Resize(2, chunk);
  if (removedWriter) diff.Resize(info.channels, chunk);
  if (!r.plot.empty()) mixBlock.Resize(2, chunk);
  std::vector<const float*> streams(static_cast<size_t>(2 * info.channels));
  std::vector<const float*> written(static_cast<size_t>(info.channels));
  int64_t done = 0;
  for (;;) {
    if (auto st = CheckStop(*job.stop); !st) return base::Fail(st.error());
    if (auto st = reader->Read(in, chunk); !st) return base::Fail(base::Errorf("%s: %w", input, st.error()));
    if (in.frames == 0) break;
    const int n = static_cast<int>(in.frames);
    const double plugin0 = ThreadCpuSeconds();
    for (size_t k = 0; k < groups.size(); ++k)
      if (auto st = ProcessGroup(*insts[k], groups[k], in, out, spare, o.blockSize); !st) return base::Fail(st.error());
    r.pluginCpuSeconds += ThreadCpuSeconds() - plugin0;
    // The meters see finite samples only: one NaN would swamp a window's power.
    const Block* mIn = &in;
    const Block* mOut = &out;
    auto finite = [&](const Block& b, Block& copy, int64_t* count) -> const Block* {
      int64_t bad = 0;
      for (int c = 0; c < info.channels; ++c)
        for (int i = 0; i < n; ++i) bad += !std::isfinite(b.data[static_cast<size_t>(c)][static_cast<size_t>(i)]);
      if (count != nullptr) *count += bad;
      if (bad == 0) return &b;
      copy = b;
      for (auto& ch : copy.data)
        for (int i = 0; i < n; ++i)
          if (!std::isfinite(ch[static_cast<size_t>(i)])) ch[static_cast<size_t>(i)] = 0;
      return &copy;
    };
    mIn = finite(in, finiteIn, &r.nonFiniteInput);
    mOut = finite(out, finiteOut, nullptr);
    for (int c = 0; c < info.channels; ++c) {
      streams[static_cast<size_t>(c)] = mIn->data[static_cast<size_t>(c)].data();
      streams[static_cast<size_t>(info.channels + c)] = mOut->data[static_cast<size_t>(c)].data();
      written[static_cast<size_t>(c)] = out.data[static_cast<size_t>(c)].data();
    }
    meter.Add(streams.data(), n);
    if (!r.plot.empty()) {
      for (int i = 0; i < n; ++i) {
        float a = 0, b = 0;
        for (int c = 0; c < info.channels; ++c) {
          a += mIn->data[static_cast<size_t>(c)][static_cast<size_t>(i)];
          b += mOut->data[static_cast<size_t>(c)][static_cast<size_t>(i)];
        }
        mixBlock.data[0][static_cast<size_t>(i)] = a / static_cast<float>(info.channels);
        mixBlock.data[1][static_cast<size_t>(i)] = b / static_cast<float>(info.channels);
      }
      specIn.Add(mixBlock.data[0].data(), n);
      specOut.Add(mixBlock.data[1].data(), n);
    }
    if (auto st = writer->Write(written.data(), n); !st)
      return base::Fail(base::Errorf("%s: %w", r.output, st.error()));
    if (removedWriter) {
      diff.frames = n;
      for (int c = 0; c < info.channels; ++c)
        for (int i = 0; i < n; ++i)
          diff.data[static_cast<size_t>(c)][static_cast<size_t>(i)] =
              in.data[static_cast<size_t>(c)][static_cast<size_t>(i)] -
              out.data[static_cast<size_t>(c)][static_cast<size_t>(i)];
      if (auto st = removedWriter->Write(diff); !st) return base::Fail(base::Errorf("%s: %w", r.removed, st.error()));
    }
    done += n;
    job.slot->done.store(doneBefore + done, std::memory_order_relaxed);
  }
  {
    std::lock_guard lock(UiLock());
    for (auto& inst : insts) inst->Stop();
  }
  r.seconds = static_cast<double>(done) / info.sampleRate;
  if (const int64_t promised = std::max(info.frames, reader->PromisedFrames());
      promised > done && promised < (int64_t{1} << 60))
    r.warnings.push_back(
        base::Sprintf("the file is truncated: its header promises %d frames, it holds %d (%.2f s "
                      "missing); the frames it holds were processed",
                      promised, done, static_cast<double>(promised - done) / info.sampleRate));
  if (r.nonFiniteInput > 0)
    r.warnings.push_back(
        base::Sprintf("%d input samples are NaN or infinite; the levels are measured over the finite "
                      "samples only",
                      r.nonFiniteInput));
  if (writer->Clipped() > 0)
    r.warnings.push_back(base::Sprintf("%d output samples were beyond full scale and are clipped", writer->Clipped()));
  if (writer->NonFinite() > 0)
    r.warnings.push_back(
        base::Sprintf("%d output samples were NaN or infinite and are written as 0", writer->NonFinite()));
  if (!writer->MetadataKept())
    r.warnings.push_back(base::Sprintf("%s cannot hold all of the input's bext, iXML or cue data; some was not copied",
                                       DescribeFormat(r.outputFormat)));
  if (auto st = writer->Close(); !st) return base::Fail(base::Errorf("%s: %w", r.output, st.error()));
  if (removedWriter) {
    if (auto st = removedWriter->Close(); !st) return base::Fail(base::Errorf("%s: %w", r.removed, st.error()));
  }

  // Level per harmonic: channel powers averaged.
  std::vector<std::vector<double>> lb, la;
  for (int c = 0; c < info.channels; ++c) {
    lb.push_back(meter.LevelsDb(c));
    la.push_back(meter.LevelsDb(info.channels + c));
  }
  auto mean = [&](const std::vector<std::vector<double>>& v, size_t k) {
    double p = 0;
    for (const auto& ch : v) p += std::pow(10.0, ch[k] / 10);
    p /= static_cast<double>(v.size());
    return p > 1e-30 ? 10 * std::log10(p) : -300.0;
  };
  for (size_t k = 0; k < freqs.size(); ++k)
    r.levels.push_back({static_cast<int>(k + 1), freqs[k], mean(lb, k), mean(la, k), std::nullopt});
  {
    std::lock_guard lock(UiLock());
    if (const double last = insts[0]->Get(fundamental.id); last != fnorm) {
      // The plug-in moved the fundamental itself while processing.
      r.fundamentalText = insts[0]->Text(fundamental.id, last);
      r.fundamentalSource += ", then moved by the plug-in while processing";
    }
  }
  r.segments = meter.Segments();
  r.segmentSeconds = static_cast<double>(segment) / info.sampleRate;

  if (plotPart) {
    auto h = ImpulseResponse(module, *insts[0], traits, info.sampleRate, o.blockSize);
    if (!h) return base::Fail(base::Errorf("--plot: %w", h.error()));
    PlotData pd;
    pd.title = base::Sprintf("%s through %s", fs::path(input).filename().string(), r.className);
    pd.subtitle = base::Sprintf("%d Hz %s, %.1f s  ·  %s %s Hz  ·  hum measured at %.2f Hz", info.sampleRate,
                                ChannelName(info.channels), r.seconds, traits.fundamental, r.fundamentalText, r.humHz);
    pd.binHz = specIn.BinHz();
    pd.inputDb = specIn.LevelsDb();
    pd.outputDb = specOut.LevelsDb();
    pd.maxHz = std::min(20000.0, info.sampleRate / 2.0);
    // A dense logarithmic grid, plus fine steps around each harmonic so no notch floor is missed.
    for (double f = 20; f <= pd.maxHz; f *= 1.003) pd.responseHz.push_back(f);
    for (double hz : freqs) {
      for (double d = -1.5; d <= 1.5; d += 0.02) pd.responseHz.push_back(hz + d);
      pd.responseHz.push_back(hz);
    }
    std::sort(pd.responseHz.begin(), pd.responseHz.end());
    pd.responseDb = ResponseDb(*h, info.sampleRate, pd.responseHz);
    // At the lines themselves the floor is read exactly, on the curve and in the report.
    const auto atLines = ExactResponseDb(*h, info.sampleRate, freqs);
    for (size_t k = 0; k < freqs.size(); ++k) {
      const auto at = std::lower_bound(pd.responseHz.begin(), pd.responseHz.end(), freqs[k]);
      if (at != pd.responseHz.end() && *at == freqs[k])
        pd.responseDb[static_cast<size_t>(at - pd.responseHz.begin())] = atLines[k];
      if (k < r.levels.size()) r.levels[k].response = atLines[k];
    }
    pd.harmonicsHz = freqs;
    if (auto st = WritePlot(plotPart->PartPath(), pd); !st) return base::Fail(st.error());
  }
  if (auto st = CheckStop(*job.stop); !st) return base::Fail(st.error());
  // Side files first: the output's presence is what --skip-existing trusts.
  if (plotPart)
    if (auto st = plotPart->Commit(); !st) return base::Fail(st.error());
  if (removedPart)
    if (auto st = removedPart->Commit(); !st) return base::Fail(st.error());
  if (auto st = outPart->Commit(); !st) return base::Fail(st.error());
  r.cpuSeconds = ThreadCpuSeconds() - cpu0;
  return {};
}

bool BundleExists(const std::string& bundle) {
  const fs::path b(bundle);
  std::error_code ec;
  return fs::is_regular_file(b / "Contents" / "x86_64-linux" / (b.stem().string() + ".so"), ec);
}

// ~/.vst3/NAME, then the bundle of that name built beside this program's own.
std::string FindBundle(const std::string& name) {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
    const std::string installed = std::string(home) + "/.vst3/" + name;
    if (BundleExists(installed)) return installed;
  }
  const std::string built = std::string(QB_BATCH_BUILD_BUNDLE);
  if (!built.empty()) {
    const std::string sibling = (fs::path(built).parent_path() / name).string();
    if (BundleExists(sibling)) return sibling;
  }
  return {};
}

std::string BundleNameFor(const std::string& className) {
  return className == kStudioClass ? "QuelbrandStudio.vst3" : "Quelbrand.vst3";
}

// The combined progress line: file k of n, the share done by bytes, time so far and left.
std::string ProgressLine(const std::vector<std::unique_ptr<Slot>>& slots, const std::vector<std::string>& inputs,
                         double elapsed) {
  double weight = 0, doneWeight = 0;
  int finished = 0, running = 0;
  size_t current = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = *slots[i];
    const double w = static_cast<double>(s.bytes);
    weight += w;
    const int state = s.state.load();
    if (state == 2) {
      ++finished;
      doneWeight += w;
    } else if (state == 1) {
      if (running++ == 0) current = i;
      const int64_t t = s.total.load();
      if (t > 0) doneWeight += w * std::clamp(static_cast<double>(s.done.load()) / static_cast<double>(t), 0.0, 1.0);
    }
  }
  const double f = weight > 0 ? doneWeight / weight : 0;
  std::string what =
      running == 1 ? fs::path(inputs[current]).filename().string() : base::Sprintf("%d files at once", running);
  const std::string left = f > 0.01 ? Progress::Clock(elapsed * (1 - f) / f) : std::string("--:--");
  return base::Sprintf("%s  file %d of %d  %s  %s elapsed, %s left",
                       Progress::Line("", static_cast<int64_t>(f * 1000), 1000, 30),
                       std::min<int>(finished + 1, static_cast<int>(slots.size())), static_cast<int>(slots.size()),
                       what, Progress::Clock(elapsed), left);
}

void PrintFinished(const Options& o, const FileReport& r) {
  std::lock_guard lock(StderrLock());
  if (r.status == FileStatus::kFailed) {
    std::fprintf(stderr, "quelbrand-batch: %s: %s\n", r.input.c_str(), r.error.c_str());
    return;
  }
  if (r.status == FileStatus::kSkipped) {
    std::fprintf(stderr, "quelbrand-batch: note: %s: %s\n", r.input.c_str(), r.error.c_str());
    return;
  }
  for (const auto& n : r.notes) std::fprintf(stderr, "quelbrand-batch: note: %s: %s\n", r.input.c_str(), n.c_str());
  for (const auto& w : r.warnings)
    std::fprintf(stderr, "quelbrand-batch: warning: %s: %s\n", r.input.c_str(), w.c_str());
  std::fflush(stderr);
  if (!o.quiet) {
    // With the sound on standard output, the report goes to standard error.
    std::FILE* to = r.output == "-" || r.removed == "-" || r.plot == "-" ? stderr : stdout;
    std::fputs(FormatReport(r).c_str(), to);
    std::fflush(to);
  }
}

}  // namespace

std::string ClassForEdition(const std::string& edition) {
  if (edition.empty() || edition == "studio") return kStudioClass;
  if (edition == "current") return "Quelbrand";
  if (edition == "archive") return "Quelbrand (2009)";
  return edition;
}

PluginChoice ChoosePlugin(const Options& o) {
  PluginChoice c;
  const std::string wanted = ClassForEdition(o.edition);
  if (!o.plugin.empty()) {
    std::error_code ec;
    // A folder of bundles (such as ~/.vst3): the bundle of the chosen class inside it.
    if (fs::is_directory(o.plugin, ec) && !fs::exists(fs::path(o.plugin) / "Contents", ec)) {
      std::string inside = (fs::path(o.plugin) / BundleNameFor(wanted)).string();
      if (o.edition.empty() && !BundleExists(inside)) {
        inside = (fs::path(o.plugin) / "Quelbrand.vst3").string();
        c.className = "Quelbrand";
        c.note = base::Sprintf("no QuelbrandStudio.vst3 in %s; using \"Quelbrand\"", o.plugin);
      } else {
        c.className = wanted;
      }
      c.path = inside;
      return c;
    }
    c.path = o.plugin;
    // No edition named: the module's Studio class if it has one, else its first (decided on load).
    if (!o.edition.empty()) c.className = wanted;
    return c;
  }
  c.className = wanted;
  c.path = FindBundle(BundleNameFor(wanted));
  if (c.path.empty() && o.edition.empty()) {
    c.className = "Quelbrand";
    c.path = FindBundle("Quelbrand.vst3");
    c.note = "Quelbrand Studio (QuelbrandStudio.vst3) is not installed; using \"Quelbrand\"";
  }
  if (c.path.empty()) c.path = DefaultPluginPath();
  return c;
}

std::string OutputPathFor(const Options& o, const std::string& input) {
  if (!o.output.empty()) return o.output;
  if (input == "-" && o.outputDir.empty()) return "-";
  const fs::path in(input == "-" ? std::string(o.raw.Given() ? "stdin.raw" : "stdin.wav") : input);
  std::string ext = in.extension().string();
  if (!o.type.empty()) {
    std::string t = o.type;
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ext = "." + t;
  }
  if (!o.outputDir.empty()) return (fs::path(o.outputDir) / (in.stem().string() + ext)).string();
  return (in.parent_path() / (in.stem().string() + "-dehum" + ext)).string();
}

std::string FormatReport(const FileReport& r) {
  std::string s;
  auto name = [](const std::string& p, const char* stream) { return p == "-" ? std::string(stream) : p; };
  s += base::Sprintf("%s -> %s\n", name(r.input, "standard input"), name(r.output, "standard output"));
  s += base::Sprintf("  file          %d Hz, %s, %.1f s; written as %s\n", r.info.sampleRate,
                     ChannelName(r.info.channels), r.seconds, DescribeFormat(r.outputFormat));
  if (!r.removed.empty()) s += base::Sprintf("  removed       %s\n", r.removed);
  if (!r.plot.empty()) s += base::Sprintf("  plot          %s\n", r.plot);
  s += base::Sprintf("  plug-in       %s  (%s)\n", r.className, r.pluginPath);
  if (r.instances > 1)
    s += base::Sprintf("  instances     %d, one per %s\n", r.instances,
                       r.className == kStudioClass ? "channel" : "pair of channels");
  s += base::Sprintf("  fundamental   %s Hz  (%s)\n", r.fundamentalText, r.fundamentalSource);
  s += base::Sprintf("  measured at   %.2f Hz and its harmonics  (%s)\n", r.humHz, r.humSource);
  if (r.segments > 1)
    s += base::Sprintf("  levels        mean power of %d windows of %.0f s spread over the file\n", r.segments,
                       r.segmentSeconds);
  if (r.nonFiniteInput > 0)
    s += base::Sprintf("  levels        of the finite samples only (%d NaN or infinite input samples left out)\n",
                       r.nonFiniteInput);
  s += "  harmonic   frequency    before     after    change\n";
  for (const auto& l : r.levels)
    s += base::Sprintf("  %8d %9.2f Hz %6.1f dB %6.1f dB %+6.1f dB\n", l.number, l.frequency, l.before, l.after,
                       l.after - l.before);
  for (const auto& w : r.warnings) s += base::Sprintf("  warning       %s\n", w);
  if (!r.levels.empty() && r.levels[0].after - r.levels[0].before > -6 && r.levels[0].before > -80) {
    if (r.fundamentalSource.find("Capture Hum Profile") != std::string::npos)
      s += base::Sprintf(
          "  note: little was removed at %.2f Hz although the capture chose %s Hz: at %d Hz the "
          "plug-in's notches do not sit on this hum\n",
          r.humHz, r.fundamentalText, r.info.sampleRate);
    else
      s += base::Sprintf(
          "  note: little was removed at %.2f Hz; the notches miss the hum: try --auto or "
          "--set \"%s=...\"\n",
          r.humHz, TraitsOf(r.className).fundamental);
  }
  // The whole run (reading, pre-roll, metering, plot, writing) and, apart, the plug-in's
  // processing of the file, which is what a host's track would cost.
  if (r.cpuSeconds > 0) {
    s += base::Sprintf("  time          %.2f s of CPU for %.1f s of audio (%.0fx real time)", r.cpuSeconds, r.seconds,
                       r.seconds / r.cpuSeconds);
    if (r.pluginCpuSeconds > 0)
      s += base::Sprintf("; the plug-in's processing %.2f s (%.0fx)", r.pluginCpuSeconds,
                         r.seconds / r.pluginCpuSeconds);
    s += "\n";
  }
  return s;
}

std::string FormatSummary(const std::vector<FileReport>& reports) {
  size_t width = 4;
  for (const auto& r : reports) width = std::max(width, r.input.size());
  width = std::min<size_t>(width, 60);
  std::string s =
      base::Sprintf("%-*s  %12s  %10s  %s\n", static_cast<int>(width), "file", "fundamental", "h1 change", "status");
  int failed = 0, skipped = 0;
  for (const auto& r : reports) {
    std::string name = r.input.size() > width ? "..." + r.input.substr(r.input.size() - width + 3) : r.input;
    std::string fund = "-", change = "-", status = "ok";
    if (r.status == FileStatus::kDone) {
      fund = r.fundamentalText + " Hz";
      if (!r.levels.empty()) change = base::Sprintf("%+.1f dB", r.levels[0].after - r.levels[0].before);
      if (!r.warnings.empty())
        status = base::Sprintf("ok, %d warning%s", r.warnings.size(), r.warnings.size() == 1 ? "" : "s");
    } else if (r.status == FileStatus::kSkipped) {
      status = "skipped";
      ++skipped;
    } else {
      status = "FAILED: " + r.error;
      ++failed;
    }
    s += base::Sprintf("%-*s  %12s  %10s  %s\n", static_cast<int>(width), name, fund, change, status);
  }
  s += base::Sprintf("%d files: %d done, %d failed, %d skipped\n", reports.size(),
                     static_cast<int>(reports.size()) - failed - skipped, failed, skipped);
  return s;
}

namespace {

std::string JsonString(const std::string& v) {
  std::string out = "\"";
  for (const unsigned char c : v) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20)
          out += base::Sprintf("\\u%04x", static_cast<int>(c));
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonNumber(double v) { return std::isfinite(v) ? base::Sprintf("%.6g", v) : std::string("null"); }

std::string JsonStrings(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + JsonString(v[i]);
  return out + "]";
}

}  // namespace

std::string FormatJson(const std::vector<FileReport>& reports) {
  std::string s = "{\n  \"files\": [";
  for (size_t i = 0; i < reports.size(); ++i) {
    const FileReport& r = reports[i];
    const char* status = r.status == FileStatus::kDone      ? "done"
                         : r.status == FileStatus::kSkipped ? "skipped"
                                                            : "failed";
    s += i ? ",\n    {" : "\n    {";
    s += base::Sprintf("\"input\": %s, \"status\": \"%s\"", JsonString(r.input), status);
    if (r.status != FileStatus::kDone) {
      s += base::Sprintf(", \"error\": %s}", JsonString(r.error));
      continue;
    }
    s += base::Sprintf(", \"output\": %s, \"sampleRate\": %d, \"channels\": %d, \"seconds\": %s", JsonString(r.output),
                       r.info.sampleRate, r.info.channels, JsonNumber(r.seconds));
    s += base::Sprintf(", \"format\": %s, \"plugin\": %s, \"class\": %s", JsonString(DescribeFormat(r.outputFormat)),
                       JsonString(r.pluginPath), JsonString(r.className));
    s += base::Sprintf(", \"fundamental\": %s, \"fundamentalSource\": %s", JsonString(r.fundamentalText),
                       JsonString(r.fundamentalSource));
    s += base::Sprintf(", \"measuredAtHz\": %s, \"nonFiniteInput\": %d, \"cpuSeconds\": %s, \"pluginCpuSeconds\": %s",
                       JsonNumber(r.humHz), r.nonFiniteInput, JsonNumber(r.cpuSeconds), JsonNumber(r.pluginCpuSeconds));
    s += ", \"harmonics\": [";
    for (size_t k = 0; k < r.levels.size(); ++k) {
      const auto& l = r.levels[k];
      s += base::Sprintf("%s{\"number\": %d, \"hz\": %s, \"beforeDb\": %s, \"afterDb\": %s", k ? ", " : "", l.number,
                         JsonNumber(l.frequency), JsonNumber(l.before), JsonNumber(l.after));
      s += l.response ? base::Sprintf(", \"responseDb\": %s}", JsonNumber(*l.response)) : std::string("}");
    }
    s += base::Sprintf("], \"warnings\": %s, \"notes\": %s}", JsonStrings(r.warnings), JsonStrings(r.notes));
  }
  return s + "\n  ]\n}\n";
}

base::Status WriteDemoRecording(const std::string& path) {
  const Block b = DemoRecording(44100, 8);
  auto part = PartFile::Begin(path);
  if (!part) return base::Fail(part.error());
  auto w = AudioWriter::CreateOnFd(part->Fd(), path, AudioInfo{44100, 2, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_24});
  if (!w) return base::Fail(w.error());
  if (auto st = w->Write(b); !st) return base::Fail(base::Errorf("%s: %w", path, st.error()));
  if (auto st = w->Close(); !st) return base::Fail(st.error());
  return part->Commit();
}

base::Result<RunResult> Run(const Options& opts) {
  Options o = opts;
  if (o.demo) {
    if (auto st = WriteDemoRecording(o.demoFile); !st) return base::Fail(base::Errorf("--demo: %w", st.error()));
    o.autoFundamental = true;
    if (o.plot.empty()) o.plot = fs::path(o.demoFile).replace_extension(".png").string();
    o.overwrite = true;
  }
  // An output type named on the command line that cannot be written is a usage error.
  if (!o.output.empty() || !o.type.empty())
    if (auto f = ChooseOutputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_24, o.output, o.type, o.encoding); !f)
      return base::Fail(AsUsage(f.error()));
  PluginChoice choice = ChoosePlugin(o);
  auto module = Module::Load(choice.path);
  if (!module) return base::Fail(module.error());
  if (choice.className.empty()) {
    for (const auto& c : module->Classes())
      if (c.category == "Audio Module Class" && (choice.className.empty() || c.name == kStudioClass))
        choice.className = c.name;
    if (choice.className.empty()) choice.className = "Quelbrand";
  }
  if (!choice.note.empty()) std::fprintf(stderr, "quelbrand-batch: note: %s\n", choice.note.c_str());
  auto settings = Configure(*module, choice.className, o);
  if (!settings) return base::Fail(settings.error());
  if (!o.outputDir.empty()) {
    std::error_code ec;
    fs::create_directories(o.outputDir, ec);
    if (ec) return base::Fail(base::Errorf("-d %q: %s", o.outputDir, ec.message()));
  }
  // Inputs a glob picked up that are this tool's own earlier outputs.
  std::vector<std::string> inputs;
  std::vector<FileReport> skipped;
  for (const auto& input : o.inputs) {
    const std::string stem = fs::path(input).stem().string();
    if (o.inputs.size() > 1 && o.outputDir.empty() && stem.ends_with("-dehum")) {
      std::fprintf(stderr,
                   "quelbrand-batch: note: %s: skipped: an earlier output of quelbrand-batch (name it alone to "
                   "process it)\n",
                   input.c_str());
      continue;
    }
    inputs.push_back(input);
  }
  // Two inputs of the same name in different folders would meet in one -d folder:
  // refuse before any work is done.
  std::vector<std::string> outputs;
  for (const auto& input : inputs) {
    const std::string path = OutputPathFor(o, input);
    const std::string out = path == "-" ? path : fs::weakly_canonical(path).string();
    if (std::find(outputs.begin(), outputs.end(), out) != outputs.end())
      return base::Fail(base::Errorf("%s: %w: %q is also the output of an earlier input", input, ErrOutputExists, out));
    outputs.push_back(out);
  }

  RunResult result;
  const size_t n = inputs.size();
  std::vector<std::unique_ptr<Slot>> slots;
  for (size_t i = 0; i < n; ++i) {
    slots.push_back(std::make_unique<Slot>());
    std::error_code ec;
    const auto size = fs::file_size(inputs[i], ec);
    slots.back()->bytes = ec ? 1 : std::max<uintmax_t>(1, size);
    slots.back()->report.input = inputs[i];
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t workers = std::min<size_t>(n, o.jobs > 0 ? static_cast<size_t>(o.jobs) : cores);
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex doneMutex;
  std::condition_variable doneCv;
  auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= n) return;
      Slot& slot = *slots[i];
      FileReport& r = slot.report;
      slot.state.store(1);
      if (o.skipExisting && OutputPathFor(o, inputs[i]) != "-" && fs::exists(OutputPathFor(o, inputs[i]))) {
        r.status = FileStatus::kSkipped;
        r.error = base::Sprintf("skipped: %s exists (--skip-existing)", OutputPathFor(o, inputs[i]));
      } else if (auto st = CheckStop(stop); !st) {
        // Interrupted: a failure; passed over after another file failed under --fail-fast.
        r.status = InterruptSignal() != 0 ? FileStatus::kFailed : FileStatus::kSkipped;
        r.error = r.status == FileStatus::kSkipped
                      ? std::string("not processed: --fail-fast stopped the run after a failure")
                      : st.error().Message();
      } else {
        FileJob job{&*module, &*settings, &o, &inputs[i], &slot, &stop};
        if (auto done = ProcessFile(job, r); !done) {
          r.status = FileStatus::kFailed;
          r.error = done.error().Message();
          if (o.failFast) stop.store(true);
        }
      }
      {
        std::lock_guard lock(doneMutex);
        slot.state.store(2);
      }
      doneCv.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);

  const bool bar = !o.noProgress && Progress::StderrIsTerminal();
  const auto start = std::chrono::steady_clock::now();
  size_t printed = 0;
  bool drawn = false;
  while (printed < n) {
    {
      std::unique_lock lock(doneMutex);
      doneCv.wait_for(lock, std::chrono::milliseconds(100), [&] { return slots[printed]->state.load() == 2; });
    }
    while (printed < n && slots[printed]->state.load() == 2) {
      if (drawn) {
        std::lock_guard lock(StderrLock());
        std::fputs("\r\x1b[K", stderr);
        drawn = false;
      }
      PrintFinished(o, slots[printed]->report);
      ++printed;
    }
    if (bar && printed < n) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::lock_guard lock(StderrLock());
      std::fprintf(stderr, "\r%s\x1b[K", ProgressLine(slots, inputs, elapsed).c_str());
      std::fflush(stderr);
      drawn = true;
    }
  }
  for (auto& t : threads) t.join();
  for (auto& s : slots) {
    if (s->report.status == FileStatus::kFailed) ++result.failed;
    result.reports.push_back(std::move(s->report));
  }
  result.interruptSignal = InterruptSignal();
  if (!o.reportJson.empty() && result.interruptSignal == 0) {
    auto part = PartFile::Begin(o.reportJson);
    if (!part) return base::Fail(base::Errorf("--report-json: %w", part.error()));
    const std::string json = FormatJson(result.reports);
    if (::write(part->Fd(), json.data(), json.size()) != static_cast<ssize_t>(json.size()))
      return base::Fail(base::Errorf("--report-json %q: %s", o.reportJson, std::strerror(errno)));
    if (auto st = part->Commit(); !st) return base::Fail(base::Errorf("--report-json: %w", st.error()));
  }
  if (n > 1 && !o.quiet) std::fputs(("\n" + FormatSummary(result.reports)).c_str(), stdout);
  return result;
}

}  // namespace quelbrand_batch
