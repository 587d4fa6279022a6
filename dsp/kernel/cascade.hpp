// A cascade of biquad stages run on two chains side by side (the two channels of one
// effect, or any two chains of the same shape), block by block, bit-identical to running
// every sample through every stage in order with biquad::Section's recursion.
//
// The seam for an engine: fill a StereoCascade with the stages in the order a sample
// passes them (coefficients and state words of both chains, plus what happens to a stage's
// output), widen the input into interleaved doubles (gain applied), call
// RunStereoCascade, narrow the output, and copy the state words back into the engine's
// own sections. The cascade is plain data on the caller's stack; nothing allocates.
//
// How it runs: the stages are cut into passes of a few stages each; within a pass every
// stage works on a different sample at the same time (stage j on sample i - j), the stages
// sit side by side in the register lanes, and each stage still sees its samples in order
// with exactly the scalar operations. No fused multiply-add anywhere.
#pragma once

#include "dsp/filter/biquad/biquad.hpp"
#include "dsp/kernel/dispatch.hpp"

namespace dsp::kernel {

// Plain data without initialisers, so that a cascade on the stack costs nothing until its
// stages are written: set every field of stages 0 .. count - 1.
struct StereoStage {
  biquad::Coefficients c[2];  // chain 0, chain 1
  double d0[2];
  double d1[2];
  bool firstOrder;   // the first-order recursion: the second state word stays
  bool guardOutput;  // the Butterworth output guard: |y| < 1e-30 gives 0, |y| > 10000 or NaN
                     // gives 0 and is reported (the caller then resets and redoes the run)
  bool roundOutput;  // the output (after any guard) is rounded to single precision
};

struct StereoCascade {
  static constexpr int kMaxStages = 48;
  StereoStage stages[kMaxStages];
  int count;
};

// Goertzel bins (see goertzel.hpp) advanced over x[0 .. n) by the same call that runs a
// cascade: the detector's additions then fill the gaps the cascade's multiplies leave
// and its chain of dependent steps overlaps the filter work. Exactly RunGoertzel's steps.
struct GoertzelAlongside {
  const double* coef;
  double* s0;
  double* s1;
  int bins;
  const double* x;
};

// Doubles past the end of the frame buffer the kernels may read (and ignore).
inline constexpr int kFramePadding = 8;

// Audio thread; no allocation. Runs n frames of `frames` (2n interleaved doubles: chain 0,
// chain 1; kFramePadding more readable) through `cascade` in place and leaves the state
// words in it. Returns bit c set when a guarded stage of chain c blew up somewhere; the
// frames and states are then unspecified for that chain.
// With `detector` not null its bins advance over detector->x[0 .. n) as well.
unsigned RunStereoCascade(Path path, StereoCascade& cascade, double* frames, int n,
                          const GoertzelAlongside* detector = nullptr) noexcept;

// Audio thread; no allocation. frames[2i + c] = in_c[i] * gain[c] for i < n, exactly as
// the scalar widening and multiply; a null in1 gives chain 1 zeros (times its gain).
void WidenStereo(Path path, const float* in0, const float* in1, const double gain[2],
                 double* frames, int n) noexcept;
// Audio thread; no allocation. out_c[i] = frames[2i + c] rounded to single precision; a
// null out1 drops chain 1.
void NarrowStereo(Path path, const double* frames, float* out0, float* out1, int n) noexcept;

}  // namespace dsp::kernel
