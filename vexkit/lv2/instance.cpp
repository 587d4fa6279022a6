/*
 * Drives one framework processor through LV2's connect, run and state calls. Create builds the
 * processor, its port layout and the port tables, in which control inputs come first and outputs
 * follow. Run moves changed control ports into parameters, processes the audio in pieces of at
 * most maxBlock_ frames, then reports parameters that changed by other means and fills the output
 * ports. lastApplied_ (port values) and lastSeen_ (normalized values) tell a host's move from a
 * plug-in's own change; resyncPorts resets both after creation and after a restore.
 */
#include "vexkit/lv2/instance.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>

#include "base/format.hpp"
#include "vexkit/framework/param/parameter.hpp"
#include "vexkit/framework/state/manager.hpp"

namespace vexkit::lv2 {

namespace {

// Gives the data of the first feature with this URI, or null when the list is null or has no
// match; a feature whose data is null looks the same as an absent one.
const void* feature(const LV2_Feature* const* features, const char* uri) {
  if (features == nullptr) return nullptr;
  for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
    if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  }
  return nullptr;
}

// The host's largest block, when it says (bufsz:maxBlockLength as an atom:Int).
int32_t maxBlockFrom(const LV2_Options_Option* options, LV2_URID key, LV2_URID intType) {
  if (options == nullptr) return 0;
  // Key 0 ends the array. Without a map the wanted key is 0 as well, so nothing can match and the
  // result is 0, meaning the host named no size.
  for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
    if (o->key == key && o->type == intType && o->size == sizeof(int32_t) && o->value != nullptr) {
      return *static_cast<const int32_t*>(o->value);
    }
  }
  return 0;
}

// Builds a manager for one save or load. The callbacks hold a raw pointer to the processor, so the
// manager must not outlive it. State and LoadState both come through here, which keeps the custom
// part present in both directions or in neither.
state::Manager stateManager(plugin::Processor& processor, param::Registry* registry) {
  auto* stateful = dynamic_cast<plugin::StatefulProcessor*>(&processor);
  if (stateful == nullptr) return state::Manager(registry);
  return state::Manager(
      registry, [stateful](state::Writer& w) { return stateful->SaveCustomState(w); },
      [stateful](state::Reader& r) { return stateful->LoadCustomState(r); });
}

}  // namespace

