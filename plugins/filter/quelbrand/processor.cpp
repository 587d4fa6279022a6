#include "plugins/filter/quelbrand/processor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include "base/bytes.hpp"
#include "base/format.hpp"

namespace quelbrand {

namespace {

constexpr const char* kVersion = "1.0.0";
constexpr const char* kVendor = "Kestrun";
constexpr const char* kCategory = "Fx|Filter";
constexpr const char* kClassID = "com.kestrun.quelbrand";

// The floating-point mode the engine is designed and run in, whatever the calling host
// thread uses; the caller's mode is restored afterwards. Round to nearest, so that the redesign
// and the filters give the same samples in every host. Flush-to-zero and denormals-are-zero:
// in the silent tail after a signal the filter states decay into the subnormal range and a
// block then takes about twice as long; what is flushed lies far below anything audible
// (under 1e-38).
class engineFloatMode {
 public:
  engineFloatMode() noexcept : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~kRoundingBits) | kFlushBits); }
  ~engineFloatMode() { _mm_setcsr(saved_); }
  engineFloatMode(const engineFloatMode&) = delete;
  engineFloatMode& operator=(const engineFloatMode&) = delete;

 private:
  static constexpr unsigned kFlushBits = 0x8000u | 0x0040u;  // FTZ | DAZ
  static constexpr unsigned kRoundingBits = 0x6000u;         // rounding control; 0 = to nearest
  unsigned saved_;
};

bool isFinite(float x) noexcept { return (std::bit_cast<uint32_t>(x) & 0x7F800000u) != 0x7F800000u; }

// Branch-free so that the common, all-finite case costs one pass the compiler vectorizes.
bool allFinite(const float* x, int n) noexcept {
  uint32_t bad = 0;
  for (int i = 0; i < n; ++i) bad |= static_cast<uint32_t>(!isFinite(x[i]));
  return bad == 0;
}

}  // namespace

processor::processor(const quelbrand::edition& e)
    : edition_(e), parameters_(vexkit::param::NewRegistry()), buses_(vexkit::bus::Stereo()) {
  controls_ = newControls();
  if (auto added = parameters_->Add({controls_.begin(), controls_.end()}); !added) {
    // Fixed, distinct IDs: this is a programming error, never caused by the host.
    throw std::logic_error(added.error().Message());
  }
  // "60 Hz" differs from the defaults in its fundamental only.
  auto defaultFor = [this](int slot, int index) {
    if (slot == 2 && index == kFundamental) return controls_[kFundamental]->Normalize(60);
    return controls_[static_cast<size_t>(index)]->DefaultValue;
  };
  programs_ = programbank::Bank::New({controls_.begin(), controls_.end()}, static_cast<int>(edition_.programs.size()),
                                     defaultFor);
}

processor::~processor() { delete engine_.load(); }

humEngine* processor::acquireEngine() const noexcept {
  engineReaders_.fetch_add(1);
  return engine_.load();
}

void processor::releaseEngine() const noexcept { engineReaders_.fetch_sub(1); }

base::Status processor::Initialize(double sampleRate, int32_t) {
  const float rate = static_cast<float>(sampleRate);
  if (!(rate > 0) || !std::isfinite(rate)) {
    return base::Fail(base::Errorf("Quelbrand: invalid sample rate %g", rate));
  }
  auto detector = newHumDetector();
  if (!detector) return base::Fail(base::Errorf("Quelbrand detector: %w", detector.error()));
  programs_->BindSelector(parameters_->Get(kProgramChange));

  auto* next = new humEngine(rate, captureFramesForRate(rate), std::move(*detector));
  {
    const engineFloatMode mode;
    next->update(deriveSettings(controls_), true);
  }
  humEngine* previous = engine_.exchange(next);
  // Processing is stopped during set-up, so this only waits for a host that breaks that rule.
  while (engineReaders_.load() != 0) std::this_thread::yield();
  delete previous;
  return {};
}

void processor::ProcessAudio(vexkit::process::Context& ctx) {
  const engineFloatMode mode;
  humEngine* engine = acquireEngine();
  if (engine == nullptr) {
    releaseEngine();
    ctx.Clear();
    return;
  }
  engine->update(deriveSettings(controls_), false);

  int frames = ctx.NumSamples();
  const int channels = static_cast<int>(std::min<size_t>({humEngine::kChannels, ctx.Input.size(), ctx.Output.size()}));
  const float* inputs[humEngine::kChannels] = {};
  float* outputs[humEngine::kChannels] = {};
  for (int c = 0; c < channels; ++c) {
    inputs[c] = ctx.Input[c].data();
    outputs[c] = ctx.Output[c].data();
    // Never run past a buffer the host made shorter than the block.
    frames = std::min(frames, static_cast<int>(std::min(ctx.Input[c].size(), ctx.Output[c].size())));
  }
  frames = std::max(frames, 0);
  bool finite = true;
  for (int c = 0; c < channels; ++c) finite = finite && allFinite(inputs[c], frames);
  if (finite) {
    engine->process(inputs, outputs, channels, frames, this);
  } else {
    processSanitized(*engine, ctx, inputs, outputs, channels, frames);
  }
  releaseEngine();
}

