// What an effect's ProcessAudio receives: the channels of the current block or chunk (views into
// the host's buffers, never copies), the transport, the note events, the scratch buffers and the
// parameters, already set to their values at the chunk start.
//
// A Context is built complete when processing is set up; everything the audio path needs is
// sized then, so processing a block never allocates.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "vexkit/framework/bus/configuration.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/midi/event.hpp"

namespace vexkit::process {

// One channel of 32-bit samples in the host's memory.
using Channel = std::span<float>;
// One channel of 64-bit samples, for effects that process them (kSample64 blocks).
using Channel64 = std::span<double>;

struct ParameterChange {
  uint32_t ParamID = 0;
  double Value = 0;  // normalized, as the host sent it
  int32_t SampleOffset = 0;
};

// The host's transport for the current block or chunk; everything zero unless set.
struct TransportInfo {
  bool IsPlaying = false;
  bool IsRecording = false;
  bool IsCycling = false;
  double Tempo = 0;
  int32_t TimeSigNumerator = 0;
  int32_t TimeSigDenominator = 0;
  double ProjectTimeMusic = 0;
  double BarPositionMusic = 0;
  double CycleStartMusic = 0;
  double CycleEndMusic = 0;
  int64_t ProjectTimeSamples = 0;
  int64_t ContinuousTimeSamples = 0;
  int32_t SamplesToNextClock = 0;
  bool HasTempo = false;
  bool HasTimeSignature = false;
  bool HasMusicalTime = false;
  bool HasBarPosition = false;
  bool HasCycle = false;
  bool HasContinuousTime = false;
};

class Context;

// The channels of one bus for the current block or chunk (empty when the bus is inactive or its
// host buffers were unusable).
struct BusBuffers {
  std::span<Channel> Channels;
  const bus::Info* BusInfo = nullptr;
  std::span<Channel64> Channels64;  // 64-bit blocks only; Channels is then empty
};

// Per-bus views, one per audio bus of each direction, in bus order.
struct MultiBusContext {
  Context* context = nullptr;
  std::span<BusBuffers> InputBuses;
  std::span<BusBuffers> OutputBuses;
  const bus::Configuration* BusConfig = nullptr;
};

// Sizes a Context is built with.
struct ContextSizes {
  int32_t maxBlockSize = 8192;  // work buffer length
  int32_t sampleScratch = 32;   // capacity of the per-sample scratch
  int32_t maxChanges = 8192;    // fixed length of the parameter change list
  int32_t inputEventCapacity = 128;
  int32_t outputEventCapacity = 128;
  int32_t eventScratch = 64;
  int32_t outputChanges = 256;  // capacity of the output parameter change list
  param::Registry* params = nullptr;
  const bus::Configuration* buses = nullptr;  // null: no per-bus views
};

class Context {
 public:
  explicit Context(const ContextSizes& sizes);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  std::span<Channel> Input;
  std::span<Channel> Output;
  // A 64-bit block fills these instead of Input and Output (which stay empty).
  std::span<Channel64> Input64;
  std::span<Channel64> Output64;
  bool DoublePrecision = false;
  double SampleRate = 0;
  MultiBusContext* Buses = nullptr;  // null before the first set-up
  TransportInfo Transport;

  // The block's or chunk's sample count: the set count, else the first input channel's length
  // (when not empty), else the first output channel's, else 0.
  int32_t NumSamples() const noexcept;
  // Negative counts become 0.
  void SetNumSamples(int32_t n) noexcept;
  // Stable sort of the live changes by SampleOffset; never allocates.
  void SortParameterChanges() noexcept;
  // Silences every output channel.
  void Clear() noexcept;
  // SetNormalized on the registry's parameter with that ID; nothing for an unknown ID.
  void ApplyParameterChange(const ParameterChange& change) const noexcept;

  // Scratch for the effect, sized at set-up.
  std::span<float> WorkBuffer() noexcept { return workBuffer_; }
  std::span<float> TempBuffer() noexcept { return tempBuffer_; }
  std::vector<float>& SampleIn() noexcept { return sampleIn_; }
  std::vector<float>& SampleOut() noexcept { return sampleOut_; }
  std::vector<midi::Event>& EventScratch() noexcept { return eventScratch_; }
  std::vector<midi::Event>& DispatchScratch() noexcept { return dispatchScratch_; }

  param::Registry* Params() const noexcept { return params_; }
  midi::EventBuffer& Events() noexcept { return eventBuffer_; }

  // The live changes of the current block.
  std::span<ParameterChange> ParameterChanges() noexcept {
    return std::span<ParameterChange>(paramChanges_).first(static_cast<size_t>(changeCount()));
  }
  // Appends a change (or, with the list full, coalesces it into the newest entry of the same
  // parameter or drops it, counting either).
  void AddParameterChange(const ParameterChange& change) noexcept;
  size_t MaxParameterChanges() const noexcept { return paramChanges_.size(); }
  // Counters are atomics so that deactivation may reset them from a host thread.
  int32_t changeCount() const noexcept { return changeCount_.load(std::memory_order_relaxed); }
  int32_t coalescedCount() const noexcept { return coalescedCount_.load(std::memory_order_relaxed); }
  int32_t droppedCount() const noexcept { return droppedCount_.load(std::memory_order_relaxed); }
  void ResetChangeCounters() noexcept;