base::Result<std::unique_ptr<Instance>> Instance::Create(const Class& cls, double rate,
                                                         const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
  // A map feature without a function counts as no map, so later code has only map_ to test.
  if (map != nullptr && map->map == nullptr) map = nullptr;
  // The negated comparison also rejects NaN, for which rate > 0 is false; infinity needs the
  // second test.
  if (!(rate > 0) || !std::isfinite(rate)) return base::Fail(base::Errorf("lv2: invalid sample rate %g", rate));

  // The constructor is private, which rules out make_unique. From here on an early return destroys
  // a partly built instance, so the destructor has to cope with a null processor_.
  std::unique_ptr<Instance> self(new Instance());
  self->class_ = &cls;
  self->rate_ = rate;
  self->map_ = map;
  // Without urid:map (lv2apply offers no features at all) the effect still runs; only state
  // and notifications, which need URIDs, are unavailable.
  auto id = [map](const std::string& uri) { return map != nullptr ? map->map(map->handle, uri.c_str()) : 0; };
  URIDs& u = self->urids_;
  u.atomChunk = id(LV2_ATOM__Chunk);
  u.atomFloat = id(LV2_ATOM__Float);
  u.atomInt = id(LV2_ATOM__Int);
  u.patchSet = id(LV2_PATCH__Set);
  u.patchProperty = id(LV2_PATCH__property);
  u.patchValue = id(LV2_PATCH__value);
  // These keys are built on StateURI rather than URI, so the mono and stereo variants that share
  // it also share their state keys.
  u.stateKey = id(cls.StateURI + "#state");
  u.portsKey = id(cls.StateURI + "#ports");
  u.maxBlock = id(LV2_BUF_SIZE__maxBlockLength);
  u.editorData = id(cls.StateURI + "#EditorData");
  if (map != nullptr) lv2_atom_forge_init(&self->forge_, map);

  const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
  if (int32_t host = maxBlockFrom(options, u.maxBlock, u.atomInt); host > 0) {
    // A larger host value is cut to 65536 frames; Run splits longer calls, so the cap only means
    // more pieces.
    self->maxBlock_ = std::min(host, 65536);
  }

  self->processor_ = cls.Plugin->CreateProcessor();
  if (self->processor_ == nullptr) return base::Fail(base::Errorf("lv2: %s: no processor", cls.URI));
  // The optional interfaces are looked up once; a null result switches off the matching step in
  // applyControls or sendEditorData.
  self->automation_ = dynamic_cast<plugin::AutomationParameterProcessor*>(self->processor_.get());
  self->editorData_ = dynamic_cast<plugin::EditorDataProvider*>(self->processor_.get());
  self->registry_ = self->processor_->GetParameters();
  if (self->registry_ == nullptr) return base::Fail(base::Errorf("lv2: %s: no parameters", cls.URI));
  // The program-change parameter is part of the state bytes, as in the VST3 component.
  if (auto* provider = dynamic_cast<plugin::FactoryProgramProvider*>(self->processor_.get())) {
    auto programs = plugin::newFactoryPrograms(*provider, self->registry_);
    if (!programs) return base::Fail(programs.error());
    self->programs_ = std::move(*programs);
  }
  if (base::Status st = SelectChannels(*self->processor_, cls.Channels); !st) return base::Fail(st.error());
  if (base::Status st = self->processor_->Initialize(rate, self->maxBlock_); !st) return base::Fail(st.error());

  // The latency is read after Initialize. If it is above zero a latency port is placed before
  // notify, which moves NotifyIndex up by one.
  self->layout_ = MakeLayout(*self->registry_, cls.Channels, self->processor_->GetLatencySamples() > 0);
  const Layout& l = self->layout_;
  const size_t inputs = static_cast<size_t>(l.ControlInputs);
  // Atomics can be neither copied nor moved, which resizing a vector would require, hence a plain
  // array of fixed length.
  self->lastApplied_ = std::make_unique<std::atomic<float>[]>(inputs);
  self->lastSeen_.resize(inputs);
  self->controlPorts_.assign(l.Controls.size(), nullptr);
  self->outputPorts_.assign(l.Controls.size() - inputs, nullptr);
  for (size_t i = 0; i < l.Controls.size(); ++i) {
    param::Parameter* p = self->registry_->Get(l.Controls[i].ParamID);
    self->params_.push_back(p);
    // Only inputs get a property URID, so index i means the same port here and in params_. The URI
    // is the one PluginTurtle writes for that parameter.
    if (i < inputs) self->propertyURIDs_.push_back(id(cls.StateURI + "#" + l.Controls[i].Symbol));
  }
  // No port is connected yet, so each input counts as applied at its parameter's current plain
  // value; a first Run with the ports at those values applies nothing.
  self->resyncPorts(nullptr, 0);

  process::ContextSizes sizes;
  sizes.maxBlockSize = self->maxBlock_;
  sizes.maxChanges = 128;
  sizes.params = self->registry_;
  self->ctx_ = std::make_unique<process::Context>(sizes);
  self->ctx_->SampleRate = rate;
  return self;
}

// dynamic_cast of a null pointer gives null, so an instance that Create dropped before it had a
// processor skips Terminate.
Instance::~Instance() {
  if (auto* t = dynamic_cast<plugin::TerminatingProcessor*>(processor_.get())) (void)t->Terminate();
}

