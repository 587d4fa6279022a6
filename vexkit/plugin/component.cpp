#include <algorithm>
#include <bit>
#include <cmath>

#include "base/format.hpp"
#include "vexkit/framework/state/manager.hpp"
#include "vexkit/plugin/component_impl.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/vst3/error.hpp"

namespace vexkit::plugin {

namespace {

const base::Error ErrNoProcessor = base::Error::New("component has no processor");
const base::Error ErrNoRegistry = base::Error::New("processor has no parameter registry");
const base::Error ErrNilSetup = base::Error::New("setup processing: nil process setup");

// Input notes of one block the core can carry. The lists cannot grow on the audio thread, so
// they start roomy; a block bringing more loses the excess.
constexpr int32_t kInputEventCapacity = 1024;

// The parameter change list follows the block size, within sensible bounds.
int32_t changeListLength(int32_t maxBlockSize) { return std::clamp(maxBlockSize, 128, 16384); }

base::Result<state::Manager> stateManager(Processor* processor, param::Registry* registry) {
  if (processor == nullptr) return base::Fail(ErrNoProcessor);
  if (registry == nullptr) return base::Fail(ErrNoRegistry);
  auto* stateful = dynamic_cast<StatefulProcessor*>(processor);
  if (stateful == nullptr) return state::Manager(registry);
  state::Manager manager(
      registry, [stateful](state::Writer& w) { return stateful->SaveCustomState(w); },
      [stateful](state::Reader& r) { return stateful->LoadCustomState(r); });
  if (stateful->RequiresCustomState()) manager.RequireCustomSection();
  return manager;
}

}  // namespace

base::Result<uint64_t> speakerArrangement(int32_t channels) {
  switch (channels) {
    case 1:
      return uint64_t{0x80000};
    case 2:
      return uint64_t{0x3};
    case 4:
      return uint64_t{0x33};
    case 5:
      return uint64_t{0x37};
    case 6:
      return uint64_t{0x3F};
    case 7:
      return uint64_t{0x637};
    case 8:
      return uint64_t{0x63F};
    default:
      break;
  }
  if (channels < 0) return base::Fail(vst3::ErrInvalidArgument);
  if (channels >= 64) return ~uint64_t{0};
  return (uint64_t{1} << channels) - 1;
}

std::unique_ptr<componentImpl> newComponent(std::unique_ptr<Processor> processor) {
  return std::make_unique<componentImpl>(std::move(processor));
}

componentImpl::componentImpl(std::unique_ptr<Processor> processor) : processor_(std::move(processor)) {
  if (processor_ != nullptr) {
    params_ = processor_->GetParameters();
    observer_ = dynamic_cast<HostCallObserver*>(processor_.get());
    automation_ = dynamic_cast<AutomationParameterProcessor*>(processor_.get());
    arrangements_ = dynamic_cast<BusArrangementProcessor*>(processor_.get());
    if (auto* wide = dynamic_cast<DoublePrecisionProcessor*>(processor_.get())) {
      processesDouble_ = wide->ProcessesDoublePrecision();
    }
  }
  // Blocks processed before set-up see no channels: the first context has no bus views.
  std::lock_guard lock(mu_);
  publish(buildContext(maxBlockSize_, 8192, false, 128));
}

componentImpl::~componentImpl() {
  // The host makes no call into an instance it has released; nothing can be in Process.
  processCtx_.store(nullptr);
}

base::Status componentImpl::createFactoryPrograms() {
  auto* provider = dynamic_cast<FactoryProgramProvider*>(processor_.get());
  if (provider == nullptr) return {};
  base::Result<std::unique_ptr<factoryPrograms>> programs = newFactoryPrograms(*provider, params_);
  if (!programs) return base::Fail(programs.error());
  programs_ = std::move(*programs);
  return {};
}

void componentImpl::trace(std::string_view method, int64_t a, int64_t b, int64_t c, double f) const {
  if (observer_ == nullptr) return;
  observer_->ObserveHostCall(HostCall{method, {a, b, c}, f});
}

bus::Configuration* componentImpl::buses() const {
  if (busConfig_ != nullptr) return busConfig_;
  return processor_ != nullptr ? processor_->GetBuses() : nullptr;
}

// ---- context publication ------------------------------------------------------------------

std::unique_ptr<process::Context> componentImpl::buildContext(int32_t maxBlockSize, int32_t maxChanges, bool withBuses,
                                                              int32_t outputEvents) const {
  process::ContextSizes sizes;
  sizes.maxBlockSize = maxBlockSize < 0 ? 0 : maxBlockSize;
  sizes.maxChanges = maxChanges;
  sizes.inputEventCapacity = kInputEventCapacity;
  sizes.outputEventCapacity = outputEvents;
  sizes.params = processor_ != nullptr ? processor_->GetParameters() : nullptr;
  sizes.buses = withBuses ? busConfig_ : nullptr;
  return std::make_unique<process::Context>(sizes);
}

// Under mu_. The previous context stays alive in retired_ until a safe point finds the audio
// thread outside Process.
void componentImpl::publish(std::unique_ptr<process::Context> next) {
  process::Context* raw = next.get();
  if (owned_ != nullptr) retired_.push_back(std::move(owned_));
  owned_ = std::move(next);
  processCtx_.exchange(raw, std::memory_order_seq_cst);
  reclaimRetired();
}

// Under mu_. Process raises inProcess_ before it loads processCtx_ (both sequentially
// consistent), so once the pointer has been replaced, a zero count means no block can still hold
// a retired context: a block that starts later loads the new pointer.
void componentImpl::reclaimRetired() {
  if (retired_.empty()) return;
  if (inProcess_.load(std::memory_order_seq_cst) != 0) return;
  retired_.clear();
}

size_t componentImpl::retiredContexts() const {
  std::lock_guard lock(mu_);
  return retired_.size();
}

// ---- life cycle -----------------------------------------------------------------------------

base::Status componentImpl::Initialize(void* /*hostContext*/) {
  trace("IComponent.initialize");
  if (processor_ == nullptr) return base::Fail(ErrNoProcessor);
  if (base::Status st = processor_->Initialize(48000.0, maxBlockSize_); !st) return st;
  busConfig_ = processor_->GetBuses();
  return {};
}

base::Status componentImpl::Terminate() {
  trace("IComponent.terminate");
  auto* terminating = dynamic_cast<TerminatingProcessor*>(processor_.get());
  if (terminating == nullptr) return {};
  std::lock_guard lock(mu_);
  if (terminated_) return {};
  if (base::Status st = terminating->Terminate(); !st) return st;
  terminated_ = true;
  return {};
}

base::Status componentImpl::SetIOMode(int32_t mode) {
  trace("IComponent.setIoMode", mode);
  return {};
}

int32_t componentImpl::GetBusCount(int32_t mediaType, int32_t direction) {
  trace("IComponent.getBusCount", mediaType, direction);
  const bus::Configuration* cfg = buses();
  if (cfg == nullptr) return 0;
  return cfg->GetBusCount(mediaType, direction);
}

base::Result<BusInfo> componentImpl::GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) {
  trace("IComponent.getBusInfo", mediaType, direction, index);
  const bus::Configuration* cfg = buses();
  if (cfg == nullptr) return base::Fail(vst3::ErrNotImplemented);
  std::optional<bus::Info> b = cfg->GetBusInfo(mediaType, direction, index);
  if (!b) return base::Fail(vst3::ErrNotImplemented);
  return BusInfo{b->MediaType, b->Direction, b->ChannelCount,
                 b->Name,      b->BusType,   b->DefaultActive() ? kDefaultActive : 0u};
}

