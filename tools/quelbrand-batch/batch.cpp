#include "tools/quelbrand-batch/batch.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "common/gofmt.hpp"
#include "tools/quelbrand-batch/analysis.hpp"
#include "tools/quelbrand-batch/host.hpp"
#include "tools/quelbrand-batch/plot.hpp"
#include "tools/quelbrand-batch/progress.hpp"
#include "tools/quelbrand-batch/signal.hpp"

namespace batch {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFundamental = "Fundamental Frequency";
constexpr const char* kCapture = "Capture Hum Profile";
constexpr int kHarmonics = 8;
constexpr int64_t kMeasuredSegments = 150;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

std::string Extension(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC: return ".flac";
    case SF_FORMAT_AIFF: return ".aiff";
    case SF_FORMAT_OGG: return ".ogg";
    default: return ".wav";
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// Refuses to write over the input (unless allowed) or over an existing file (unless -y).
base::Status CheckWritable(const Options& o, const std::string& input, const std::string& path, const char* what) {
  if (SameFile(input, path)) {
    if (!o.overwriteInput)
      return base::Fail(base::Errorf("%s %q: %w (use --overwrite-input to replace the input)", what, path,
                                     ErrWouldOverwriteInput));
    return {};
  }
  std::error_code ec;
  if (fs::exists(path, ec) && !o.overwrite)
    return base::Fail(base::Errorf("%s %q: %w (use -y to replace it)", what, path, ErrOutputExists));
  return {};
}

// The first `seconds` of a file, channels summed.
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
      for (int c = 0; c < info.channels; ++c) v += b.data[static_cast<size_t>(c)][static_cast<size_t>(i)];
      mix.push_back(v);
    }
  }
  if (auto st = reader.Rewind(); !st) return base::Fail(st.error());
  return mix;
}

// Frames read and written at a time: whole processing blocks, enough of them to keep
// the number of file system calls small.
int64_t ChunkFrames(int blockSize) { return (65536 + blockSize - 1) / blockSize * blockSize; }

// Runs `in.frames` frames through the plug-in in blocks of `blockSize`.
base::Status ProcessChunk(Instance& inst, int channels, Block& in, Block& out, int blockSize) {
  // Mono goes to both sides of the stereo bus, as a host feeds a mono track into a
  // stereo insert; the left output is kept. The two sides are filtered alike, and the
  // capture detector hears the level a host would give it.
  if (channels == 1) std::copy_n(in.data[0].begin(), in.frames, in.data[1].begin());
  for (int64_t at = 0; at < in.frames; at += blockSize) {
    const int n = static_cast<int>(std::min<int64_t>(blockSize, in.frames - at));
    if (auto st = inst.Process(in.data[0].data() + at, in.data[1].data() + at, out.data[0].data() + at,
                               out.data[1].data() + at, n);
        !st)
      return st;
  }
  out.frames = in.frames;
  return {};
}

struct Configured {
  Instance settings;  // holds the chosen values; never processes
  std::string fundamentalSource = "the plug-in's default";
};

base::Result<Configured> Configure(const Module& module, const Options& o) {
  std::string className = o.edition;
  if (o.edition == "current") className = "Quelbrand";
  if (o.edition == "archive") className = "Quelbrand (2009)";
  auto inst = module.Create(className);
  if (!inst) return base::Fail(inst.error());
  Configured c{std::move(*inst)};
  if (!o.program.empty()) {
    if (auto st = c.settings.SelectProgram(o.program); !st) return base::Fail(st.error());
    c.fundamentalSource = base::Sprintf("program %q", o.program);
  }
  for (const auto& [title, value] : o.sets) {
    if (auto st = c.settings.SetByText(title, value); !st) return base::Fail(st.error());
    auto p = c.settings.FindParameter(title);
    if (p && p->title == kFundamental) c.fundamentalSource = base::Sprintf("--set %q", title + "=" + value);
  }
  return c;
}

