// A cascade of biquad stages run on two chains side by side (the two channels of one
// effect, or any two chains of the same shape), block by block, bit-identical to running
// every sample through every stage in order with biquad::Section's recursion.
//
// The seam for an engine (the hum engine uses it; any other engine with biquad cascades
// shares it the same way rather than writing its own kernel):
//   1. fill a StereoCascade with the stages in the order a sample passes them: both
//      chains' coefficients and state words, and what happens to each stage's output
//      (rounded to single precision, Butterworth guard; first-order stages);
//   2. WidenStereo the input into interleaved doubles with the input gain applied;
//   3. RunStereoCascade (optionally stepping Goertzel bins along, GoertzelAlongside);
//   4. NarrowStereo the result, and copy the state words back into the engine's sections.
// Keep the StereoCascade and the frame buffer (kFramePadding longer) in the engine so no
// block pays for setting them up; nothing here allocates, locks or calls the system. The
// Path comes from Selected() (or QB_FORCE_KERNEL); every path gives identical results.
//
// How it runs: the stages are cut into passes of up to 6 (generic), 10 (AVX2) or 16
// (AVX-512) stages, at every change between rounding and not rounding and before every
// first-order or guarded stage. Within a pass each stage works on a different frame at
// the same time, the stages sit side by side in the register lanes, and each stage still
// sees its frames in order with exactly the scalar operations. No fused multiply-add.
// A run too short for the longest pass to fill and drain (6, 11 or 19 frames) goes stage
// by stage instead, with the same operations.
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
void WidenStereo(Path path, const float* in0, const float* in1, const double gain[2], double* frames, int n) noexcept;
// Audio thread; no allocation. out_c[i] = frames[2i + c] rounded to single precision; a
// null out1 drops chain 1.
void NarrowStereo(Path path, const double* frames, float* out0, float* out1, int n) noexcept;

}  // namespace dsp::kernel
