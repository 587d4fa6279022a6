// Every instruction-set path this processor runs gives the sample-by-sample chain's output
// and 64-bit states bit for bit, and the detector the same bins.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/kernel/dispatch.hpp"
#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "tests/quelbrand_engine/engine_fixture.hpp"

namespace {

using quelbrand::humChannel;
using quelbrand::settings;

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(HumEngineKernelPaths, EveryPathMatchesTheChainAndTheOtherPaths) {
  struct Case {
    const char* name;
    int type, order, channels;
    bool active, capture;
    float amplitude;
  } cases[] = {
      {"notches only", 0, 2, 2, false, false, 0.5f},
      {"default", 0, 2, 2, true, false, 0.5f},
      {"butterworth 7, mono", 0, 7, 1, true, false, 0.5f},
      {"butterworth guard trips", 0, 6, 2, true, false, 3e4f},
      {"chebyshev I 9", 1, 9, 2, true, false, 0.5f},
      {"chebyshev II 15", 2, 15, 2, true, true, 0.5f},
      {"heaviest", 2, 16, 2, true, true, 0.5f},
      {"heaviest, mono", 2, 16, 1, true, true, 0.5f},
  };
  const int blocks[] = {3, 512, 700, 1, 64, 2049};
  for (const Case& k : cases) {
    settings s = enginetest::defaults();
    s.highpassType = k.type;
    s.highpassOrder = k.order;
    s.highpassActive = k.active;
    s.capture = k.capture;
    std::vector<double> firstBins;
    for (const dsp::kernel::Path path : dsp::kernel::SupportedPaths()) {
      SCOPED_TRACE(testing::Message() << k.name << ", " << dsp::kernel::Name(path));
      auto e = enginetest::makeEngine(48000, s);
      ASSERT_TRUE(e->setKernelPath(path));
      std::array<humChannel, 2> reference = {e->channel(0), e->channel(1)};
      uint64_t state = 99;
      int mismatches = 0;
      for (int block : blocks) {
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c) {
          out[c].assign(static_cast<size_t>(block), 0);
          for (int i = 0; i < block; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            in[c].push_back(k.amplitude * (static_cast<float>(state >> 40) / (1 << 23) - 1.0f));
          }
        }
        const float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        e->process(ins, outs, k.channels, block, nullptr);
        for (int c = 0; c < k.channels; ++c) {
          for (size_t i = 0; i < static_cast<size_t>(block); ++i) {
            const float want = reference[static_cast<size_t>(c)].process(s, in[c][i]);
            if (std::memcmp(&want, &out[c][i], sizeof want) != 0 && ++mismatches < 4) {
              ADD_FAILURE() << "channel " << c << " sample " << i << " of a block of " << block;
            }
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
      for (int c = 0; c < k.channels; ++c) {
        EXPECT_TRUE(
            sameBits(enginetest::statesOf(e->channel(c)), enginetest::statesOf(reference[static_cast<size_t>(c)])))
            << "states of channel " << c;
      }
      if (k.capture) {
        std::vector<double> bins;
        for (int b = 0; b < e->detector().Len(); ++b) bins.push_back(e->detector().Bin(b).DB());
        if (firstBins.empty()) {
          firstBins = bins;
        } else {
          EXPECT_TRUE(sameBits(bins, firstBins)) << "detector bins";
        }
      }
    }
  }
}

TEST(HumEngineKernelPaths, APathTheProcessorLacksIsRefused) {
  auto e = enginetest::makeEngine(48000, enginetest::defaults());
  const dsp::kernel::Path before = e->kernelPath();
  for (dsp::kernel::Path p : {dsp::kernel::Path::Avx2, dsp::kernel::Path::Avx512}) {
    if (dsp::kernel::Supported(p)) continue;
    EXPECT_FALSE(e->setKernelPath(p));
    EXPECT_EQ(e->kernelPath(), before);
  }
  EXPECT_TRUE(e->setKernelPath(dsp::kernel::Path::Generic));
  EXPECT_FALSE(e->wideKernel());
}

}  // namespace
