// A block's host buffers for driving the component core directly, filled with recognisable
// samples; the host objects themselves come from the host library.
#pragma once

#include <algorithm>

#include "vexkit/host/buffers.hpp"
#include "vexkit/host/changes.hpp"
#include "vexkit/host/events.hpp"

namespace fakehost {

namespace abi = vexkit::abi;

// Input sample i of channel c is c * 100000 + i; outputs start at -7. `data` covers the whole
// block with no host objects; tests point it at theirs.
struct stereoBlock : vexkit::host::AudioBuffers {
  abi::ProcessData data;

  explicit stereoBlock(int32_t n, int32_t inChannels = 2, int32_t outChannels = 2)
      : AudioBuffers(n, inChannels, outChannels), data(Data(n)) {
    for (size_t c = 0; c < in.size(); ++c)
      for (size_t i = 0; i < in[c].size(); ++i) in[c][i] = static_cast<float>(c * 100000 + i);
    for (auto& o : out) std::fill(o.begin(), o.end(), -7.0f);
  }
};

}  // namespace fakehost
