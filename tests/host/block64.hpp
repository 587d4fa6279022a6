// Buffers for 64-bit blocks (kSample64), the double-precision counterpart of AudioBlock.
// Nothing here allocates once constructed.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/host/host_objects.hpp"

namespace testhost {

class AudioBlock64 {
 public:
  explicit AudioBlock64(int32_t maxSamples, int32_t inputChannels = 2, int32_t outputChannels = 2);
  AudioBlock64(const AudioBlock64&) = delete;
  AudioBlock64& operator=(const AudioBlock64&) = delete;

  std::vector<std::vector<double>> in;
  std::vector<std::vector<double>> out;
  ParameterChanges inputChanges;
  ParameterChanges outputChanges;

  // The record for one call of `numSamples` samples (pointers into this block).
  abi::ProcessData& Data(int32_t numSamples);

 private:
  std::vector<double*> inPtrs_;
  std::vector<double*> outPtrs_;
  abi::AudioBusBuffers inBus_{};
  abi::AudioBusBuffers outBus_{};
  abi::ProcessData data_{};
};

}  // namespace testhost
