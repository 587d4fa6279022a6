#include "tests/host/block64.hpp"

namespace testhost {

AudioBlock64::AudioBlock64(int32_t maxSamples, int32_t inputChannels, int32_t outputChannels)
    : in(static_cast<size_t>(inputChannels), std::vector<double>(static_cast<size_t>(maxSamples))),
      out(static_cast<size_t>(outputChannels), std::vector<double>(static_cast<size_t>(maxSamples))) {
  for (auto& c : in) inPtrs_.push_back(c.data());
  for (auto& c : out) outPtrs_.push_back(c.data());
  inBus_.numChannels = inputChannels;
  inBus_.channelBuffers64 = inPtrs_.data();
  outBus_.numChannels = outputChannels;
  outBus_.channelBuffers64 = outPtrs_.data();
}

abi::ProcessData& AudioBlock64::Data(int32_t numSamples) {
  data_ = {};
  data_.processMode = abi::kRealtime;
  data_.symbolicSampleSize = abi::kSample64;
  data_.numSamples = numSamples;
  data_.numInputs = 1;
  data_.numOutputs = 1;
  data_.inputs = &inBus_;
  data_.outputs = &outBus_;
  data_.inputParameterChanges = inputChanges.Interface();
  data_.outputParameterChanges = outputChanges.Interface();
  return data_;
}

}  // namespace testhost