// Runs `frames` of the file (all when 0) through a fresh instance with "Capture Hum
// Profile" on and returns the fundamental it settled on (normalized).
base::Result<double> CaptureFundamental(const Module& module, const Configured& conf, AudioReader& reader,
                                        const Options& o, int64_t frames, bool progress) {
  auto inst = module.Create(conf.settings.ClassName());
  if (!inst) return base::Fail(inst.error());
  if (auto st = inst->CopyParameters(conf.settings); !st) return base::Fail(st.error());
  auto capture = inst->FindParameter(kCapture);
  if (!capture) return base::Fail(capture.error());
  auto fundamental = inst->FindParameter(kFundamental);
  if (!fundamental) return base::Fail(fundamental.error());
  if (auto st = inst->Set(capture->id, 1.0); !st) return base::Fail(st.error());
  const auto& info = reader.Info();
  if (auto st = inst->Start(info.sampleRate, o.blockSize); !st) return base::Fail(st.error());
  const int64_t chunk = ChunkFrames(o.blockSize);
  Block in, out;
  in.Resize(2, chunk);
  out.Resize(2, chunk);
  Progress bar(progress, "finding hum", frames);
  int64_t done = 0;
  while (done < frames) {
    if (auto st = reader.Read(in, std::min<int64_t>(chunk, frames - done)); !st) return base::Fail(st.error());
    if (in.frames == 0) break;
    if (auto st = ProcessChunk(*inst, info.channels, in, out, o.blockSize); !st) return base::Fail(st.error());
    done += in.frames;
    bar.Update(done);
  }
  bar.Finish();
  inst->Stop();
  if (auto st = reader.Rewind(); !st) return base::Fail(st.error());
  return inst->Get(fundamental->id);
}

// The plug-in's response: an impulse through a fresh instance with the same settings.
base::Result<std::vector<float>> ImpulseResponse(const Module& module, const Instance& from, double rate, int block) {
  auto inst = module.Create(from.ClassName());
  if (!inst) return base::Fail(inst.error());
  if (auto st = inst->CopyParameters(from); !st) return base::Fail(st.error());
  if (auto capture = inst->FindParameter(kCapture)) inst->Set(capture->id, 0.0);
  if (auto st = inst->Start(rate, block); !st) return base::Fail(st.error());
  // The narrowest notches ring for seconds; 2^18 frames at 48 kHz is about 5.5 s.
  const int64_t length = rate > 60000 ? (1 << 19) : (1 << 18);
  std::vector<float> h(static_cast<size_t>(length));
  std::vector<float> in(static_cast<size_t>(block), 0.0f), zero(static_cast<size_t>(block), 0.0f), junk(static_cast<size_t>(block));
  in[0] = 1.0f;
  for (int64_t pos = 0; pos < length; pos += block) {
    const int n = static_cast<int>(std::min<int64_t>(block, length - pos));
    if (auto st = inst->Process(pos == 0 ? in.data() : zero.data(), zero.data(), h.data() + pos, junk.data(), n); !st)
      return base::Fail(st.error());
  }
  inst->Stop();
  return h;
}

std::string ChannelName(int channels) { return channels == 1 ? "mono" : "stereo"; }