base::Status componentImpl::ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool state) {
  trace("IComponent.activateBus", mediaType, direction, index, state ? 1.0 : 0.0);
  if (busConfig_ == nullptr) return base::Fail(bus::ErrBusNotFound);
  return busConfig_->SetBusActive(mediaType, direction, index, state);
}

base::Status componentImpl::SetActive(bool active) {
  trace("IComponent.setActive", active ? 1 : 0);
  std::lock_guard lock(mu_);
  active_ = active;
  if (!active) {
    if (process::Context* ctx = processCtx_.load()) {
      ctx->ResetChangeCounters();
      // The event queues belong to the audio thread while a block runs; they are cleared here
      // only when none can (every block clears them at its start anyway).
      if (!processing_.load() && inProcess_.load() == 0) ctx->Events().ClearAll();
    }
    reclaimRetired();
  }
  if (processor_ == nullptr) return {};
  return processor_->SetActive(active);
}

base::Status componentImpl::SetState(std::span<const uint8_t> bytes) {
  trace("IComponent.setState", static_cast<int64_t>(bytes.size()));
  base::Result<state::Manager> manager = stateManager(processor_.get(), params_);
  if (!manager) return base::Fail(base::Errorf("set component state: %w", manager.error()));
  state::MemoryReader reader(bytes);
  if (base::Status st = manager->Load(reader); !st) {
    return base::Fail(base::Errorf("set component state: %w", st.error()));
  }
  if (programs_ != nullptr) programs_->clearPending();
  return {};
}

