#include "tools/quelbrand-batch/signal.hpp"

#include <cmath>
#include <numbers>
#include <random>

namespace quelbrand_batch {

std::vector<Sine> Hum(double fundamental, const std::vector<double>& amplitudes) {
  std::vector<Sine> out;
  for (size_t h = 0; h < amplitudes.size(); ++h)
    out.push_back({fundamental * static_cast<double>(h + 1), amplitudes[h], 0.7 * static_cast<double>(h)});
  return out;
}

Block Sines(const std::vector<Sine>& sines, double sampleRate, int channels, int64_t frames) {
  Block b;
  b.Resize(channels, frames);
  b.frames = frames;
  auto& first = b.data[0];
  for (int64_t i = 0; i < frames; ++i) {
    double v = 0;
    for (const Sine& s : sines)
      v += s.amplitude * std::sin(2 * std::numbers::pi * s.frequency * i / sampleRate + s.phase);
    first[static_cast<size_t>(i)] = static_cast<float>(v);
  }
  for (int c = 1; c < channels; ++c) b.data[static_cast<size_t>(c)] = first;
  return b;
}

Block DemoRecording(double sampleRate, double seconds) {
  const int64_t frames = static_cast<int64_t>(seconds * sampleRate);
  Block b;
  b.Resize(2, frames);
  b.frames = frames;
  // A phrase in A minor, half a second a note, over a bass note per bar.
  const double melody[] = {440.0,  523.25, 659.26, 587.33, 523.25, 493.88, 440.0, 329.63,
                           349.23, 440.0,  523.25, 493.88, 440.0,  415.30, 440.0, 440.0};
  const double bass[] = {110.0, 87.31, 130.81, 82.41};
  const double note = 0.5;
  const auto hum = Hum(50, {0.035, 0.012, 0.02, 0.006, 0.009, 0.003, 0.004, 0.002});
  std::mt19937 rng(20091);
  std::normal_distribution<double> noise(0, 0.0005);
  const double twoPi = 2 * std::numbers::pi;
  for (int64_t i = 0; i < frames; ++i) {
    const double t = i / sampleRate;
    const auto n = static_cast<size_t>(t / note);
    const double tn = t - n * note;
    const double f = melody[n % std::size(melody)];
    // Plucked: quick attack, exponential decay, harmonics fading faster than the fundamental.
    double lead = 0;
    for (int k = 1; k <= 6; ++k) lead += std::sin(twoPi * f * k * tn) * std::exp(-tn * (3.0 + 2.0 * k)) / k;
    lead *= 0.25 * std::min(1.0, tn / 0.004);
    const double tb = std::fmod(t, 4 * note);
    const double fb = bass[static_cast<size_t>(t / (4 * note)) % std::size(bass)];
    double low = 0;
    for (int k = 1; k <= 4; ++k) low += std::sin(twoPi * fb * k * tb) * std::exp(-tb * (1.0 + k)) / (k * k);
    low *= 0.2 * std::min(1.0, tb / 0.01);
    double h = 0;
    for (const Sine& s : hum) h += s.amplitude * std::sin(twoPi * s.frequency * t + s.phase);
    b.data[0][static_cast<size_t>(i)] = static_cast<float>(0.8 * lead + 0.6 * low + h + noise(rng));
    b.data[1][static_cast<size_t>(i)] = static_cast<float>(0.55 * lead + 0.75 * low + h + noise(rng));
  }
  return b;
}

}  // namespace quelbrand_batch
