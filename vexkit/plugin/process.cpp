// The audio path: one host block becomes one or more ProcessAudio calls, split at the sample
// offsets of the block's parameter changes. Runs on the audio thread; takes no lock, allocates
// nothing (all lists live in the Context, sized at set-up) and never waits.
#include <algorithm>
#include <bit>
#include <cmath>

#include "vexkit/abi/abi.hpp"
#include "vexkit/plugin/component_impl.hpp"
#include "vexkit/vst3/hostdata.hpp"

namespace vexkit::plugin {

namespace {

// Built once: returning them copies a reference, never allocates.
const base::Error ErrNilProcessData = base::Error::New("process: nil process data");
const base::Error ErrNotSetUp = base::Error::New("process: processing not set up");
const base::Error ErrSampleSize = base::Error::New("process: host requested an unsupported sample size");

// Keeps inProcess_ raised for the whole call, exceptions included.
class processScope {
 public:
  explicit processScope(std::atomic<uint32_t>& counter) : counter_(counter) { counter_.fetch_add(1); }
  ~processScope() { counter_.fetch_sub(1); }
  processScope(const processScope&) = delete;
  processScope& operator=(const processScope&) = delete;

 private:
  std::atomic<uint32_t>& counter_;
};

uint8_t velocityFromHost(float v) {
  const double scaled = std::round(static_cast<double>(v) * 127.0);
  if (!(scaled > 0)) return 0;
  if (scaled > 127) return 127;
  return static_cast<uint8_t>(scaled);
}

void copyTransport(const abi::ProcessContext* pc, process::TransportInfo& t) {
  t = process::TransportInfo{};
  if (pc == nullptr) return;
  const uint32_t s = pc->state;
  t.IsPlaying = (s & abi::kPlaying) != 0;
  t.IsCycling = (s & abi::kCycleActive) != 0;
  t.IsRecording = (s & abi::kRecording) != 0;
  if (s & abi::kTempoValid) {
    t.Tempo = pc->tempo;
    t.HasTempo = true;
  }
  if (s & abi::kTimeSigValid) {
    t.TimeSigNumerator = pc->timeSigNumerator;
    t.TimeSigDenominator = pc->timeSigDenominator;
    t.HasTimeSignature = true;
  }
  if (s & abi::kProjectTimeMusicValid) {
    t.ProjectTimeMusic = pc->projectTimeMusic;
    t.HasMusicalTime = true;
  }
  if (s & abi::kBarPositionValid) {
    t.BarPositionMusic = pc->barPositionMusic;
    t.HasBarPosition = true;
  }
  if (s & abi::kCycleValid) {
    t.CycleStartMusic = pc->cycleStartMusic;
    t.CycleEndMusic = pc->cycleEndMusic;
    t.HasCycle = true;
  }
  t.ProjectTimeSamples = pc->projectTimeSamples;
  if (s & abi::kContTimeValid) {
    t.ContinuousTimeSamples = pc->continousTimeSamples;
    t.HasContinuousTime = true;
  }
  if (s & abi::kClockValid) t.SamplesToNextClock = pc->samplesToNextClock;
}

// Maps the host's buses of one direction into the flat channel list and the bus views.
void mapDirection(const abi::AudioBusBuffers* host, int32_t hostCount, std::span<process::BusBuffers> views,
                  std::vector<process::Channel>& flat, int32_t n) {
  if (host == nullptr || hostCount <= 0) return;
  const size_t count = std::min(static_cast<size_t>(hostCount), views.size());
  for (size_t i = 0; i < count; ++i) {
    process::BusBuffers& view = views[i];
    const bus::Info& info = *view.BusInfo;
    if (!info.Active()) continue;
    const abi::AudioBusBuffers& buffers = host[i];
    if (buffers.numChannels != info.ChannelCount || info.ChannelCount <= 0) continue;
    const size_t configured = static_cast<size_t>(info.ChannelCount);
    if (flat.size() + configured > flat.capacity()) continue;  // never grow on the audio thread
    abi::Sample32** pointers = vst3::getChannelBuffers32(buffers);
    if (pointers == nullptr) continue;
    const size_t begin = flat.size();
    for (size_t c = 0; c < configured; ++c) {
      if (pointers[c] != nullptr) flat.emplace_back(pointers[c], static_cast<size_t>(n));
    }
    if (flat.size() - begin == configured) {
      view.Channels = std::span<process::Channel>(flat.data() + begin, configured);
    } else {
      flat.resize(begin);
    }
  }
}

// The sub-ranges [start, min(length, end)) of the channels longer than `start`.
void chunkChannels(std::span<const process::Channel> full, std::vector<process::Channel>& out, int32_t start,
                   int32_t end) {
  const auto s = static_cast<size_t>(start);
  for (const process::Channel& c : full) {
    if (c.size() <= s || out.size() == out.capacity()) continue;
    out.push_back(c.subspan(s, std::min(c.size(), static_cast<size_t>(end)) - s));
  }
}

void chunkBuses(std::span<const process::BusBuffers> full, std::span<process::BusBuffers> chunk,
                std::vector<process::Channel>& out, int32_t start, int32_t end) {
  for (size_t i = 0; i < full.size(); ++i) {
    const size_t begin = out.size();
    chunkChannels(full[i].Channels, out, start, end);
    chunk[i] = process::BusBuffers{std::span<process::Channel>(out.data() + begin, out.size() - begin),
                                   full[i].BusInfo};
  }
}

}  // namespace

base::Status componentImpl::Process(abi::ProcessData* data) {
  if (data == nullptr) return base::Fail(ErrNilProcessData);
  processScope scope(inProcess_);
  if (!processing_.load()) return {};
  process::Context* ctx = processCtx_.load(std::memory_order_seq_cst);
  if (ctx == nullptr) return base::Fail(ErrNotSetUp);
  trace("IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs);
  if (data->symbolicSampleSize != kSample32) return base::Fail(ErrSampleSize);
  processBlock(*ctx, *data);
  return {};
}

void componentImpl::processBlock(process::Context& ctx, abi::ProcessData& data) {
  ctx.SampleRate = std::bit_cast<double>(sampleRateBits_.load());
  ctx.ResetChangeCounters();
  ctx.Events().ClearAll();
  ctx.Input = {};
  ctx.Output = {};
  process::Context::Builder block(ctx);
  block.InputChannels().clear();
  block.OutputChannels().clear();
  for (process::BusBuffers& b : block.InputBusViews()) b.Channels = {};
  for (process::BusBuffers& b : block.OutputBusViews()) b.Channels = {};
  // A chunk that threw left the chunk views in place; every block starts from the whole-block ones.
  if (ctx.Buses != nullptr) {
    ctx.Buses->InputBuses = block.InputBusViews();
    ctx.Buses->OutputBuses = block.OutputBusViews();
  }

  ctx.SetNumSamples(data.numSamples);
  copyTransport(data.processContext, ctx.Transport);
  const int32_t n = ctx.NumSamples();
  if (ctx.Buses != nullptr) mapBuffers(ctx, data, n);
  collectEvents(ctx, data);
  collectChanges(ctx, data);
  if (programs_ != nullptr) programs_->applyPending(ctx.ParameterChanges());

  if (ctx.changeCount() > 0) {
    ctx.SortParameterChanges();
    splitBlock(ctx, data);
    return;
  }
  publishEvents(ctx, 0, n);
  processor_->ProcessAudio(ctx);
  sendOutputNotes(ctx, data, 0);
}

void componentImpl::mapBuffers(process::Context& ctx, abi::ProcessData& data, int32_t n) {
  process::Context::Builder block(ctx);
  mapDirection(data.inputs, data.numInputs, block.InputBusViews(), block.InputChannels(), n);
  mapDirection(data.outputs, data.numOutputs, block.OutputBusViews(), block.OutputChannels(), n);
  ctx.Input = block.InputChannels();
  ctx.Output = block.OutputChannels();
}

void componentImpl::collectEvents(process::Context& ctx, abi::ProcessData& data) {
  std::vector<midi::Event>& events = process::Context::Builder(ctx).BlockEvents();
  events.clear();
  const int32_t count = vst3::getEventCount(data.inputEvents);
  for (int32_t i = 0; i < count; ++i) {
    abi::Event hostEvent{};
    if (vst3::getEvent(data.inputEvents, i, &hostEvent) != abi::kResultOk) continue;
    midi::Event e;
    e.Offset = hostEvent.sampleOffset;
    switch (vst3::getEventType(hostEvent)) {
      case abi::kNoteOnEvent: {
        const abi::NoteOnEvent& on = vst3::getNoteOnEvent(hostEvent);
        e.Type = midi::EventType::NoteOn;
        e.Channel = static_cast<uint8_t>(static_cast<uint16_t>(on.channel));
        e.Data1 = static_cast<uint8_t>(static_cast<uint16_t>(on.pitch));
        e.Data2 = velocityFromHost(on.velocity);
        break;
      }
      case abi::kNoteOffEvent: {
        const abi::NoteOffEvent& off = vst3::getNoteOffEvent(hostEvent);
        e.Type = midi::EventType::NoteOff;
        e.Channel = static_cast<uint8_t>(static_cast<uint16_t>(off.channel));
        e.Data1 = static_cast<uint8_t>(static_cast<uint16_t>(off.pitch));
        e.Data2 = velocityFromHost(off.velocity);
        break;
      }
      default:
        continue;
    }
    // Beyond the capacity reserved at set-up an event is dropped rather than allocated for.
    if (events.size() < events.capacity()) events.push_back(e);
  }
}

void componentImpl::collectChanges(process::Context& ctx, abi::ProcessData& data) {
  abi::IParameterChanges* changes = data.inputParameterChanges;
  if (changes == nullptr) return;
  const int32_t queues = vst3::getParameterChangeCount(changes);
  for (int32_t q = 0; q < queues; ++q) {
    abi::IParamValueQueue* queue = vst3::getParameterData(changes, q);
    if (queue == nullptr) continue;
    const abi::ParamID id = vst3::getParameterId(queue);
    const int32_t points = vst3::getPointCount(queue);
    for (int32_t p = 0; p < points; ++p) {
      int32_t offset = 0;
      abi::ParamValue value = 0;
      if (vst3::getPoint(queue, p, &offset, &value) != abi::kResultOk) continue;
      ctx.AddParameterChange(process::ParameterChange{id, value, offset});
    }
  }
}

void componentImpl::splitBlock(process::Context& ctx, abi::ProcessData& data) {
  const int32_t n = ctx.NumSamples();
  const std::span<process::Channel> fullInput = ctx.Input;
  const std::span<process::Channel> fullOutput = ctx.Output;
  const std::span<const process::ParameterChange> changes = ctx.ParameterChanges();
  int32_t last = 0;
  size_t i = 0;
  while (i < changes.size()) {
    const int32_t offset = changes[i].SampleOffset;
    const int32_t o = std::min(offset, n);
    if (last < o) {
      processChunk(ctx, data, last, o, n);
      last = o;
    }
    size_t j = i + 1;
    while (j < changes.size() && changes[j].SampleOffset == offset) ++j;
    for (size_t k = i; k < j; ++k) {
      trace("IAudioProcessor.process.parameter", changes[k].ParamID, changes[k].SampleOffset, 0, changes[k].Value);
    }
    applyGroup(ctx, changes.subspan(i, j - i));
    i = j;
  }
  if (last < n) processChunk(ctx, data, last, n, n);
  ctx.Input = fullInput;
  ctx.Output = fullOutput;
}

void componentImpl::applyGroup(process::Context& ctx, std::span<const process::ParameterChange> group) {
  auto isProgramSelection = [this](const process::ParameterChange& c) {
    return programs_ != nullptr && c.ParamID == programs_->parameterID() && std::isfinite(c.Value);
  };
  for (const process::ParameterChange& c : group) {
    if (!isProgramSelection(c)) continue;
    if (std::optional<int32_t> program = programs_->index(c.Value)) programs_->applyIndex(*program);
  }
  for (const process::ParameterChange& c : group) {
    if (isProgramSelection(c)) continue;
    ctx.ApplyParameterChange(c);
    if (automation_ != nullptr && std::isfinite(c.Value) && params_ != nullptr && params_->Get(c.ParamID) != nullptr) {
      automation_->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
    }
  }
}

void componentImpl::processChunk(process::Context& ctx, abi::ProcessData& data, int32_t start, int32_t end,
                                 int32_t n) {
  process::Context::Builder block(ctx);
  ctx.SetNumSamples(std::max(end - start, 0));
  block.ChunkInput().clear();
  block.ChunkOutput().clear();
  if (ctx.Buses != nullptr) {
    chunkBuses(block.InputBusViews(), block.ChunkInputBuses(), block.ChunkInput(), start, end);
    chunkBuses(block.OutputBusViews(), block.ChunkOutputBuses(), block.ChunkOutput(), start, end);
    ctx.Buses->InputBuses = block.ChunkInputBuses();
    ctx.Buses->OutputBuses = block.ChunkOutputBuses();
  } else {
    chunkChannels(block.InputChannels(), block.ChunkInput(), start, end);
    chunkChannels(block.OutputChannels(), block.ChunkOutput(), start, end);
  }
  ctx.Input = block.ChunkInput();
  ctx.Output = block.ChunkOutput();
  publishEvents(ctx, start, end);

  const process::TransportInfo saved = ctx.Transport;
  process::TransportInfo& t = ctx.Transport;
  if (start > 0 && t.IsPlaying) {
    t.ProjectTimeSamples += start;
    if (t.HasContinuousTime) t.ContinuousTimeSamples += start;
    if (t.HasTempo && t.Tempo > 0) {
      const double samplesPerBeat = 60.0 / t.Tempo * ctx.SampleRate;
      if (t.HasMusicalTime && samplesPerBeat > 0) t.ProjectTimeMusic += static_cast<double>(start) / samplesPerBeat;
    }
  }

  processor_->ProcessAudio(ctx);
  sendOutputNotes(ctx, data, start);

  ctx.Transport = saved;
  if (ctx.Buses != nullptr) {
    ctx.Buses->InputBuses = block.InputBusViews();
    ctx.Buses->OutputBuses = block.OutputBusViews();
  }
  ctx.SetNumSamples(n);
}

void componentImpl::publishEvents(process::Context& ctx, int32_t start, int32_t end) {
  midi::EventQueue& input = ctx.Events().Input();
  input.Clear();
  for (const midi::Event& e : process::Context::Builder(ctx).BlockEvents()) {
    if (e.Offset < start || e.Offset >= end) continue;
    midi::Event local = e;
    local.Offset = e.Offset - start;
    input.Add(local);
  }
}

void componentImpl::sendOutputNotes(process::Context& ctx, abi::ProcessData& data, int32_t chunkStart) {
  abi::IEventList* out = data.outputEvents;
  const bus::Info* noteOutput = process::Context::Builder(ctx).NoteOutputBus();
  if (out == nullptr || noteOutput == nullptr || !noteOutput->Active()) return;
  midi::EventQueue& queue = ctx.Events().Output();
  const int32_t n = ctx.NumSamples();
  const bool canAdd = out->vtbl != nullptr && out->vtbl->addEvent != nullptr;
  for (const midi::Event& e : queue.Events()) {
    if (e.Offset < 0 || e.Offset >= n || e.Note() >= 128 || e.Velocity() >= 128) continue;
    if (e.Channel > 15) continue;
    if (e.Type != midi::EventType::NoteOn && e.Type != midi::EventType::NoteOff) continue;
    if (!canAdd) continue;
    abi::Event ev{};
    ev.busIndex = 0;
    ev.sampleOffset = chunkStart + e.Offset;
    ev.ppqPosition = 0;
    ev.flags = 0;
    const float velocity = static_cast<float>(e.Velocity()) / 127.0f;
    if (e.Type == midi::EventType::NoteOn) {
      ev.type = abi::kNoteOnEvent;
      ev.noteOn.channel = e.Channel;
      ev.noteOn.pitch = e.Note();
      ev.noteOn.tuning = 0;
      ev.noteOn.velocity = velocity;
      ev.noteOn.length = 0;
      ev.noteOn.noteId = -1;
    } else {
      ev.type = abi::kNoteOffEvent;
      ev.noteOff.channel = e.Channel;
      ev.noteOff.pitch = e.Note();
      ev.noteOff.velocity = velocity;
      ev.noteOff.noteId = -1;
      ev.noteOff.tuning = 0;
    }
    out->vtbl->addEvent(out, &ev);
  }
  queue.Clear();
}

}  // namespace vexkit::plugin
