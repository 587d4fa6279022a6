// The audio side of one processing call: a bus's channel pointers, and the ProcessData
// record for one input and one output bus of 32-bit samples.
#pragma once

#include <cstdint>
#include <vector>

#include "vexkit/abi/abi.hpp"

namespace vexkit::host {

namespace abi = vexkit::abi;

// A bus over `count` channel pointers (the list must outlive the bus).
abi::AudioBusBuffers Bus(float** channels, int32_t count);

// numSamples samples on one input and one output bus, 32-bit, in `mode`; no parameter
// changes, events or transport (the caller sets what it has).
abi::ProcessData BlockData(abi::AudioBusBuffers* input, abi::AudioBusBuffers* output, int32_t numSamples,
                           int32_t mode = abi::kRealtime);

// Channels of `maxSamples` samples owned here, with the buses over them. The channels never
// move once built, so the buses stay valid for the life of the object.
class AudioBuffers {
 public:
  explicit AudioBuffers(int32_t maxSamples, int32_t inputChannels = 2, int32_t outputChannels = 2);
  AudioBuffers(const AudioBuffers&) = delete;
  AudioBuffers& operator=(const AudioBuffers&) = delete;

  std::vector<std::vector<float>> in;
  std::vector<std::vector<float>> out;
  abi::AudioBusBuffers inputBus{};
  abi::AudioBusBuffers outputBus{};

  // The record for one call of `numSamples` samples over the two buses.
  abi::ProcessData Data(int32_t numSamples, int32_t mode = abi::kRealtime) {
    return BlockData(&inputBus, &outputBus, numSamples, mode);
  }
  int32_t MaxSamples() const { return maxSamples_; }

 private:
  int32_t maxSamples_;
  std::vector<float*> inPtrs_;
  std::vector<float*> outPtrs_;
};

}  // namespace vexkit::host