// Follows the order set by MakeLayout. For a stereo class with three control inputs and one
// output, ports 0 and 1 are audio in, 2 and 3 audio out, 4 to 6 the inputs and 7 the output, then
// latency if present and notify. A null pointer is stored as it is; the code that uses a port
// tests for it.
void Instance::Connect(uint32_t port, void* data) noexcept {
  const Layout& l = layout_;
  if (port < static_cast<uint32_t>(l.Channels)) {
    audioIn_[port] = static_cast<const float*>(data);
  } else if (port < static_cast<uint32_t>(2 * l.Channels)) {
    audioOut_[port - static_cast<uint32_t>(l.Channels)] = static_cast<float*>(data);
  } else if (port == l.NotifyIndex) {
    notify_ = static_cast<LV2_Atom_Sequence*>(data);
  } else if (l.HasLatency && port == l.LatencyIndex) {
    latencyPort_ = static_cast<float*>(data);
  } else {
    const uint32_t first = static_cast<uint32_t>(2 * l.Channels);
    const size_t i = port - first;
    // An index past the last control port is ignored and changes nothing.
    if (port < first || i >= l.Controls.size()) return;
    controlPorts_[i] = static_cast<const float*>(data);
    if (i >= static_cast<size_t>(l.ControlInputs)) {
      // outputPorts_ counts from the first output: with three inputs, control 3 becomes entry 0.
      outputPorts_[i - static_cast<size_t>(l.ControlInputs)] = static_cast<float*>(data);
    }
  }
}

void Instance::Activate() {
  // A fresh engine: activation starts from silence, as the host expects after a reset.
  if (active_) return;
  (void)processor_->Initialize(rate_, maxBlock_);
  (void)processor_->SetActive(true);
  // Processing starts after SetActive(true) and, in Deactivate, stops before SetActive(false), so
  // the two states stay nested.
  if (auto* p = dynamic_cast<plugin::ProcessingStateProcessor*>(processor_.get())) (void)p->SetProcessing(true);
  active_ = true;
}

void Instance::Deactivate() {
  if (!active_) return;
  if (auto* p = dynamic_cast<plugin::ProcessingStateProcessor*>(processor_.get())) (void)p->SetProcessing(false);
  (void)processor_->SetActive(false);
  active_ = false;
}

void Instance::applyControls() noexcept {
  for (size_t i = 0; i < static_cast<size_t>(layout_.ControlInputs); ++i) {
    const float* port = controlPorts_[i];
    param::Parameter* p = params_[i];
    if (port == nullptr || p == nullptr) continue;
    const float v = *port;
    // NaN and infinities are not values: the parameter keeps what it had.
    if (!std::isfinite(v) || v == lastApplied_[i].load(std::memory_order_relaxed)) continue;
    // The raw port value is remembered, not the clamped one. With a range of 0 to 1, a port held
    // at 1.5 sets the parameter to 1 once and then counts as unmoved.
    lastApplied_[i].store(v, std::memory_order_relaxed);
    p->SetNormalized(p->Normalize(std::clamp(static_cast<double>(v), p->Min, p->Max)));
    const double now = p->GetNormalized();
    // Without this, announceOwnChanges would take the host's move for a change by the plug-in and
    // send it back.
    lastSeen_[i] = now;
    if (automation_ != nullptr) automation_->AutomationParameterChanged(p->ID, now);
  }
}

// Looks for parameters that differ from lastSeen_, which after applyControls leaves the changes
// that did not come from a port. lastSeen_ is updated even when nothing can be forged, so a change
// made while notify is unconnected is not announced later.
void Instance::announceOwnChanges(uint32_t frames) noexcept {
  // When run starts, atom.size holds the room the host offers. It has to be read before the forge
  // writes its sequence header over it.
  const bool forging = map_ != nullptr && notify_ != nullptr && notify_->atom.size >= sizeof(LV2_Atom_Sequence);
  LV2_Atom_Forge_Frame seq{};
  if (forging) {
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify_), notify_->atom.size);
    lv2_atom_forge_sequence_head(&forge_, &seq, 0);
  }
  for (size_t i = 0; i < static_cast<size_t>(layout_.ControlInputs); ++i) {
    const param::Parameter* p = params_[i];
    if (p == nullptr) continue;
    const double now = p->GetNormalized();
    if (now == lastSeen_[i]) continue;
    lastSeen_[i] = now;
    if (!forging) continue;
    LV2_Atom_Forge_Frame obj{};
    // Events in a sequence must not go back in time; giving them all frame 0 meets that.
    lv2_atom_forge_frame_time(&forge_, 0);
    lv2_atom_forge_object(&forge_, &obj, 0, urids_.patchSet);
    lv2_atom_forge_key(&forge_, urids_.patchProperty);
    lv2_atom_forge_urid(&forge_, propertyURIDs_[i]);
    lv2_atom_forge_key(&forge_, urids_.patchValue);
    // The change is detected on the normalized value, but the message carries the plain one, as
    // the control ports do.
    lv2_atom_forge_float(&forge_, static_cast<float>(p->GetPlain()));
    lv2_atom_forge_pop(&forge_, &obj);
  }
  if (forging) {
    // This has to happen before the sequence frame is popped, or the object would not be counted
    // in the sequence's size.
    sendEditorData(frames);
    lv2_atom_forge_pop(&forge_, &seq);
  }
}