base::Result<FileReport> ProcessFile(const Module& module, const Options& o, const std::string& input, bool progress) {
  FileReport r;
  r.input = input;
  r.output = OutputPathFor(o, input);
  r.removed = o.removed;
  r.plot = o.plot;
  r.pluginPath = module.Path();
  auto reader = AudioReader::Open(input);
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
    if (SameFile(path, input))
      return base::Fail(base::Errorf("%s %q: %w", what, path, ErrWouldOverwriteInput));
    if (SameFile(path, r.output)) return base::Fail(base::Errorf("%s %q is the output file", what, path));
    if (auto st = CheckWritable(o, input, path, what); !st) return base::Fail(st.error());
  }
  if (!r.removed.empty() && !r.plot.empty() && SameFile(r.removed, r.plot))
    return base::Fail(base::Errorf("--removed and --plot name the same file %q", r.plot));

  auto conf = Configure(module, o);
  if (!conf) return base::Fail(conf.error());
  r.className = conf->settings.ClassName();
  auto fundamental = conf->settings.FindParameter(kFundamental);
  if (!fundamental) return base::Fail(fundamental.error());

  if (o.autoFundamental) {
    const int64_t frames = o.autoSeconds > 0 ? std::min<int64_t>(info.frames, static_cast<int64_t>(o.autoSeconds * info.sampleRate))
                                             : info.frames;
    auto found = CaptureFundamental(module, *conf, *reader, o, frames, progress);
    if (!found) return base::Fail(base::Errorf("--auto: %w", found.error()));
    if (auto st = conf->settings.Set(fundamental->id, *found); !st) return base::Fail(st.error());
    conf->fundamentalSource = base::Sprintf("found by %q over the first %.1f s", kCapture,
                                            static_cast<double>(frames) / info.sampleRate);
    if (frames < info.sampleRate / 2)
      std::fprintf(stderr, "quelbrand-batch: note: %s is shorter than half a second; the capture made no decision\n",
                   input.c_str());
  }
  const double fnorm = conf->settings.Get(fundamental->id);
  r.fundamentalText = conf->settings.Text(fundamental->id, fnorm);
  r.fundamentalSource = conf->fundamentalSource;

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
  std::vector<double> freqs;
  for (int h = 1; h <= kHarmonics; ++h)
    if (h * r.humHz < info.sampleRate / 2) freqs.push_back(h * r.humHz);
  const auto segment = static_cast<int64_t>(4.0 * info.sampleRate);
  // Streams 0 .. channels-1: the input's channels; then the output's. At most about 150
  // segments (ten minutes) are measured, spread evenly over a longer file.
  const int64_t totalSegments = std::max<int64_t>(1, info.frames / segment);
  const int64_t every = (totalSegments + kMeasuredSegments - 1) / kMeasuredSegments;
  ToneMeter meter(freqs, info.sampleRate, segment, 2 * info.channels, every);
  const int fftSize = info.sampleRate > 60000 ? 65536 : 32768;
  SpectrumMeter specIn(fftSize, info.sampleRate, info.frames, 400), specOut(fftSize, info.sampleRate, info.frames, 400);

  auto inst = module.Create(r.className);
  if (!inst) return base::Fail(inst.error());
  if (auto st = inst->CopyParameters(conf->settings); !st) return base::Fail(st.error());

  // Writing over the input goes to a temporary file that replaces it at the end.
  const bool inPlace = SameFile(input, r.output);
  const std::string target = inPlace ? r.output + ".quelbrand-tmp" + Extension(r.outputFormat) : r.output;
  AudioInfo outInfo{info.sampleRate, info.channels, 0, r.outputFormat};
  auto writer = AudioWriter::Create(target, outInfo);
  if (!writer) return base::Fail(writer.error());
  std::optional<AudioWriter> removedWriter;
  if (!r.removed.empty()) {
    auto rf = ChooseOutputFormat(info.format, r.removed, o.type, o.encoding);
    if (!rf) return base::Fail(rf.error());
    auto w = AudioWriter::Create(r.removed, AudioInfo{info.sampleRate, info.channels, 0, *rf});
    if (!w) return base::Fail(w.error());
    removedWriter = std::move(*w);
  }

  const double cpu0 = CpuSeconds();
  if (auto st = inst->Start(info.sampleRate, o.blockSize); !st) return base::Fail(st.error());
  const int64_t chunk = ChunkFrames(o.blockSize);
  Block in, out, diff, mixBlock;
  in.Resize(2, chunk);
  out.Resize(2, chunk);
  diff.Resize(info.channels, chunk);
  mixBlock.Resize(2, chunk);
  Progress bar(progress, "removing hum", info.frames);
  int64_t done = 0;
  for (;;) {
    if (auto st = reader->Read(in, chunk); !st) return base::Fail(base::Errorf("%s: %w", input, st.error()));
    if (in.frames == 0) break;
    const int n = static_cast<int>(in.frames);
    if (auto st = ProcessChunk(*inst, info.channels, in, out, o.blockSize); !st) return base::Fail(st.error());
    const float* streams[4] = {in.data[0].data(), out.data[0].data(), in.data[1].data(), out.data[1].data()};
    if (info.channels == 2) std::swap(streams[1], streams[2]);
    meter.Add(streams, n);
    if (!r.plot.empty()) {
      for (int i = 0; i < n; ++i) {
        float a = 0, b = 0;
        for (int c = 0; c < info.channels; ++c) {
          a += in.data[static_cast<size_t>(c)][static_cast<size_t>(i)];
          b += out.data[static_cast<size_t>(c)][static_cast<size_t>(i)];
        }
        mixBlock.data[0][static_cast<size_t>(i)] = a / static_cast<float>(info.channels);
        mixBlock.data[1][static_cast<size_t>(i)] = b / static_cast<float>(info.channels);
      }
      specIn.Add(mixBlock.data[0].data(), n);
      specOut.Add(mixBlock.data[1].data(), n);
    }
    const float* written[2] = {out.data[0].data(), out.data[1].data()};
    if (auto st = writer->Write(written, n); !st) return base::Fail(base::Errorf("%s: %w", target, st.error()));
    if (removedWriter) {
      diff.frames = n;
      for (int c = 0; c < info.channels; ++c)
        for (int i = 0; i < n; ++i)
          diff.data[static_cast<size_t>(c)][static_cast<size_t>(i)] =
              in.data[static_cast<size_t>(c)][static_cast<size_t>(i)] - out.data[static_cast<size_t>(c)][static_cast<size_t>(i)];
      if (auto st = removedWriter->Write(diff); !st) return base::Fail(base::Errorf("%s: %w", r.removed, st.error()));
    }
    done += n;
    bar.Update(done);
  }
  bar.Finish();
  inst->Stop();
  r.seconds = static_cast<double>(done) / info.sampleRate;
  if (auto st = writer->Close(); !st) return base::Fail(base::Errorf("%s: %w", target, st.error()));
  if (removedWriter) {
    if (auto st = removedWriter->Close(); !st) return base::Fail(base::Errorf("%s: %w", r.removed, st.error()));
  }
  if (inPlace) {
    std::error_code ec;
    fs::rename(target, r.output, ec);
    if (ec) return base::Fail(base::Errorf("replace %q: %s", r.output, ec.message()));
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
    r.levels.push_back({static_cast<int>(k + 1), freqs[k], mean(lb, k), mean(la, k)});
  if (const double last = inst->Get(fundamental->id); last != fnorm) {
    // "Capture Hum Profile" was set on for the run itself and moved the fundamental.
    r.fundamentalText = inst->Text(fundamental->id, last);
    r.fundamentalSource += base::Sprintf(", then moved by %q while processing", kCapture);
  }
  r.segments = meter.Segments();
  r.segmentSeconds = static_cast<double>(segment) / info.sampleRate;

  if (!r.plot.empty()) {
    auto h = ImpulseResponse(module, *inst, info.sampleRate, o.blockSize);
    if (!h) return base::Fail(base::Errorf("--plot: %w", h.error()));
    PlotData pd;
    pd.title = base::Sprintf("%s through %s", fs::path(input).filename().string(), r.className);
    pd.subtitle = base::Sprintf("%d Hz %s, %.1f s  ·  Fundamental Frequency %s Hz  ·  hum measured at %.2f Hz", info.sampleRate,
                                ChannelName(info.channels), r.seconds, r.fundamentalText, r.humHz);
    pd.binHz = specIn.BinHz();
    pd.inputDb = specIn.LevelsDb();
    pd.outputDb = specOut.LevelsDb();
    pd.maxHz = std::min(20000.0, info.sampleRate / 2.0);
    // A dense logarithmic grid, plus fine steps around each harmonic so no notch floor is missed.
    for (double f = 20; f <= pd.maxHz; f *= 1.003) pd.responseHz.push_back(f);
    for (double hz : freqs)
      for (double d = -1.5; d <= 1.5; d += 0.02) pd.responseHz.push_back(hz + d);
    std::sort(pd.responseHz.begin(), pd.responseHz.end());
    pd.responseDb = ResponseDb(*h, info.sampleRate, pd.responseHz);
    pd.harmonicsHz = freqs;
    if (auto st = WritePlot(r.plot, pd); !st) return base::Fail(st.error());
  }
  r.cpuSeconds = CpuSeconds() - cpu0;
  return r;
}

}  // namespace

