#include "vexkit/host/buffers.hpp"

namespace vexkit::host {

abi::AudioBusBuffers Bus(float** channels, int32_t count) {
  abi::AudioBusBuffers bus{};
  bus.numChannels = count;
  bus.channelBuffers32 = channels;
  return bus;
}

abi::ProcessData BlockData(abi::AudioBusBuffers* input, abi::AudioBusBuffers* output, int32_t numSamples,
                           int32_t mode) {
  abi::ProcessData data{};
  data.processMode = mode;
  data.symbolicSampleSize = abi::kSample32;
  data.numSamples = numSamples;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = input;
  data.outputs = output;
  return data;
}

AudioBuffers::AudioBuffers(int32_t maxSamples, int32_t inputChannels, int32_t outputChannels)
    : in(static_cast<size_t>(inputChannels), std::vector<float>(static_cast<size_t>(maxSamples))),
      out(static_cast<size_t>(outputChannels), std::vector<float>(static_cast<size_t>(maxSamples))),
      maxSamples_(maxSamples) {
  for (auto& c : in) inPtrs_.push_back(c.data());
  for (auto& c : out) outPtrs_.push_back(c.data());
  inputBus = Bus(inPtrs_.data(), inputChannels);
  outputBus = Bus(outPtrs_.data(), outputChannels);
}

}  // namespace vexkit::host