// Inside the notify sequence: the engine's editor data when it changed, and every quarter
// second anyway so that a UI opened later gets it soon.
void Instance::sendEditorData(uint32_t frames) noexcept {
  if (editorData_ == nullptr) return;
  framesSinceEditorData_ += frames;
  const size_t n = editorData_->ReadEditorData(editorBytes_);
  // Empty or oversized data is skipped without resetting the frame count, so a repeat stays due.
  if (n == 0 || n > editorBytes_.size()) return;
  const bool changed = n != sentEditorSize_ || std::memcmp(editorBytes_.data(), sentEditorBytes_.data(), n) != 0;
  // At 48000 Hz unchanged data is repeated after 12000 frames; with runs of 512 that is the 24th,
  // when the count reaches 12288.
  if (!changed && framesSinceEditorData_ < static_cast<uint64_t>(rate_ / 4)) return;
  LV2_Atom_Forge_Frame obj{};
  lv2_atom_forge_frame_time(&forge_, 0);
  lv2_atom_forge_object(&forge_, &obj, 0, urids_.editorData);
  lv2_atom_forge_key(&forge_, urids_.editorData);
  lv2_atom_forge_atom(&forge_, static_cast<uint32_t>(n), urids_.atomChunk);
  // This call also pads the bytes to the 8-byte boundary at which the next atom must start.
  lv2_atom_forge_write(&forge_, editorBytes_.data(), static_cast<uint32_t>(n));
  lv2_atom_forge_pop(&forge_, &obj);
  std::memcpy(sentEditorBytes_.data(), editorBytes_.data(), n);
  sentEditorSize_ = n;
  framesSinceEditorData_ = 0;
}

// params_ lists the inputs first, so output i belongs to entry ControlInputs + i. The latency is
// rewritten at each Run, so a changed value reaches the host.
void Instance::writeOutputs() noexcept {
  for (size_t i = 0; i < outputPorts_.size(); ++i) {
    const param::Parameter* p = params_[static_cast<size_t>(layout_.ControlInputs) + i];
    if (outputPorts_[i] != nullptr && p != nullptr) *outputPorts_[i] = static_cast<float>(p->GetPlain());
  }
  if (latencyPort_ != nullptr) *latencyPort_ = static_cast<float>(processor_->GetLatencySamples());
}

void Instance::Run(uint32_t frames) noexcept {
  // Controls are applied once per call, before the first piece, so they hold for the whole block.
  // Announcements and outputs come last to include what processing set.
  applyControls();
  const size_t channels = static_cast<size_t>(layout_.Channels);
  bool connected = true;
  // One missing buffer stops processing for the whole block, so the engine is not handed a null
  // channel.
  for (size_t c = 0; c < channels; ++c) connected = connected && audioIn_[c] != nullptr && audioOut_[c] != nullptr;
  if (!connected) {
    // A host that left an audio port unconnected gets silence where it can receive it.
    for (size_t c = 0; c < channels; ++c) {
      if (audioOut_[c] != nullptr) std::fill_n(audioOut_[c], frames, 0.0f);
    }
  } else {
    for (uint32_t done = 0; done < frames;) {
      // With maxBlock_ at 4096, 10000 frames run as 4096, 4096 and 1808.
      const uint32_t n = std::min<uint32_t>(frames - done, static_cast<uint32_t>(maxBlock_));
      for (size_t c = 0; c < channels; ++c) {
        // The engine reads each sample before it writes it: in-place buffers are fine.
        inChannels_[c] = process::Channel(const_cast<float*>(audioIn_[c]) + done, n);
        outChannels_[c] = process::Channel(audioOut_[c] + done, n);
      }
      ctx_->Input = std::span<process::Channel>(inChannels_.data(), channels);
      ctx_->Output = std::span<process::Channel>(outChannels_.data(), channels);
      ctx_->SetNumSamples(static_cast<int32_t>(n));
      // Output parameter changes reach an LV2 host through the control outputs and the
      // notify port; the list only needs to be empty again for the next piece.
      process::Context::Builder(*ctx_).OutputChanges().clear();
      processor_->ProcessAudio(*ctx_);
      done += n;
    }
  }
  announceOwnChanges(frames);
  writeOutputs();
}