  // A value the effect itself gave a parameter during this chunk, for the host to show: sent
  // as an output parameter change at `sampleOffset` of the chunk. False when the list, sized
  // at set-up, is full (the change is dropped). Audio thread; no allocation.
  bool AddOutputParameterChange(uint32_t id, double normalized, int32_t sampleOffset) noexcept;
  std::span<const ParameterChange> OutputParameterChanges() const noexcept { return outputChanges_; }

  class Builder;

 private:
  int32_t numSamples_ = 0;
  bool hasNumSamples_ = false;

  std::vector<float> workBuffer_;
  std::vector<float> tempBuffer_;
  std::vector<float> sampleIn_;
  std::vector<float> sampleOut_;
  param::Registry* params_ = nullptr;

  std::vector<ParameterChange> paramChanges_;  // fixed length
  std::vector<ParameterChange> sortScratch_;   // same length, for the merge sort
  std::atomic<int32_t> changeCount_{0};
  std::atomic<int32_t> coalescedCount_{0};
  std::atomic<int32_t> droppedCount_{0};

  midi::EventBuffer eventBuffer_;
  std::vector<midi::Event> eventScratch_;
  std::vector<midi::Event> dispatchScratch_;

  // Block scratch owned by the context so that it is retired together with it.
  std::vector<midi::Event> blockEvents_;  // the block's converted input events
  std::vector<Channel> inputChannels_;    // flat lists of the whole block
  std::vector<Channel> outputChannels_;
  std::vector<Channel> chunkInput_;  // sub-ranges for one chunk
  std::vector<Channel> chunkOutput_;
  std::vector<Channel64> inputChannels64_;  // the same for 64-bit blocks
  std::vector<Channel64> outputChannels64_;
  std::vector<Channel64> chunkInput64_;
  std::vector<Channel64> chunkOutput64_;
  std::vector<ParameterChange> outputChanges_;  // capacity fixed at set-up
  std::vector<double> paramSnapshot_;           // one per registered parameter, for program changes
  std::vector<BusBuffers> inputBusViews_;       // whole-block bus views
  std::vector<BusBuffers> outputBusViews_;
  std::vector<BusBuffers> chunkInputBuses_;  // chunk bus views
  std::vector<BusBuffers> chunkOutputBuses_;
  MultiBusContext multiBus_;
  const bus::Info* noteOutputBus_ = nullptr;  // the first event output bus, if any
};

// What the processing path fills in before each ProcessAudio call: the block's channel lists
// and bus views and its converted events. The lists are sized when
// the Context is built; the path appends within their capacity, so nothing allocates. Audio
// thread; holds only a reference.
class Context::Builder {
 public:
  explicit Builder(Context& ctx) noexcept : ctx_(ctx) {}

  // Whole-block channel lists and the per-bus views into them.
  std::vector<Channel>& InputChannels() noexcept { return ctx_.inputChannels_; }
  std::vector<Channel>& OutputChannels() noexcept { return ctx_.outputChannels_; }
  std::span<BusBuffers> InputBusViews() noexcept { return ctx_.inputBusViews_; }
  std::span<BusBuffers> OutputBusViews() noexcept { return ctx_.outputBusViews_; }
  // One chunk's sub-ranges of those and the chunk's bus views.
  std::vector<Channel>& ChunkInput() noexcept { return ctx_.chunkInput_; }
  std::vector<Channel>& ChunkOutput() noexcept { return ctx_.chunkOutput_; }
  // The same lists for 64-bit blocks.
  std::vector<Channel64>& InputChannels64() noexcept { return ctx_.inputChannels64_; }
  std::vector<Channel64>& OutputChannels64() noexcept { return ctx_.outputChannels64_; }
  std::vector<Channel64>& ChunkInput64() noexcept { return ctx_.chunkInput64_; }
  std::vector<Channel64>& ChunkOutput64() noexcept { return ctx_.chunkOutput64_; }
  std::span<BusBuffers> ChunkInputBuses() noexcept { return ctx_.chunkInputBuses_; }
  std::span<BusBuffers> ChunkOutputBuses() noexcept { return ctx_.chunkOutputBuses_; }
  // The block's input events in host order, before they are split into chunks.
  std::vector<midi::Event>& BlockEvents() noexcept { return ctx_.blockEvents_; }
  // The first event output bus, if any.
  const bus::Info* NoteOutputBus() const noexcept { return ctx_.noteOutputBus_; }
  // The chunk's output parameter changes, sent to the host after the chunk.
  std::vector<ParameterChange>& OutputChanges() noexcept { return ctx_.outputChanges_; }
  // Normalized values of every parameter before a program is applied, to report what it changed.
  std::vector<double>& ParamSnapshot() noexcept { return ctx_.paramSnapshot_; }

 private:
  Context& ctx_;
};

}  // namespace vexkit::process
