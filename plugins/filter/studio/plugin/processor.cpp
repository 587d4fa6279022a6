#include "plugins/filter/studio/plugin/processor.hpp"

#include "plugins/filter/studio/editor/editor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "base/bytes.hpp"
#include "base/format.hpp"

namespace studio {

namespace {

constexpr const char* kVersion = "1.0.0";
constexpr const char* kVendor = "Kestrun";
constexpr const char* kCategory = "Fx|Restoration";

constexpr uint64_t kMonoArrangement = 0x80000;
constexpr uint64_t kStereoArrangement = 0x3;

// The custom state section: tag, version, last detected fundamental (f64), little-endian.
constexpr std::array<uint8_t, 8> kStateTag = {'Q', 'B', 'S', 'T', 'U', 'D', 'I', 'O'};
constexpr uint32_t kStateVersion = 1;
constexpr size_t kStateSize = kStateTag.size() + 4 + 8;

// One factory program: the plain values it gives; the parameters it does not name keep
// their defaults.
struct program {
  const char* name;
  double fundamental;
  int harmonics;
  double width;
  int track;   // TrackMode
  int search;  // SearchRange
};

constexpr std::array<program, kProgramCount> kPrograms = {{
    {"50 Hz mains", 50, 16, 0.5, 2, 0},
    {"60 Hz mains", 60, 16, 0.5, 2, 0},
    {"Follow mains", 50, 16, 0.5, 2, 1},
    // Railway supply: low enough that many lines fit below the content.
    {"16.7 Hz railway", 16.7, 40, 0.2, 2, 0},
    // Aircraft generators drift more than mains; few lines reach the audio band that matters.
    {"400 Hz aircraft", 400, 8, 2, 2, 0},
}};

vexkit::bus::Configuration monoBuses() {
  using vexkit::bus::Info;
  namespace bus = vexkit::bus;
  return vexkit::bus::Configuration({Info::Shared(bus::kAudio, bus::kInput, 1, "Mono In", bus::kMain, true),
                                     Info::Shared(bus::kAudio, bus::kOutput, 1, "Mono Out", bus::kMain, true)},
                                    {});
}

}  // namespace

StudioProcessor::StudioProcessor()
    : registry_(vexkit::param::NewRegistry()), stereo_(vexkit::bus::Stereo()), mono_(monoBuses()) {
  params_ = NewParameters();
  if (auto added = registry_->Add({params_.begin(), params_.end()}); !added) {
    // Fixed, distinct IDs: a programming error, never caused by the host.
    throw std::logic_error(added.error().Message());
  }
  buses_.store(&stereo_);
}

StudioProcessor::~StudioProcessor() { delete engine_.load(); }

Engine* StudioProcessor::acquireEngine() const noexcept {
  engineReaders_.fetch_add(1);
  return engine_.load();
}

void StudioProcessor::releaseEngine() const noexcept { engineReaders_.fetch_sub(1); }

base::Status StudioProcessor::Initialize(double sampleRate, int32_t maxBlockSize) {
  const int channels = buses_.load() == &mono_ ? 1 : 2;
  const int frames = std::max<int32_t>(maxBlockSize, 1);
  auto created = Engine::New(sampleRate, frames, channels);
  if (!created) return base::Fail(base::Errorf("Quelbrand Studio: %w", created.error()));
  std::unique_ptr<Engine> next = std::move(*created);
  restart(*next);

  Engine* previous = engine_.exchange(next.release());
  // Processing is stopped during set-up, so this only waits for a host that breaks that rule.
  while (engineReaders_.load() != 0) std::this_thread::yield();
  delete previous;
  publishedChannels_.store(channels);
  publishedFrames_.store(frames);
  tap_.Prepare(sampleRate, channels, frames);
  setupRate_ = sampleRate;
  return {};
}

void StudioProcessor::restart(Engine& engine) {
  engine.SetSettings(DeriveSettings(params_));
  engine.Resume(lastDetected_.load());  // which resets it: as new
  resumePending_.store(false);
  heard_.store(false, std::memory_order_relaxed);
  reportAll_.store(true);
}

base::Status StudioProcessor::SetActive(bool active) {
  if (!active) return {};
  lastDetected_.store(loadedDetected_.load());
  if (setupRate_ <= 0) {
    resumePending_.store(true);
    return {};
  }
  // The set-up's engine, reset: exactly what a fresh set-up at the same rate gives, without
  // building another.
  if (Engine* engine = acquireEngine(); engine != nullptr) restart(*engine);
  releaseEngine();
  tap_.Prepare(setupRate_, publishedChannels_.load(), publishedFrames_.load());
  return {};
}

vexkit::bus::Configuration* StudioProcessor::SelectBusArrangements(std::span<const uint64_t> inputs,
                                                                   std::span<const uint64_t> outputs) {
  if (inputs.size() != 1 || outputs.size() != 1 || inputs[0] != outputs[0]) return nullptr;
  vexkit::bus::Configuration* chosen = nullptr;
  if (inputs[0] == kStereoArrangement) chosen = &stereo_;
  if (inputs[0] == kMonoArrangement) chosen = &mono_;
  if (chosen != nullptr) buses_.store(chosen);
  return chosen;
}

void StudioProcessor::ProcessAudio(vexkit::process::Context& ctx) {
  Engine* engine = acquireEngine();
  if (engine == nullptr) {
    releaseEngine();
    ctx.Clear();
    return;
  }
  if (resumePending_.exchange(false)) {
    engine->Reset();
    engine->Resume(loadedDetected_.load());
    heard_.store(false, std::memory_order_relaxed);
  }
  engine->SetSettings(DeriveSettings(params_));
  if (ctx.DoublePrecision) {
    run<double>(*engine, ctx, ctx.Input64, ctx.Output64);
  } else {
    run<float>(*engine, ctx, ctx.Input, ctx.Output);
  }
  releaseEngine();
}

template <class Sample>
void StudioProcessor::run(Engine& engine, vexkit::process::Context& ctx, std::span<std::span<Sample>> in,
                          std::span<std::span<Sample>> out) noexcept {
  const int channels = publishedChannels_.load();
  const int pieceFrames = publishedFrames_.load();
  // The engine was built for the buses of the last set-up; anything else is silenced.
  if (static_cast<int>(in.size()) != channels || static_cast<int>(out.size()) != channels) {
    ctx.Clear();
    return;
  }
  size_t frames = static_cast<size_t>(std::max(ctx.NumSamples(), 0));
  // Never run past a buffer the host made shorter than the block.
  for (int c = 0; c < channels; ++c) frames = std::min({frames, in[c].size(), out[c].size()});
  // A fresh engine starts at the first sample that is not digital silence, from the settings then
  // in force: hosts play a varying amount of silence before the first sound (Ardour before an
  // export, by its own timing), and where the tracker decides must not depend on it. Silence
  // into a fresh engine is silence out.
  size_t start = 0;
  if (!heard_.load(std::memory_order_relaxed)) {
    start = frames;
    for (int c = 0; c < channels; ++c) {
      const std::span<Sample> x = in[c];
      for (size_t i = 0; i < start; ++i) {
        if (x[i] != 0) {
          start = i;
          break;
        }
      }
    }
    // Every channel is zero before `start`, so this is right for in-place buffers too.
    for (int c = 0; c < channels; ++c) std::fill_n(out[c].data(), start, Sample(0));
    if (start < frames) {
      // Settings that arrived during the silence (a host restoring a session after set-up, as
      // Ardour does) apply as if the engine had been built with them: nothing glides in.
      engine.Reset();
      heard_.store(true, std::memory_order_relaxed);
    }
  }
  const Sample* inputs[kMaxChannels] = {};
  Sample* outputs[kMaxChannels] = {};
  // A host that sends more than it announced at set-up is served in pieces the engine takes.
  for (size_t done = start; done < frames;) {
    const int n = static_cast<int>(std::min(frames - done, static_cast<size_t>(pieceFrames)));
    for (int c = 0; c < channels; ++c) {
      inputs[c] = in[c].data() + done;
      outputs[c] = out[c].data() + done;
    }
    tap_.CaptureInput(inputs, channels, n);
    engine.Process(inputs, outputs, n);
    tap_.CaptureOutput(outputs, n, params_[kOutput]->GetPlain() >= 0.5);
    done += static_cast<size_t>(n);
  }
  // Samples past the shortened length are the host's own business; the rest is written.
  report(engine, ctx, frames > 0 ? static_cast<int32_t>(frames) - 1 : 0);
}

void StudioProcessor::report(Engine& engine, vexkit::process::Context& ctx, int32_t offset) noexcept {
  if (std::optional<double> learned = engine.TakeLearnedFundamental()) {
    vexkit::param::Parameter& f = *params_[kFundamental];
    f.SetPlain(*learned);
    ctx.AddOutputParameterChange(kFundamental, f.GetNormalized(), offset);
  }
  const TrackerReport r = engine.Report();
  const double detected = std::isfinite(r.detectedHz) ? std::clamp(r.detectedHz, 0.0, kDetectedMax) : 0.0;
  const double confidence = std::isfinite(r.confidence) ? std::clamp(r.confidence, 0.0, 1.0) : 0.0;
  params_[kDetectedFundamental]->SetPlain(detected);
  params_[kConfidence]->SetPlain(confidence);
  if (detected > 0) lastDetected_.store(detected);
  tap_.PublishTracker(detected, confidence);
  const bool all = reportAll_.exchange(false);
  if (all || detected != reportedDetected_) {
    ctx.AddOutputParameterChange(kDetectedFundamental, params_[kDetectedFundamental]->GetNormalized(), offset);
    reportedDetected_ = detected;
  }
  if (all || confidence != reportedConfidence_) {
    ctx.AddOutputParameterChange(kConfidence, params_[kConfidence]->GetNormalized(), offset);
    reportedConfidence_ = confidence;
  }
}

std::unique_ptr<vexkit::plugin::EditorView> StudioProcessor::CreateEditor(vexkit::plugin::EditorContext context) {
  return std::make_unique<editor::StudioEditor>(editor::ParameterSet(params_), &tap_, std::move(context));
}

base::Status StudioProcessor::SaveCustomState(vexkit::state::Writer& w) {
  std::array<uint8_t, kStateSize> bytes{};
  std::copy(kStateTag.begin(), kStateTag.end(), bytes.begin());
  for (size_t i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(kStateVersion >> (8 * i));
  const uint64_t hz = std::bit_cast<uint64_t>(lastDetected_.load());
  for (size_t i = 0; i < 8; ++i) bytes[12 + i] = static_cast<uint8_t>(hz >> (8 * i));
  return vexkit::state::WriteAll(w, bytes);
}

base::Status StudioProcessor::LoadCustomState(vexkit::state::Reader& r) {
  // The section is small; anything longer than ours is not ours.
  base::Result<std::vector<uint8_t>> bytes = vexkit::state::ReadAtMost(r, kStateSize + 1);
  if (!bytes) return base::Fail(base::Errorf("studio state: %w", bytes.error()));
  if (bytes->size() < kStateTag.size() || !std::equal(kStateTag.begin(), kStateTag.end(), bytes->begin())) {
    return base::Fail(base::Errorf("studio state: not a Quelbrand Studio state"));
  }
  if (bytes->size() < kStateTag.size() + 4) return base::Fail(base::Errorf("studio state: truncated"));
  uint32_t version = 0;
  for (size_t i = 0; i < 4; ++i) version |= static_cast<uint32_t>((*bytes)[8 + i]) << (8 * i);
  if (version != kStateVersion) {
    return base::Fail(base::Errorf("studio state: unsupported version %d (supported: %d)", version, kStateVersion));
  }
  if (bytes->size() != kStateSize)
    return base::Fail(base::Errorf("studio state: %d bytes, want %d", bytes->size(), kStateSize));
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; ++i) bits |= static_cast<uint64_t>((*bytes)[12 + i]) << (8 * i);
  const double hz = std::bit_cast<double>(bits);
  if (!(hz == 0 || (hz >= kFundamentalMin && hz <= kDetectedMax))) {
    return base::Fail(base::Errorf("studio state: detected fundamental %v out of range", hz));
  }
  lastDetected_.store(hz);
  loadedDetected_.store(hz);
  resumePending_.store(true);
  // The loaded records overwrite the read-only values too; the next block puts them right.
  reportAll_.store(true);
  return {};
}

vexkit::plugin::FactoryProgramList StudioProcessor::FactoryPrograms() {
  vexkit::plugin::FactoryProgramList list;
  list.ID = kProgramListID;
  list.Name = "Factory Programs";
  list.ParameterID = kProgram;
  for (const program& p : kPrograms) list.Names.emplace_back(p.name);
  list.DefaultIndex = kDefaultProgram;
  return list;
}

void StudioProcessor::ApplyFactoryProgram(int32_t index) {
  if (index < 0 || index >= kProgramCount) return;
  const program& p = kPrograms[static_cast<size_t>(index)];
  for (uint32_t id : {kHarmonics, kDepth, kSlope, kLink, kRumble, kRumbleFrequency, kOutput}) {
    params_[id]->SetNormalized(params_[id]->DefaultValue);
  }
  params_[kFundamental]->SetPlain(p.fundamental);
  params_[kHarmonics]->SetPlain(p.harmonics);
  params_[kWidth]->SetPlain(p.width);
  params_[kTrack]->SetPlain(p.track);
  params_[kSearch]->SetPlain(p.search);
}

vexkit::plugin::Info StudioPlugin::GetInfo() {
  vexkit::plugin::Info info;
  info.ID = kClassID;
  info.Name = "Quelbrand Studio";
  info.Version = kVersion;
  info.Vendor = kVendor;
  info.Category = kCategory;
  return info;
}

std::unique_ptr<vexkit::plugin::Processor> StudioPlugin::CreateProcessor() {
  return std::make_unique<StudioProcessor>();
}

namespace {

// The editor data: u8 version (1), f64 display rate, f64 sample rate, u32 generation, u64
// frames seen, f64 removed power, f32 detected, f32 confidence, u32 frame count, then the frames
// (f32 input, f32 output each); little-endian, as x86-64 stores them.
constexpr size_t kEditorHeader = 1 + 8 + 8 + 4 + 8 + 8 + 4 + 4 + 4;

using base::Put;
using base::Take;

}  // namespace

size_t StudioProcessor::ReadEditorData(std::span<uint8_t> out) noexcept {
  if (out.size() < kEditorHeader) return 0;
  std::array<editor::TapFrame, 512> frames;
  const size_t room = std::min(frames.size(), (out.size() - kEditorHeader) / sizeof(editor::TapFrame));
  const size_t n = tap_.Frames().Pop(std::span<editor::TapFrame>(frames.data(), room));
  const editor::AnalysisTap::Summary s = tap_.Summarize();
  uint8_t* p = out.data();
  Put<uint8_t>(p, 1);
  Put(p, s.displayRate);
  Put(p, s.sampleRate);
  Put(p, s.generation);
  Put(p, s.framesSeen);
  Put(p, s.removedPower);
  Put(p, s.detectedHz);
  Put(p, s.confidence);
  Put(p, static_cast<uint32_t>(n));
  std::memcpy(p, frames.data(), n * sizeof(editor::TapFrame));
  return kEditorHeader + n * sizeof(editor::TapFrame);
}

void StudioProcessor::ApplyEditorData(std::span<const uint8_t> data) {
  if (data.size() < kEditorHeader || data[0] != 1) return;
  const uint8_t* p = data.data() + 1;
  editor::AnalysisTap::Summary s;
  s.displayRate = Take<double>(p);
  s.sampleRate = Take<double>(p);
  s.generation = Take<uint32_t>(p);
  s.framesSeen = Take<uint64_t>(p);
  s.removedPower = Take<double>(p);
  s.detectedHz = Take<float>(p);
  s.confidence = Take<float>(p);
  const uint32_t n = Take<uint32_t>(p);
  if (data.size() != kEditorHeader + size_t{n} * sizeof(editor::TapFrame)) return;
  std::vector<editor::TapFrame> frames(n);
  std::memcpy(frames.data(), p, frames.size() * sizeof(editor::TapFrame));
  tap_.Mirror(s);
  tap_.Frames().Push(frames);
}

}  // namespace studio
