// Small stand-ins for the host's per-block objects, built on our own interface tables.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "vexkit/abi/abi.hpp"

namespace fakehost {

namespace abi = vexkit::abi;

// One parameter's points for a block. Points listed in `unreadable` answer kResultFalse.
struct queue {
  abi::IParamValueQueue iface{&table};
  abi::ParamID id = 0;
  std::vector<std::pair<int32_t, double>> points;
  std::set<int32_t> unreadable;

  queue(abi::ParamID i, std::vector<std::pair<int32_t, double>> p) : id(i), points(std::move(p)) {}
  queue(const queue& o) : id(o.id), points(o.points), unreadable(o.unreadable) {}

  static queue* of(void* self) { return static_cast<queue*>(self); }
  static inline const abi::IParamValueQueueVtbl table = {
      nullptr,
      nullptr,
      nullptr,
      [](void* self) { return of(self)->id; },
      [](void* self) { return static_cast<int32_t>(of(self)->points.size()); },
      [](void* self, int32_t index, int32_t* offset, abi::ParamValue* value) -> abi::tresult {
        queue* q = of(self);
        if (index < 0 || static_cast<size_t>(index) >= q->points.size() || q->unreadable.count(index)) {
          return abi::kResultFalse;
        }
        *offset = q->points[static_cast<size_t>(index)].first;
        *value = q->points[static_cast<size_t>(index)].second;
        return abi::kResultOk;
      },
      nullptr,
  };
};

// The block's parameter changes; a null entry stands for a queue the host cannot give.
struct changes {
  abi::IParameterChanges iface{&table};
  std::vector<queue> queues;
  std::vector<bool> missing;

  explicit changes(std::vector<queue> q) : queues(std::move(q)), missing(queues.size(), false) {}

  static changes* of(void* self) { return static_cast<changes*>(self); }
  static inline const abi::IParameterChangesVtbl table = {
      nullptr,
      nullptr,
      nullptr,
      [](void* self) { return static_cast<int32_t>(of(self)->queues.size()); },
      [](void* self, int32_t index) -> abi::IParamValueQueue* {
        changes* c = of(self);
        if (index < 0 || static_cast<size_t>(index) >= c->queues.size() || c->missing[static_cast<size_t>(index)]) {
          return nullptr;
        }
        return &c->queues[static_cast<size_t>(index)].iface;
      },
      nullptr,
  };
};

// Input events to read and output events the plug-in added.
struct events {
  abi::IEventList iface{&table};
  std::vector<abi::Event> in;
  std::vector<abi::Event> added;
  std::set<int32_t> unreadable;

  static events* of(void* self) { return static_cast<events*>(self); }
  static inline const abi::IEventListVtbl table = {
      nullptr,
      nullptr,
      nullptr,
      [](void* self) { return static_cast<int32_t>(of(self)->in.size()); },
      [](void* self, int32_t index, abi::Event* e) -> abi::tresult {
        events* l = of(self);
        if (index < 0 || static_cast<size_t>(index) >= l->in.size() || l->unreadable.count(index)) {
          return abi::kResultFalse;
        }
        *e = l->in[static_cast<size_t>(index)];
        return abi::kResultOk;
      },
      [](void* self, abi::Event* e) -> abi::tresult {
        of(self)->added.push_back(*e);
        return abi::kResultOk;
      },
  };
};

inline abi::Event noteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity) {
  abi::Event e{};
  e.sampleOffset = offset;
  e.type = abi::kNoteOnEvent;
  e.noteOn.channel = channel;
  e.noteOn.pitch = pitch;
  e.noteOn.velocity = velocity;
  return e;
}

inline abi::Event noteOff(int32_t offset, int16_t channel, int16_t pitch, float velocity) {
  abi::Event e{};
  e.sampleOffset = offset;
  e.type = abi::kNoteOffEvent;
  e.noteOff.channel = channel;
  e.noteOff.pitch = pitch;
  e.noteOff.velocity = velocity;
  return e;
}

// Host audio buffers for a stereo-in/stereo-out block, filled with recognisable samples.
struct stereoBlock {
  std::vector<std::vector<float>> in;
  std::vector<std::vector<float>> out;
  std::vector<float*> inPtrs;
  std::vector<float*> outPtrs;
  abi::AudioBusBuffers inBus{};
  abi::AudioBusBuffers outBus{};
  abi::ProcessData data{};

  explicit stereoBlock(int32_t n, int32_t inChannels = 2, int32_t outChannels = 2)
      : in(static_cast<size_t>(inChannels), std::vector<float>(static_cast<size_t>(n))),
        out(static_cast<size_t>(outChannels), std::vector<float>(static_cast<size_t>(n), -7.0f)) {
    for (size_t c = 0; c < in.size(); ++c) {
      for (size_t i = 0; i < in[c].size(); ++i) in[c][i] = static_cast<float>(c * 100000 + i);
      inPtrs.push_back(in[c].data());
    }
    for (auto& o : out) outPtrs.push_back(o.data());
    inBus.numChannels = inChannels;
    inBus.channelBuffers32 = inPtrs.data();
    outBus.numChannels = outChannels;
    outBus.channelBuffers32 = outPtrs.data();
    data.symbolicSampleSize = abi::kSample32;
    data.numSamples = n;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
  }
};

}  // namespace fakehost