base::Result<std::vector<uint8_t>> componentImpl::GetState() {
  trace("IComponent.getState");
  base::Result<state::Manager> manager = stateManager(processor_.get(), params_);
  if (!manager) return base::Fail(base::Errorf("get component state: %w", manager.error()));
  state::BufferWriter writer;
  if (base::Status st = manager->Save(writer); !st) {
    return base::Fail(base::Errorf("get component state: %w", st.error()));
  }
  return writer.Take();
}

// ---- audio processor ------------------------------------------------------------------------

base::Status componentImpl::SetBusArrangements(std::span<const uint64_t> inputs, std::span<const uint64_t> outputs) {
  trace("IAudioProcessor.setBusArrangements", static_cast<int64_t>(inputs.size()),
        static_cast<int64_t>(outputs.size()));
  if (arrangements_ != nullptr) {
    std::lock_guard lock(mu_);
    if (active_) return base::Fail(vst3::ErrInvalidArgument);
    bus::Configuration* chosen = arrangements_->SelectBusArrangements(inputs, outputs);
    if (chosen == nullptr) return base::Fail(vst3::ErrInvalidArgument);
    const bool changed = chosen != busConfig_;
    busConfig_ = chosen;
    // A host may arrange the buses after setting up: the effect and the context follow them
    // at once rather than at the next set-up.
    if (changed && setUpRate_.has_value()) return setUp(*setUpRate_);
    return {};
  }
  const bus::Configuration* cfg = buses();
  const std::span<const uint64_t> requested[2] = {inputs, outputs};
  for (int32_t direction : {bus::kInput, bus::kOutput}) {
    const std::span<const uint64_t> arrangements = requested[direction];
    const int32_t count = cfg != nullptr ? cfg->GetBusCount(bus::kAudio, direction) : 0;
    if (static_cast<size_t>(count) != arrangements.size()) return base::Fail(vst3::ErrInvalidArgument);
    for (int32_t i = 0; i < count; ++i) {
      base::Result<uint64_t> own = speakerArrangement(cfg->Find(bus::kAudio, direction, i)->ChannelCount);
      if (!own || *own != arrangements[static_cast<size_t>(i)]) return base::Fail(vst3::ErrInvalidArgument);
    }
  }
  return {};
}

base::Result<uint64_t> componentImpl::GetBusArrangement(int32_t direction, int32_t index) {
  trace("IAudioProcessor.getBusArrangement", direction, index);
  const bus::Configuration* cfg = buses();
  const bus::Info* b = cfg != nullptr ? cfg->Find(bus::kAudio, direction, index) : nullptr;
  if (b == nullptr) return base::Fail(bus::ErrBusNotFound);
  return speakerArrangement(b->ChannelCount);
}

base::Status componentImpl::CanProcessSampleSize(int32_t size) {
  trace("IAudioProcessor.canProcessSampleSize", size);
  if (size == kSample32 || (size == kSample64 && processesDouble_)) return {};
  return base::Fail(vst3::ErrNotImplemented);
}

uint32_t componentImpl::GetLatencySamples() {
  trace("IAudioProcessor.getLatencySamples");
  return processor_ != nullptr ? static_cast<uint32_t>(processor_->GetLatencySamples()) : 0;
}

uint32_t componentImpl::GetTailSamples() {
  trace("IAudioProcessor.getTailSamples");
  return processor_ != nullptr ? static_cast<uint32_t>(processor_->GetTailSamples()) : 0;
}

base::Status componentImpl::SetupProcessing(const ProcessSetup* setup) {
  std::lock_guard lock(mu_);
  if (setup == nullptr) return base::Fail(ErrNilSetup);
  trace("IAudioProcessor.setupProcessing", setup->MaxSamplesPerBlock, setup->ProcessMode, setup->SymbolicSampleSize,
        setup->SampleRate);
  sampleRateBits_.store(std::bit_cast<uint64_t>(setup->SampleRate));
  if (setup->MaxSamplesPerBlock > 0) maxBlockSize_ = setup->MaxSamplesPerBlock;
  if (processor_ == nullptr) return base::Fail(ErrNoProcessor);
  return setUp(setup->SampleRate);
}

