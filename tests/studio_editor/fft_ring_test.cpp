// The FFT wrapper's scaling and windows against a direct sum, and the ring's order, wrap,
// overflow and cross-thread hand-over.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include "dsp/spectrum/fft.hpp"
#include "dsp/spectrum/ring.hpp"

namespace {

using dsp::spectrum::RealFFT;
using dsp::spectrum::Ring;
using dsp::spectrum::Window;

// A whole cyclesPerFrame fits that many full cycles into the n samples, so the sine falls exactly
// on the bin of that number and its magnitude there should equal the amplitude.
std::vector<float> tone(int n, double cyclesPerFrame, double amplitude, double phase = 0.3) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i)
    x[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * cyclesPerFrame * i / n + phase));
  return x;
}

TEST(RealFFT, OnBinSineReadsItsAmplitudeInEveryWindow) {
  struct Case {
    Window window;
    int size;
    double bin;
    double amplitude;
  };
  const Case cases[] = {
      {Window::kRectangular, 64, 5, 1.0},         {Window::kHann, 256, 17, 0.5},
      {Window::kBlackmanHarris, 1024, 100, 0.25}, {Window::kHann, 360, 45, 0.125},
      {Window::kBlackmanHarris, 4096, 3, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " bin " << c.bin);
    auto fft = RealFFT::New(c.size, c.window);
    ASSERT_TRUE(fft.has_value());
    std::vector<float> mag(fft->Bins());
    ASSERT_TRUE(fft->Magnitudes(tone(c.size, c.bin, c.amplitude), mag).has_value());
    EXPECT_NEAR(mag[static_cast<int>(c.bin)], c.amplitude, 1e-4);
    // Far from the line only leakage is left; a window applied twice or not at all shows here.
    const double far = mag[(static_cast<int>(c.bin) + c.size / 4) % (c.size / 2)];
    // The bin read here is a quarter of the size above the line, such as 5 + 16 = 21 for size 64.
    // The rectangular limit is absolute, while the tapered windows are held to a thousandth of the
    // amplitude.
    EXPECT_LT(far, c.window == Window::kRectangular ? 1e-4 : 1e-3 * c.amplitude);
  }
}

TEST(RealFFT, MatchesADirectSumOfTheWindowedFrame) {
  const int n = 96;  // 2^5 * 3: a mixed-radix plan
  auto fft = RealFFT::New(n, Window::kHann);
  ASSERT_TRUE(fft.has_value());
  std::vector<float> x(n);
  // 0.37 radians per sample is about 5.65 cycles in 96 samples, so energy spreads between bins;
  // the constant 0.1 gives bin 0 something to measure.
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(0.37 * i) + 0.25 * std::cos(1.9 * i) + 0.1);
  std::vector<float> mag(fft->Bins());
  ASSERT_TRUE(fft->Magnitudes(x, mag).has_value());
  double wsum = 0;
  for (float w : fft->WindowSamples()) wsum += w;
  for (int k = 0; k <= n / 2; ++k) {
    std::complex<double> s;
    // The sum takes its weights from the wrapper itself, so it checks the transform and scaling,
    // not the window's shape.
    for (int i = 0; i < n; ++i)
      s += double{x[i]} * fft->WindowSamples()[i] * std::polar(1.0, -2 * std::numbers::pi * k * i / n);
    // A real sine splits evenly between bin k and its mirror n - k, hence the factor 2. Bins 0 and
    // n / 2 have no mirror, so 0.5 cancels it.
    const double want = std::abs(s) * 2 / wsum * ((k == 0 || k == n / 2) ? 0.5 : 1);
    EXPECT_NEAR(mag[k], want, 1e-5) << "bin " << k;
  }
}

TEST(RealFFT, RefusesBadSizesAndSpans) {
  for (int size : {0, 2, 3, 7, -8, 1 << 25}) EXPECT_FALSE(RealFFT::New(size).has_value()) << size;
  auto fft = RealFFT::New(16);
  ASSERT_TRUE(fft.has_value());
  // A frame of 16 has 16 / 2 + 1 = 9 bins; each short buffer is one element too small.
  std::vector<float> frame(16), mag(9), shortFrame(15), shortMag(8);
  EXPECT_TRUE(fft->Magnitudes(frame, mag).has_value());
  EXPECT_FALSE(fft->Magnitudes(shortFrame, mag).has_value());
  EXPECT_FALSE(fft->Magnitudes(frame, shortMag).has_value());
}

TEST(Ring, KeepsOrderAcrossTheWrapAndDropsWhatDoesNotFit) {
  Ring<int> ring(6);  // rounded up to 8
  ASSERT_EQ(ring.Capacity(), 8u);
  int next = 0, expect = 0;
  std::vector<int> in, out(8);
  // Uneven pushes and pops walk the indices around the end several times.
  for (int round = 0; round < 20; ++round) {
    in.clear();
    // Pushes run 1, 2, 3, 4, 5 and pops ask for 3, 4, 5, 1, 2, so the fill peaks at exactly 8 in
    // round 4 and no push is cut short. Larger pushes would break the assertion below.
    for (int i = 0; i < 1 + round % 5; ++i) in.push_back(next++);
    ASSERT_EQ(ring.Push(in), in.size());
    const size_t got = ring.Pop(std::span(out).first(1 + (round + 2) % 5));
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], expect++);
  }
  // Six items are still queued after the last round; an empty ring pops 0, which ends the loop.
  while (size_t got = ring.Pop(out)) {
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], expect++);
  }
  EXPECT_EQ(expect, next);

  const std::vector<int> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(ring.Push(ten), 8u);
  EXPECT_EQ(ring.Dropped(), 2u);
  EXPECT_EQ(ring.Available(), 8u);
  ring.Discard();
  EXPECT_EQ(ring.Available(), 0u);
  EXPECT_EQ(ring.Pop(out), 0u);
}

TEST(Ring, HandsOverEveryItemInOrderBetweenThreads) {
  Ring<uint32_t> ring(64);
  constexpr uint32_t kCount = 200000;
  std::thread producer([&] {
    uint32_t next = 0;
    uint32_t block[7];
    while (next < kCount) {
      uint32_t n = 0;
      for (; n < 7 && next + n < kCount; ++n) block[n] = next + n;
      // Push may take only part of the block when the ring is full. Advancing by the accepted
      // count makes the next block start at the first refused value, so nothing is skipped or
      // repeated.
      next += static_cast<uint32_t>(ring.Push(std::span<const uint32_t>(block, n)));
    }
  });
  uint32_t expect = 0;
  uint32_t out[13];
  while (expect < kCount) {
    const size_t got = ring.Pop(out);
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], expect++);
  }
  producer.join();
  EXPECT_EQ(ring.Available(), 0u);
}

}  // namespace