std::string OutputPathFor(const Options& o, const std::string& input) {
  if (!o.output.empty()) return o.output;
  const fs::path in(input);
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
  s += base::Sprintf("%s -> %s\n", r.input, r.output);
  s += base::Sprintf("  file          %d Hz, %s, %.1f s; written as %s\n", r.info.sampleRate, ChannelName(r.info.channels),
                     r.seconds, DescribeFormat(r.outputFormat));
  if (!r.removed.empty()) s += base::Sprintf("  removed       %s\n", r.removed);
  if (!r.plot.empty()) s += base::Sprintf("  plot          %s\n", r.plot);
  s += base::Sprintf("  plug-in       %s  (%s)\n", r.className, r.pluginPath);
  s += base::Sprintf("  fundamental   %s Hz  (%s)\n", r.fundamentalText, r.fundamentalSource);
  s += base::Sprintf("  measured at   %.2f Hz and its harmonics  (%s)\n", r.humHz, r.humSource);
  if (r.segments > 1)
    s += base::Sprintf("  levels        mean power of %d windows of %.0f s spread over the file\n", r.segments, r.segmentSeconds);
  s += "  harmonic   frequency    before     after    change\n";
  for (const auto& l : r.levels)
    s += base::Sprintf("  %8d %9.2f Hz %6.1f dB %6.1f dB %+6.1f dB\n", l.number, l.frequency, l.before, l.after,
                       l.after - l.before);
  if (!r.levels.empty() && r.levels[0].after - r.levels[0].before > -6 && r.levels[0].before > -80) {
    if (r.fundamentalSource.find(kCapture) != std::string::npos)
      s += base::Sprintf("  note: little was removed at %.2f Hz although the capture chose %s Hz: at %d Hz the "
                         "plug-in's notches do not sit on this hum\n",
                         r.humHz, r.fundamentalText, r.info.sampleRate);
    else
      s += base::Sprintf("  note: little was removed at %.2f Hz; the notches miss the hum: try --auto or "
                         "--set \"Fundamental Frequency=...\"\n",
                         r.humHz);
  }
  if (r.cpuSeconds > 0)
    s += base::Sprintf("  time          %.2f s of CPU for %.1f s of audio (%.0fx real time)\n", r.cpuSeconds, r.seconds,
                       r.seconds / r.cpuSeconds);
  return s;
}