base::Result<std::vector<uint8_t>> Instance::State() const {
  state::BufferWriter writer;
  if (base::Status st = stateManager(*processor_, registry_).Save(writer); !st) return base::Fail(st.error());
  return writer.Take();
}

base::Status Instance::LoadState(std::span<const uint8_t> bytes) {
  state::MemoryReader reader(bytes);
  if (base::Status st = stateManager(*processor_, registry_).Load(reader); !st) return st;
  if (programs_ != nullptr) programs_->clearPending();
  return {};
}

// After a state load: the values the parameters now hold are the plug-in's own. The ports
// count as applied at `saved` (the port values of the saved instance) when given, else at
// what they hold now (a state from another format has no port record), else at the loaded
// values: only a later move of a port overrides the state.
void Instance::resyncPorts(const float* saved, size_t count) noexcept {
  const size_t inputs = static_cast<size_t>(layout_.ControlInputs);
  for (size_t i = 0; i < inputs; ++i) {
    const param::Parameter* p = params_[i];
    lastSeen_[i] = p != nullptr ? p->GetNormalized() : 0.0;
    float applied = p != nullptr ? static_cast<float>(p->GetPlain()) : 0.0f;
    // A record of another length is dropped whole, since its values are matched to ports by
    // position alone.
    if (saved != nullptr && count == inputs) {
      applied = saved[i];
    } else if (controlPorts_[i] != nullptr && std::isfinite(*controlPorts_[i])) {
      applied = *controlPorts_[i];
    }
    lastApplied_[i].store(applied, std::memory_order_relaxed);
  }
}

// Stores the component state, then the port record; an error from the first store ends the save
// and goes to the host unchanged. The record is taken from the atomics and not through the port
// pointers, which belong to the audio thread.
LV2_State_Status Instance::Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
  auto bytes = State();
  if (!bytes) return LV2_STATE_ERR_UNKNOWN;
  const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  LV2_State_Status st = store(handle, urids_.stateKey, bytes->data(), bytes->size(), urids_.atomChunk, flags);
  if (st != LV2_STATE_SUCCESS) return st;
  // Little-endian floats, like every number in the component state.
  std::vector<float> ports(static_cast<size_t>(layout_.ControlInputs));
  for (size_t i = 0; i < ports.size(); ++i) ports[i] = lastApplied_[i].load(std::memory_order_relaxed);
  return store(handle, urids_.portsKey, ports.data(), ports.size() * sizeof(float), urids_.atomChunk, flags);
}

// Missing component state is an error, while a missing port record is not. LoadState must come
// before resyncPorts, which reads the parameters it has just set.
LV2_State_Status Instance::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
  if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  const void* data = retrieve(handle, urids_.stateKey, &size, &type, &flags);
  if (data == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
  if (type != urids_.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
  if (!LoadState(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size))) return LV2_STATE_ERR_UNKNOWN;
  size_t portsSize = 0;
  uint32_t portsType = 0;
  const void* ports = retrieve(handle, urids_.portsKey, &portsSize, &portsType, &flags);
  // Only the type and whole floats are checked here: 12 bytes become three values, which
  // resyncPorts uses only if there are three control inputs.
  const bool usable = ports != nullptr && portsType == urids_.atomChunk && portsSize % sizeof(float) == 0;
  std::vector<float> saved;
  if (usable) {
    saved.resize(portsSize / sizeof(float));
    // Copied as bytes because the host's pointer need not be aligned for float.
    std::memcpy(saved.data(), ports, portsSize);
  }
  resyncPorts(usable ? saved.data() : nullptr, saved.size());
  return LV2_STATE_SUCCESS;
}

}  // namespace vexkit::lv2