// Under mu_: the effect initialised for `sampleRate` and a context for the current buses.
base::Status componentImpl::setUp(double sampleRate) {
  if (base::Status st = processor_->Initialize(sampleRate, maxBlockSize_); !st) {
    return base::Fail(base::Errorf("setup processing: initialize processor: %w", st.error()));
  }
  setUpRate_ = sampleRate;
  if (busConfig_ == nullptr) busConfig_ = processor_->GetBuses();

  int32_t outputEvents = 128;
  const bool noteOutput = busConfig_ != nullptr && busConfig_->Find(bus::kEvent, bus::kOutput, 0) != nullptr;
  if (noteOutput) {
    if (auto* provider = dynamic_cast<OutputEventCapacityProvider*>(processor_.get())) {
      outputEvents = std::max(provider->OutputEventCapacity(maxBlockSize_), 128);
    }
  }
  std::unique_ptr<process::Context> next =
      buildContext(maxBlockSize_, changeListLength(maxBlockSize_), busConfig_ != nullptr, outputEvents);
  if (noteOutput) next->EventScratch().reserve(static_cast<size_t>(outputEvents));
  publish(std::move(next));
  return {};
}

base::Status componentImpl::SetProcessing(bool state) {
  trace("IAudioProcessor.setProcessing", state ? 1 : 0);
  if (auto* p = dynamic_cast<ProcessingStateProcessor*>(processor_.get())) {
    if (base::Status st = p->SetProcessing(state); !st) return st;
  }
  if (state) {
    if (programs_ != nullptr) programs_->setProcessing(true);
    processing_.store(true);
    return {};
  }
  processing_.store(false);
  if (programs_ != nullptr) programs_->setProcessing(false);
  std::lock_guard lock(mu_);
  reclaimRetired();
  return {};
}

// ---- edit controller ------------------------------------------------------------------------

int32_t componentImpl::GetParameterCount() {
  trace("IEditController.getParameterCount");
  return params_ != nullptr ? params_->Count() : 0;
}

base::Result<ParameterInfo> componentImpl::GetParameterInfo(int32_t index) {
  trace("IEditController.getParameterInfo", index);
  const param::Parameter* p = params_ != nullptr ? params_->GetByIndex(index) : nullptr;
  if (p == nullptr) return base::Fail(vst3::ErrInvalidArgument);
  return ParameterInfo{p->ID,        p->Name,         p->ShortName, p->Unit,
                       p->StepCount, p->DefaultValue, p->UnitID,    static_cast<int32_t>(p->Flags)};
}

base::Result<std::string> componentImpl::GetParamStringByValue(uint32_t id, double value) {
  trace("IEditController.getParamStringByValue", id, 0, 0, value);
  const param::Parameter* p = params_ != nullptr ? params_->Get(id) : nullptr;
  if (p == nullptr) return base::Fail(vst3::ErrInvalidArgument);
  return p->FormatValue(value);
}

base::Result<double> componentImpl::GetParamValueByString(uint32_t id, std::string_view text) {
  trace("IEditController.getParamValueByString", id);
  const param::Parameter* p = params_ != nullptr ? params_->Get(id) : nullptr;
  if (p == nullptr) return base::Fail(vst3::ErrInvalidArgument);
  return p->ParseValue(text);
}

double componentImpl::NormalizedParamToPlain(uint32_t id, double value) {
  trace("IEditController.normalizedParamToPlain", id, 0, 0, value);
  const param::Parameter* p = params_ != nullptr ? params_->Get(id) : nullptr;
  return p != nullptr ? p->Denormalize(value) : value;
}

double componentImpl::PlainParamToNormalized(uint32_t id, double plain) {
  trace("IEditController.plainParamToNormalized", id, 0, 0, plain);
  const param::Parameter* p = params_ != nullptr ? params_->Get(id) : nullptr;
  return p != nullptr ? p->Normalize(plain) : plain;
}

double componentImpl::GetParamNormalized(uint32_t id) {
  const double value = params_ != nullptr ? params_->GetNormalized(id) : 0.0;
  trace("IEditController.getParamNormalized", id, 0, 0, value);
  return value;
}

base::Status componentImpl::SetParamNormalized(uint32_t id, double value) {
  trace("IEditController.setParamNormalized", id, 0, 0, value);
  if (programs_ != nullptr && id == programs_->parameterID()) {
    bool appliedNow = false;
    base::Status st = programs_->selectFromController(value, &appliedNow);
    // Applied here, on the host's thread: the host is told to read every value again.
    if (st && appliedNow && wrapper_ != nullptr) wrapper_->notifyParamValuesChanged();
    return st;
  }
  param::Parameter* p = params_ != nullptr ? params_->Get(id) : nullptr;
  if (p == nullptr) return base::Fail(vst3::ErrInvalidArgument);
  if (!std::isfinite(value)) return {};
  const double clamped = std::clamp(value, 0.0, 1.0);
  p->SetNormalized(clamped);
  if (auto* controller = dynamic_cast<ControllerParameterProcessor*>(processor_.get())) {
    controller->ControllerParameterChanged(id, clamped);
  }
  return {};
}

}  // namespace vexkit::plugin