base::Status WriteDemoRecording(const std::string& path) {
  const Block b = DemoRecording(44100, 8);
  auto w = AudioWriter::Create(path, AudioInfo{44100, 2, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_24});
  if (!w) return base::Fail(w.error());
  if (auto st = w->Write(b); !st) return base::Fail(base::Errorf("%s: %w", path, st.error()));
  return w->Close();
}

base::Result<std::vector<FileReport>> Run(const Options& opts) {
  Options o = opts;
  if (o.demo) {
    if (auto st = WriteDemoRecording(o.demoFile); !st) return base::Fail(base::Errorf("--demo: %w", st.error()));
    o.autoFundamental = true;
    if (o.plot.empty()) o.plot = fs::path(o.demoFile).replace_extension(".png").string();
    o.overwrite = true;
  }
  const std::string pluginPath = o.plugin.empty() ? DefaultPluginPath() : o.plugin;
  auto module = Module::Load(pluginPath);
  if (!module) return base::Fail(module.error());
  const bool progress = !o.noProgress && Progress::StderrIsTerminal();
  // Two inputs of the same name in different folders would meet in one -d folder:
  // refuse before any work is done.
  std::vector<std::string> outputs;
  for (const auto& input : o.inputs) {
    const std::string out = fs::weakly_canonical(OutputPathFor(o, input)).string();
    if (std::find(outputs.begin(), outputs.end(), out) != outputs.end())
      return base::Fail(base::Errorf("%s: %w: %q is also the output of an earlier input", input, ErrOutputExists, out));
    outputs.push_back(out);
  }
  std::vector<FileReport> reports;
  for (const auto& input : o.inputs) {
    auto r = ProcessFile(*module, o, input, progress);
    if (!r) return base::Fail(base::Errorf("%s: %w", input, r.error()));
    if (!o.quiet) std::fputs(FormatReport(*r).c_str(), stdout);
    reports.push_back(std::move(*r));
  }
  return reports;
}

}  // namespace batch
