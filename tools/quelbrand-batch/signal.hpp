// Generated signals: the demonstration recording (a short melody over mains hum) and
// the sums of sinusoids the checks are made of.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/quelbrand-batch/audio_file.hpp"

namespace quelbrand_batch {

struct Sine {
  double frequency;
  double amplitude;  // peak, full scale = 1
  double phase = 0;  // radians
};

// Mains hum: a fundamental and harmonics 2.. with the given peak amplitudes.
std::vector<Sine> Hum(double fundamental, const std::vector<double>& amplitudes);

// Sum of sinusoids, the same on every channel, `frames` long.
Block Sines(const std::vector<Sine>& sines, double sampleRate, int channels, int64_t frames);

// A few seconds of plucked notes with a bass line, slightly different on the two
// channels, over a 50 Hz hum with seven harmonics and a little noise.
Block DemoRecording(double sampleRate, double seconds);

}  // namespace quelbrand_batch