// One NaN or infinity from the host would poison the recursive filter states (and the
// detector) for good. Such samples reach the engine as silence instead: the input goes
// through the context's scratch buffers in pieces of their length.
void processor::processSanitized(humEngine& engine, vexkit::process::Context& ctx, const float* const* inputs,
                                 float* const* outputs, int channels, int frames) noexcept {
  std::span<float> scratch[humEngine::kChannels] = {ctx.WorkBuffer(), ctx.TempBuffer()};
  const int piece = static_cast<int>(std::min(scratch[0].size(), scratch[1].size()));
  if (piece == 0) {
    for (int c = 0; c < channels; ++c) std::fill_n(outputs[c], frames, 0.0f);
    return;
  }
  for (int done = 0; done < frames;) {
    const int n = std::min(piece, frames - done);
    const float* in[humEngine::kChannels] = {};
    float* out[humEngine::kChannels] = {};
    for (int c = 0; c < channels; ++c) {
      // Copied before anything is written: the host may process in place.
      for (int i = 0; i < n; ++i) {
        const float x = inputs[c][done + i];
        scratch[c][static_cast<size_t>(i)] = isFinite(x) ? x : 0.0f;
      }
      in[c] = scratch[c].data();
      out[c] = outputs[c] + done;
    }
    engine.process(in, out, channels, n, this);
    done += n;
  }
}

void processor::fundamentalCaptured(double plain) noexcept { controls_[kFundamental]->SetPlain(plain); }

void processor::countCaptureWrite(uint32_t id) noexcept {
  if (edition_.captureLitAfterWrite && id == kCapture) captureWrites_.fetch_add(1);
}

void processor::ControllerParameterChanged(uint32_t id, double) { countCaptureWrite(id); }

void processor::AutomationParameterChanged(uint32_t id, double) { countCaptureWrite(id); }

vexkit::plugin::FactoryProgramList processor::FactoryPrograms() {
  vexkit::plugin::FactoryProgramList list;
  list.ID = kProgramListID;
  list.Name = "Factory Programs";
  list.ParameterID = kProgramChange;
  list.Names.assign(edition_.programs.begin(), edition_.programs.end());
  list.DefaultIndex = 0;
  return list;
}

std::optional<graphValues> processor::graph() const noexcept {
  if (remote_.load()) return remoteGraph_;
  const humEngine* engine = acquireEngine();
  std::optional<graphValues> values;
  if (engine != nullptr) values = engine->readGraph();
  releaseEngine();
  return values;
}

namespace {

// The editor data: u8 version (1), u8 graph present, i32 type, f64 rate, f64 stopband,
// f64 attenuation, u64 capture writes; little-endian, as x86-64 stores them.
constexpr size_t kEditorDataSize = 2 + 4 + 3 * 8 + 8;

using base::Put;
using base::Take;

}  // namespace

size_t processor::ReadEditorData(std::span<uint8_t> out) noexcept {
  if (out.size() < kEditorDataSize) return 0;
  const std::optional<graphValues> g = graph();
  uint8_t* p = out.data();
  Put<uint8_t>(p, 1);
  Put<uint8_t>(p, g.has_value() ? 1 : 0);
  Put<int32_t>(p, g ? g->type : 0);
  Put<double>(p, g ? g->rate : 0);
  Put<double>(p, g ? g->stopband : 0);
  Put<double>(p, g ? g->attenuation : 0);
  Put<uint64_t>(p, captureWrites());
  return kEditorDataSize;
}

void processor::ApplyEditorData(std::span<const uint8_t> data) {
  if (data.size() != kEditorDataSize || data[0] != 1) return;
  const uint8_t* p = data.data() + 1;
  const bool hasGraph = Take<uint8_t>(p) != 0;
  graphValues g;
  g.type = Take<int32_t>(p);
  g.rate = Take<double>(p);
  g.stopband = Take<double>(p);
  g.attenuation = Take<double>(p);
  remoteCaptureWrites_.store(Take<uint64_t>(p));
  remoteGraph_ = hasGraph ? std::optional<graphValues>(g) : std::nullopt;
  remote_.store(true);
}

vexkit::plugin::Info humRemoval::GetInfo() {
  vexkit::plugin::Info info;
  info.ID = std::string(kClassID) + std::string(edition_.classIDSuffix);
  info.Name = std::string(edition_.name);
  info.Version = kVersion;
  info.Vendor = kVendor;
  info.Category = kCategory;
  return info;
}

std::unique_ptr<vexkit::plugin::Processor> humRemoval::CreateProcessor() {
  return std::make_unique<processor>(edition_);
}

}  // namespace quelbrand
