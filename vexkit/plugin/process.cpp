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
  // A copy would lower the counter a second time for a single raise, so the scope cannot be
  // copied.
  processScope(const processScope&) = delete;
  processScope& operator=(const processScope&) = delete;

 private:
  std::atomic<uint32_t>& counter_;
};

// Rounds to the nearest step and clamps to 0..127: 0.5 gives 63.5 and so 64, 1.0 gives 127, and
// 1.2 is cut to 127.
uint8_t velocityFromHost(float v) {
  const double scaled = std::round(static_cast<double>(v) * 127.0);
  // Written as a negated comparison so that NaN, which compares false with everything, also ends
  // as 0 and never reaches the integer cast.
  if (!(scaled > 0)) return 0;
  if (scaled > 127) return 127;
  return static_cast<uint8_t>(scaled);
}

// Starts from a default TransportInfo, so nothing from the previous block survives. Fields guarded
// by a state flag are copied only when the host marks them valid, and most of these also raise a
// Has flag that readers must check first.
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
  // There is no Has flag for this one: without a valid clock the field keeps its default.
  if (s & abi::kClockValid) t.SamplesToNextClock = pc->samplesToNextClock;
}

// The channel list of one sample width in a bus view, and the host's pointers of that width.
std::span<process::Channel>& viewChannels(process::BusBuffers& v, float*) { return v.Channels; }
std::span<process::Channel64>& viewChannels(process::BusBuffers& v, double*) { return v.Channels64; }
const std::span<process::Channel>& viewChannels(const process::BusBuffers& v, float*) { return v.Channels; }
const std::span<process::Channel64>& viewChannels(const process::BusBuffers& v, double*) { return v.Channels64; }
abi::Sample32** hostPointers(const abi::AudioBusBuffers& b, float*) { return vst3::getChannelBuffers32(b); }
abi::Sample64** hostPointers(const abi::AudioBusBuffers& b, double*) { return vst3::getChannelBuffers64(b); }

// Maps the host's buses of one direction into the flat channel list and the bus views.
template <class Sample>
void mapDirection(const abi::AudioBusBuffers* host, int32_t hostCount, std::span<process::BusBuffers> views,
                  std::vector<std::span<Sample>>& flat, int32_t n) {
  if (host == nullptr || hostCount <= 0) return;
  // The host may pass more or fewer buses than are configured; only the common part is mapped, and
  // the remaining views stay empty as processBlock left them.
  const size_t count = std::min(static_cast<size_t>(hostCount), views.size());
  for (size_t i = 0; i < count; ++i) {
    process::BusBuffers& view = views[i];
    const bus::Info& info = *view.BusInfo;
    if (!info.Active()) continue;
    const abi::AudioBusBuffers& buffers = host[i];
    // A bus is mapped only when the host's channel count equals the configured one. Otherwise its
    // view stays empty, so an effect has to cope with a bus without channels.
    if (buffers.numChannels != info.ChannelCount || info.ChannelCount <= 0) continue;
    const size_t configured = static_cast<size_t>(info.ChannelCount);
    if (flat.size() + configured > flat.capacity()) continue;  // never grow on the audio thread
    Sample** pointers = hostPointers(buffers, static_cast<Sample*>(nullptr));
    if (pointers == nullptr) continue;
    // Start of this bus in the shared flat list. The position serves both to build the bus view
    // and to roll back if the bus turns out incomplete.
    const size_t begin = flat.size();
    for (size_t c = 0; c < configured; ++c) {
      if (pointers[c] != nullptr) flat.emplace_back(pointers[c], static_cast<size_t>(n));
    }
    // All or nothing: with two configured channels and one null pointer, only one span was added,
    // so the list shrinks back to `begin` and the view stays empty. The view points into the
    // storage of `flat`, which is why that vector must not reallocate while the block runs.
    if (flat.size() - begin == configured) {
      viewChannels(view, static_cast<Sample*>(nullptr)) = std::span<std::span<Sample>>(flat.data() + begin, configured);
    } else {
      flat.resize(begin);
    }
  }
}

// The sub-ranges [start, min(length, end)) of the channels longer than `start`.
template <class Sample>
void chunkChannels(std::span<const std::span<Sample>> full, std::vector<std::span<Sample>>& out, int32_t start,
                   int32_t end) {
  const auto s = static_cast<size_t>(start);
  for (const std::span<Sample>& c : full) {
    // A full list ends the copying instead of growing, because growing would allocate and would
    // invalidate the bus views that already point into it.
    if (c.size() <= s || out.size() == out.capacity()) continue;
    // For a channel of 512 samples and the range 128 to 256 this gives 128 samples starting at
    // sample 128. No audio is copied: the effect works directly in the host's buffers.
    out.push_back(c.subspan(s, std::min(c.size(), static_cast<size_t>(end)) - s));
  }
}

// Cuts every bus view to one chunk. The buses are laid one after another in `out`, and each chunk
// view covers the part its own bus added; a bus that was not mapped adds nothing and gets an empty
// view. `chunk` needs at least as many elements as `full`.
template <class Sample>
void chunkBuses(std::span<const process::BusBuffers> full, std::span<process::BusBuffers> chunk,
                std::vector<std::span<Sample>>& out, int32_t start, int32_t end) {
  for (size_t i = 0; i < full.size(); ++i) {
    const size_t begin = out.size();
    chunkChannels<Sample>(viewChannels(full[i], static_cast<Sample*>(nullptr)), out, start, end);
    // Keeps the bus description and empties the channel lists of both widths, so the width not in
    // use cannot show spans of an earlier chunk.
    chunk[i] = process::BusBuffers{{}, full[i].BusInfo, {}};
    viewChannels(chunk[i], static_cast<Sample*>(nullptr)) =
        std::span<std::span<Sample>>(out.data() + begin, out.size() - begin);
  }
}

}  // namespace

// Checks the call and hands the block to processBlock. A call while processing is off succeeds and
// leaves the host's buffers untouched; a missing context or an unsupported sample size is an
// error.
base::Status componentImpl::Process(abi::ProcessData* data) {
  if (data == nullptr) return base::Fail(ErrNilProcessData);
  // The counter goes up before processing_ and the context pointer are read. A thread that clears
  // processing_ and then sees the counter at zero therefore knows that no call is still working
  // past the check below.
  processScope scope(inProcess_);
  if (!processing_.load()) return {};
  process::Context* ctx = processCtx_.load(std::memory_order_seq_cst);
  if (ctx == nullptr) return base::Fail(ErrNotSetUp);
  trace("IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs);
  // 64-bit blocks are accepted only when processesDouble_ is set; 32-bit blocks need no such
  // condition.
  const bool wide = data->symbolicSampleSize == kSample64 && processesDouble_;
  if (data->symbolicSampleSize != kSample32 && !wide) return base::Fail(ErrSampleSize);
  processBlock(*ctx, *data);
  return {};
}

// Prepares the context from the host's data and runs the effect, either once for the whole block
// or through splitBlock when there are parameter changes. The order matters: buffers, events and
// changes must be in the context before a pending program is looked at and before any audio is
// processed.
void componentImpl::processBlock(process::Context& ctx, abi::ProcessData& data) {
  process::Context::Builder block(ctx);
  // The rate is kept as the bit pattern of a double in an atomic integer; bit_cast turns it back
  // without changing the value.
  ctx.SampleRate = std::bit_cast<double>(sampleRateBits_.load());
  ctx.ResetChangeCounters();
  ctx.Events().ClearAll();
  ctx.Input = {};
  ctx.Output = {};
  ctx.Input64 = {};
  ctx.Output64 = {};
  ctx.DoublePrecision = data.symbolicSampleSize == kSample64;
  // clear() keeps the capacity of the vectors, so refilling them within that capacity allocates
  // nothing.
  block.InputChannels().clear();
  block.OutputChannels().clear();
  block.InputChannels64().clear();
  block.OutputChannels64().clear();
  block.OutputChanges().clear();
  for (process::BusBuffers& b : block.InputBusViews()) b.Channels = {}, b.Channels64 = {};
  for (process::BusBuffers& b : block.OutputBusViews()) b.Channels = {}, b.Channels64 = {};
  // A chunk that threw left the chunk views in place; every block starts from the whole-block ones.
  if (ctx.Buses != nullptr) {
    ctx.Buses->InputBuses = block.InputBusViews();
    ctx.Buses->OutputBuses = block.OutputBusViews();
  }

  ctx.SetNumSamples(data.numSamples);
  copyTransport(data.processContext, ctx.Transport);
  // Read back from the context rather than from the host's data, so that buffers and chunks use
  // the length the context holds.
  const int32_t n = ctx.NumSamples();
  // Without a bus list nothing is mapped, and the flat Input and Output spans stay empty.
  if (ctx.Buses != nullptr) mapBuffers(ctx, data, n);
  collectEvents(ctx, data);
  collectChanges(ctx, data);
  if (programs_ != nullptr && programs_->pending()) {
    // A selection the host made on its controller side while processing runs lands here:
    // what it changed is reported with the block, so that the host shows what runs.
    snapshotParameters(ctx);
    // Must run after collectChanges, since applyPending searches this block's changes for a
    // selection made by the host itself. The snapshot above has to precede it, because the report
    // compares the values before and after.
    programs_->applyPending(ctx.ParameterChanges());
    reportChangedParameters(ctx, data, 0, false);
  }

  if (ctx.changeCount() > 0) {
    // The changes were collected queue by queue, thus grouped by parameter. splitBlock needs them
    // in order of offset, with equal offsets next to each other.
    ctx.SortParameterChanges();
    splitBlock(ctx, data);
    return;
  }
  publishEvents(ctx, 0, n);
  processor_->ProcessAudio(ctx);
  sendOutputNotes(ctx, data, 0);
  sendOutputChanges(ctx, data, 0);
}

// Stores the normalized values in registry order, so entry i belongs to the parameter at index i.
// It stops at the reserved capacity; parameters beyond that are not compared and so not reported.
void componentImpl::snapshotParameters(process::Context& ctx) {
  process::Context::Builder block(ctx);
  block.ParamSnapshot().clear();
  if (params_ == nullptr) return;
  const int32_t count = params_->Count();
  for (int32_t i = 0; i < count && block.ParamSnapshot().size() < block.ParamSnapshot().capacity(); ++i) {
    block.ParamSnapshot().push_back(params_->GetByIndex(i)->GetNormalized());
  }
}

// Sends the host a point at `offset` for each parameter whose value differs from the last
// snapshot, then empties the snapshot. Each call thus needs its own snapshotParameters, taken
// before the values change.
void componentImpl::reportChangedParameters(process::Context& ctx, abi::ProcessData& data, int32_t offset,
                                            bool hostSentProgram) {
  process::Context::Builder block(ctx);
  for (size_t i = 0; i < block.ParamSnapshot().size(); ++i) {
    const param::Parameter* p = params_->GetByIndex(static_cast<int32_t>(i));
    // The host chose this program itself, so sending the selection back would only echo its own
    // change.
    if (hostSentProgram && p->ID == programs_->parameterID()) continue;
    const double now = p->GetNormalized();
    // Compares bits instead of values: an unchanged NaN counts as equal and is not reported, which
    // an ordinary comparison would do every time.
    if (std::bit_cast<uint64_t>(now) == std::bit_cast<uint64_t>(block.ParamSnapshot()[i])) continue;
    vst3::addParameterPoint(data.outputParameterChanges, p->ID, offset, now);
  }
  block.ParamSnapshot().clear();
}

void componentImpl::sendOutputChanges(process::Context& ctx, abi::ProcessData& data, int32_t chunkStart) {
  process::Context::Builder block(ctx);
  for (const process::ParameterChange& c : block.OutputChanges()) {
    // The effect counts offsets from the start of its chunk, the host from the start of the block:
    // offset 10 in a chunk starting at 128 is sent as 138.
    vst3::addParameterPoint(data.outputParameterChanges, c.ParamID, chunkStart + c.SampleOffset, c.Value);
  }
  // Emptied after each chunk, otherwise the next one would send the same changes again with a
  // wrong start.
  block.OutputChanges().clear();
}

// Fills the flat lists and bus views of the width in use. The context's spans are taken only after
// both directions are mapped, when the lists have their final size.
void componentImpl::mapBuffers(process::Context& ctx, abi::ProcessData& data, int32_t n) {
  process::Context::Builder block(ctx);
  if (ctx.DoublePrecision) {
    mapDirection(data.inputs, data.numInputs, block.InputBusViews(), block.InputChannels64(), n);
    mapDirection(data.outputs, data.numOutputs, block.OutputBusViews(), block.OutputChannels64(), n);
    ctx.Input64 = block.InputChannels64();
    ctx.Output64 = block.OutputChannels64();
    return;
  }
  mapDirection(data.inputs, data.numInputs, block.InputBusViews(), block.InputChannels(), n);
  mapDirection(data.outputs, data.numOutputs, block.OutputBusViews(), block.OutputChannels(), n);
  ctx.Input = block.InputChannels();
  ctx.Output = block.OutputChannels();
}

// Translates the host's note events into block-relative midi events, kept in BlockEvents for the
// whole block so that publishEvents can pick out each chunk's share. Other event types, and events
// the host fails to deliver, are skipped.
void componentImpl::collectEvents(process::Context& ctx, abi::ProcessData& data) {
  process::Context::Builder block(ctx);
  block.BlockEvents().clear();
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
    if (block.BlockEvents().size() < block.BlockEvents().capacity()) block.BlockEvents().push_back(e);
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

// Alternates audio and parameter changes: the samples before an offset are processed with the old
// values, then all changes at that offset are applied together. With 512 samples and changes at 0,
// 128 and 600, the first is applied before any audio, the second after chunk 0 to 128, the third
// after chunk 128 to 512.
void componentImpl::splitBlock(process::Context& ctx, abi::ProcessData& data) {
  const int32_t n = ctx.NumSamples();
  // processChunk replaces these spans with its own sub-ranges, so the whole-block ones are kept
  // here and put back at the end.
  const std::span<process::Channel> fullInput = ctx.Input;
  const std::span<process::Channel> fullOutput = ctx.Output;
  const std::span<process::Channel64> fullInput64 = ctx.Input64;
  const std::span<process::Channel64> fullOutput64 = ctx.Output64;
  const std::span<const process::ParameterChange> changes = ctx.ParameterChanges();
  int32_t last = 0;
  size_t i = 0;
  while (i < changes.size()) {
    const int32_t offset = changes[i].SampleOffset;
    // An offset past the end counts as the end of the block. An offset at or before `last`,
    // including a negative one, opens no chunk, so its changes take effect before the next audio.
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
    applyGroup(ctx, data, changes.subspan(i, j - i));
    i = j;
  }
  // The rest after the last change. With zero samples no chunk runs at all, yet the changes have
  // been applied.
  if (last < n) processChunk(ctx, data, last, n, n);
  ctx.Input = fullInput;
  ctx.Output = fullOutput;
  ctx.Input64 = fullInput64;
  ctx.Output64 = fullOutput64;
}

// Applies the changes of one offset in two passes, program selections first. A program may set
// many parameters, so an explicit change at the same offset must come afterwards to keep its
// value.
void componentImpl::applyGroup(process::Context& ctx, abi::ProcessData& data,
                               std::span<const process::ParameterChange> group) {
  auto isProgramSelection = [this](const process::ParameterChange& c) {
    return programs_ != nullptr && c.ParamID == programs_->parameterID() && std::isfinite(c.Value);
  };
  for (const process::ParameterChange& c : group) {
    if (!isProgramSelection(c)) continue;
    if (std::optional<int32_t> program = programs_->index(c.Value)) {
      // The host sent the selection; the values the program gives are news to it.
      snapshotParameters(ctx);
      programs_->applyIndex(*program);
      // The point has to lie within the block: in 512 samples, offset 600 is reported at 511, and
      // an empty block uses 0.
      reportChangedParameters(ctx, data, std::clamp(c.SampleOffset, 0, std::max(ctx.NumSamples() - 1, 0)), true);
    }
  }
  for (const process::ParameterChange& c : group) {
    if (isProgramSelection(c)) continue;
    ctx.ApplyParameterChange(c);
    // Only finite values for registered parameters are passed on, clamped to the normalized range.
    if (automation_ != nullptr && std::isfinite(c.Value) && params_ != nullptr && params_->Get(c.ParamID) != nullptr) {
      automation_->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
    }
  }
}

// Runs the effect on samples `start` to `end` of a block of `n`. For that time the context looks
// like a small block of its own: length, channels, bus views, events and transport are all
// relative to the chunk, and afterwards the block's length, bus views and transport return.
void componentImpl::processChunk(process::Context& ctx, abi::ProcessData& data, int32_t start, int32_t end, int32_t n) {
  process::Context::Builder block(ctx);
  ctx.SetNumSamples(std::max(end - start, 0));
  block.ChunkInput().clear();
  block.ChunkOutput().clear();
  block.ChunkInput64().clear();
  block.ChunkOutput64().clear();
  if (ctx.Buses != nullptr) {
    if (ctx.DoublePrecision) {
      chunkBuses(block.InputBusViews(), block.ChunkInputBuses(), block.ChunkInput64(), start, end);
      chunkBuses(block.OutputBusViews(), block.ChunkOutputBuses(), block.ChunkOutput64(), start, end);
    } else {
      chunkBuses(block.InputBusViews(), block.ChunkInputBuses(), block.ChunkInput(), start, end);
      chunkBuses(block.OutputBusViews(), block.ChunkOutputBuses(), block.ChunkOutput(), start, end);
    }
    ctx.Buses->InputBuses = block.ChunkInputBuses();
    ctx.Buses->OutputBuses = block.ChunkOutputBuses();
  } else if (ctx.DoublePrecision) {
    chunkChannels<double>(block.InputChannels64(), block.ChunkInput64(), start, end);
    chunkChannels<double>(block.OutputChannels64(), block.ChunkOutput64(), start, end);
  } else {
    chunkChannels<float>(block.InputChannels(), block.ChunkInput(), start, end);
    chunkChannels<float>(block.OutputChannels(), block.ChunkOutput(), start, end);
  }
  if (ctx.DoublePrecision) {
    ctx.Input64 = block.ChunkInput64();
    ctx.Output64 = block.ChunkOutput64();
  } else {
    ctx.Input = block.ChunkInput();
    ctx.Output = block.ChunkOutput();
  }
  publishEvents(ctx, start, end);

  // Each chunk shifts the transport from the block's own start, so the original must come back
  // afterwards or the shifts would add up.
  const process::TransportInfo saved = ctx.Transport;
  process::TransportInfo& t = ctx.Transport;
  if (start > 0 && t.IsPlaying) {
    t.ProjectTimeSamples += start;
    if (t.HasContinuousTime) t.ContinuousTimeSamples += start;
    if (t.HasTempo && t.Tempo > 0) {
      // At 120 beats per minute and 48000 Hz a beat lasts 24000 samples, so a chunk starting at
      // sample 12000 lies half a beat later.
      const double samplesPerBeat = 60.0 / t.Tempo * ctx.SampleRate;
      if (t.HasMusicalTime && samplesPerBeat > 0) t.ProjectTimeMusic += static_cast<double>(start) / samplesPerBeat;
    }
  }

  processor_->ProcessAudio(ctx);
  // Must precede the return to the full length below, because sendOutputNotes checks offsets
  // against the chunk's length.
  sendOutputNotes(ctx, data, start);
  sendOutputChanges(ctx, data, start);

  ctx.Transport = saved;
  if (ctx.Buses != nullptr) {
    ctx.Buses->InputBuses = block.InputBusViews();
    ctx.Buses->OutputBuses = block.OutputBusViews();
  }
  ctx.SetNumSamples(n);
}

// Refills the input queue with the events from `start` up to but not including `end`, with offsets
// relative to the chunk: an event at 200 arrives at 72 in the chunk from 128 to 256. Events
// outside the block match no chunk and are dropped.
void componentImpl::publishEvents(process::Context& ctx, int32_t start, int32_t end) {
  process::Context::Builder block(ctx);
  midi::EventQueue& input = ctx.Events().Input();
  input.Clear();
  for (const midi::Event& e : block.BlockEvents()) {
    if (e.Offset < start || e.Offset >= end) continue;
    midi::Event local = e;
    local.Offset = e.Offset - start;
    input.Add(local);
  }
}

void componentImpl::sendOutputNotes(process::Context& ctx, abi::ProcessData& data, int32_t chunkStart) {
  process::Context::Builder block(ctx);
  abi::IEventList* out = data.outputEvents;
  if (out == nullptr || block.NoteOutputBus() == nullptr || !block.NoteOutputBus()->Active()) return;
  midi::EventQueue& queue = ctx.Events().Output();
  const int32_t n = ctx.NumSamples();
  const bool canAdd = out->vtbl != nullptr && out->vtbl->addEvent != nullptr;
  for (const midi::Event& e : queue.Events()) {
    // Offsets outside the chunk and values outside the 7-bit MIDI range are skipped rather than
    // corrected.
    if (e.Offset < 0 || e.Offset >= n || e.Note() >= 128 || e.Velocity() >= 128) continue;
    if (e.Channel > 15) continue;
    if (e.Type != midi::EventType::NoteOn && e.Type != midi::EventType::NoteOff) continue;
    if (!canAdd) continue;
    abi::Event ev{};
    ev.busIndex = 0;
    ev.sampleOffset = chunkStart + e.Offset;
    ev.ppqPosition = 0;
    ev.flags = 0;
    // The inverse of velocityFromHost: 64 becomes about 0.504, which rounds back to 64.
    const float velocity = static_cast<float>(e.Velocity()) / 127.0f;
    if (e.Type == midi::EventType::NoteOn) {
      ev.type = abi::kNoteOnEvent;
      ev.noteOn.channel = e.Channel;
      ev.noteOn.pitch = e.Note();
      ev.noteOn.tuning = 0;
      ev.noteOn.velocity = velocity;
      ev.noteOn.length = 0;
      // In VST3 a note id of -1 means that the note has no id; host and effect then match notes by
      // channel and pitch.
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
