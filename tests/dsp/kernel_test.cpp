// The block kernels against the scalar recursions they stand for, bit for bit, on every
// instruction-set path this processor runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dsp/filter/biquad/biquad.hpp"
#include "dsp/filter/design/design.hpp"
#include "dsp/filter/design/pass/butterworth.hpp"
#include "dsp/filter/design/pass/chebyshev.hpp"
#include "dsp/kernel/cascade.hpp"
#include "dsp/kernel/dispatch.hpp"
#include "dsp/kernel/goertzel.hpp"
#include "dsp/spectrum/goertzel.hpp"

namespace dsp::kernel::isa {
// kernel_w8_layout.cpp
unsigned RunStereoCascade_w8layout(StereoCascade& cascade, double* frames, int n,
                                   const GoertzelAlongside* detector) noexcept;
// Steps every bin over n samples, updating s0 and s1 in place; each array holds one entry per bin.
void RunGoertzel_w8layout(const double* coef, double* s0, double* s1, int bins, const double* x, int n) noexcept;
// A null in1 means mono input, and a null out1 below drops the second chain. Frames are
// interleaved, two doubles each.
void WidenStereo_w8layout(const float* in0, const float* in1, const double* gain, double* frames, int n) noexcept;
void NarrowStereo_w8layout(const double* frames, float* out0, float* out1, int n) noexcept;
}  // namespace dsp::kernel::isa

namespace {

using dsp::biquad::Coefficients;
using dsp::biquad::Section;
using dsp::kernel::Path;
using dsp::kernel::StereoCascade;
using dsp::kernel::StereoStage;

// One set of kernels: each path this processor runs, and the 512-bit layout built for
// any processor.
struct kernels {
  std::string name;
  // Returns a mask of chains whose guard tripped: 1 for chain 0, 2 for chain 1, 3 for both. The
  // last argument is null when no detector runs along.
  std::function<unsigned(StereoCascade&, double*, int, const dsp::kernel::GoertzelAlongside*)> cascade;
  std::function<void(const double*, double*, double*, int, const double*, int)> goertzel;
  std::function<void(const float*, const float*, const double*, double*, int)> widen;
  std::function<void(const double*, float*, float*, int)> narrow;
};

// Gathers the sets that the tests loop over, so a path added to SupportedPaths is covered with no
// change to the tests themselves.
std::vector<kernels> allKernels() {
  namespace k = dsp::kernel;
  std::vector<kernels> out;
  for (const Path p : k::SupportedPaths()) {
    out.push_back(
        {k::Name(p),
         [p](StereoCascade& c, double* f, int n, const k::GoertzelAlongside* d) {
           // The path is captured by value because the stored function outlives the loop variable.
           return k::RunStereoCascade(p, c, f, n, d);
         },
         [p](const double* c, double* a, double* b, int bins, const double* x, int n) {
           k::RunGoertzel(p, c, a, b, bins, x, n);
         },
         [p](const float* a, const float* b, const double* g, double* f, int n) { k::WidenStereo(p, a, b, g, f, n); },
         [p](const double* f, float* a, float* b, int n) { k::NarrowStereo(p, f, a, b, n); }});
  }
  out.push_back({"512-bit layout", k::isa::RunStereoCascade_w8layout, k::isa::RunGoertzel_w8layout,
                 k::isa::WidenStereo_w8layout, k::isa::NarrowStereo_w8layout});
  return out;
}

// Comparing bytes tells -0.0 from 0.0, which == would call equal, and accepts NaNs with identical
// bits, which == would reject.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Repeatable pseudo-random values: the same seed gives every kernel set the same input.
struct noise {
  uint64_t state;
  double next(double amplitude) {
    // Unsigned arithmetic wraps modulo 2^64, which the generator relies on.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps 53 bits, so the quotient lies in [0, 2) and the result in [-amplitude,
    // amplitude). A shifted state of 2^52, for example, gives exactly 0.
    return amplitude * (static_cast<double>(state >> 11) / static_cast<double>(1ULL << 52) - 1.0);
  }
};

// What every stage of a cascade means, one sample at a time.
struct scalarChain {
  struct stage {
    Section s;
    bool firstOrder, guard, round;
  };
  std::vector<stage> stages;
  // Stays set once any guard has tripped; nothing here clears it.
  bool blown = false;

  // The order within a stage is filter, guard, round, and the next stage receives the result.
  // Changing that order changes the bits the kernels are held to.
  double run(double x) {
    for (stage& st : stages) {
      double y;
      if (st.firstOrder) {
        y = dsp::design::pass::ButterworthCut::firstOrder(st.s, x);
      } else {
        y = st.s.ProcessSample(x);
      }
      if (st.guard) {
        const double m = std::fabs(y);
        // Written as a negated comparison so that NaN trips it as well. Exactly 10000 still
        // passes.
        if (!(m <= 10000)) blown = true;
        // Tiny and out-of-range outputs both become +0.0. An output of 1e-31 is silently zeroed,
        // -0.0 loses its sign, and 10001 is zeroed with blown set.
        y = m < 1e-30 || !(m <= 10000) ? 0 : y;
      }
      // The trip through float drops the extra precision before the next stage sees the value, so
      // rounding in the middle of a chain affects everything after it.
      if (st.round) y = static_cast<double>(static_cast<float>(y));
      x = y;
    }
    return x;
  }
};

// One cascade layout: the three predicates choose each stage's flags from its index and the stage
// count.
struct shape {
  const char* name;
  int stages;
  // Flags of stage j of `stages`.
  bool (*firstOrder)(int j, int stages);
  bool (*guard)(int j, int stages);
  bool (*round)(int j, int stages);
  // Scales the input noise. A value above 1e4 also marks a case in which a guard is required to
  // trip.
  double amplitude;
};

bool never(int, int) { return false; }
bool always(int, int) { return true; }
bool atFront(int j, int) { return j == 0; }
bool fromSecond(int j, int) { return j >= 1; }
bool odd(int j, int) { return j % 2 != 0; }
bool atSeven(int j, int) { return j == 7; }
bool fromSeven(int j, int) { return j >= 7; }

// Stable sections of many kinds: Butterworth and Chebyshev high-passes, notches, and
// first-order sets for the first-order stages.
Coefficients sectionFor(int j, bool firstOrder) {
  // The cutoff moves with j, so neighbouring stages differ and a kernel that mixed up stages would
  // show it.
  if (firstOrder) return dsp::design::pass::butterworthFirstOrderHP(40 + 7 * j, 44100);
  switch (j % 4) {
    case 0:
      return dsp::design::pass::Butterworth(4, true, 60 + 11 * j, 48000).pairs[0];
    case 1:
      // Here j % 4 is 1, so j % 8 selects pair 1 or 5.
      return dsp::design::pass::ChebyshevHighpass(dsp::design::pass::ChebyshevKind::II, 16, 80, 48000, 60)
          .pairs[static_cast<size_t>(j % 8)];
    case 2:
      // With j % 8 equal to 2 or 6, the first argument comes to 150 or 350.
      return dsp::design::Peak(50 * (1 + j % 8), -30, 8, 44100).coefficients;
    default:
      // In this branch j % 4 is 3, so the same pair is taken each time.
      return dsp::design::pass::ChebyshevHighpass(dsp::design::pass::ChebyshevKind::I, 9, 120, 44100, 0.2)
          .pairs[static_cast<size_t>(j % 4)];
  }
}

TEST(StereoCascadeKernel, MatchesTheScalarStagesOnEveryPath) {
  const shape shapes[] = {
      {"one rounding stage", 1, never, never, always, 0.5},
      {"two plain stages", 2, never, never, never, 0.5},
      {"guarded first-order front", 9, atFront, atFront, always, 0.5},
      {"guard trips", 9, never, atFront, always, 3e4},
      {"first-order front, rounding behind", 17, atFront, never, fromSecond, 0.5},
      {"alternating rounding", 11, never, never, odd, 0.5},
      {"high-pass then notches", 16, never, never, fromSeven, 0.5},
      {"guard inside", 16, atSeven, atSeven, fromSeven, 2e4},
      {"longest", StereoCascade::kMaxStages, never, never, odd, 0.5},
  };
  // Around the shortest run each width's passes take (6, 11 and 19 frames), where shorter
  // runs go stage by stage and the passes' heads and tails meet.
  const int lengths[] = {1, 3, 5, 6, 8, 10, 11, 12, 18, 19, 20, 31, 200, 512};
  for (const kernels& kern : allKernels()) {
    for (const shape& sh : shapes) {
      SCOPED_TRACE(testing::Message() << kern.name << ", " << sh.name);
      // The cascade and its scalar reference live through all lengths of a shape. Each run starts
      // from the state the previous one left, so a wrong final state would also spoil later runs.
      StereoCascade k;
      k.count = sh.stages;
      scalarChain ref[2];
      noise gen{static_cast<uint64_t>(sh.stages)};
      for (int j = 0; j < sh.stages; ++j) {
        StereoStage& st = k.stages[j];
        st.firstOrder = sh.firstOrder(j, sh.stages);
        st.guardOutput = sh.guard(j, sh.stages);
        st.roundOutput = sh.round(j, sh.stages);
        for (int c = 0; c < 2; ++c) {
          // Chain 1 takes its section three places further on, so the chains have different
          // coefficients and exchanging them cannot go unnoticed.
          st.c[c] = sectionFor(j + 3 * c, st.firstOrder);
          st.d0[c] = gen.next(1e-3);
          // Adding -0.0 leaves every value as it is, a zero's sign included, whereas adding +0.0
          // turns -0.0 into +0.0. The state check below compares d1 bitwise, so the sign counts.
          st.d1[c] = st.firstOrder ? -0.0 : gen.next(1e-3);
          // The reference starts from the same coefficients, state and flags as the kernel's
          // stage.
          ref[c].stages.push_back({{st.c[c], st.d0[c], st.d1[c]}, st.firstOrder, st.guardOutput, st.roundOutput});
        }
      }
      for (int n : lengths) {
        // The kernels get kFramePadding doubles of room behind the last frame. Only the first 2 *
        // n values are compared, so the content of the padding is free here.
        std::vector<double> frames(2 * static_cast<size_t>(n) + dsp::kernel::kFramePadding, 7.0);
        std::vector<double> want(2 * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
          for (int c = 0; c < 2; ++c) {
            // Some exact zeros of both signs among the noise.
            const double x = i % 17 == 5 ? (c == 0 ? -0.0 : 0.0) : gen.next(sh.amplitude);
            // Chain c of frame i sits at 2 * i + c, so frame 3 occupies elements 6 and 7.
            frames[2 * static_cast<size_t>(i) + static_cast<size_t>(c)] = x;
            // The expected value is taken before the kernel overwrites frames in place, and the
            // call advances the reference state by one sample.
            want[2 * static_cast<size_t>(i) + static_cast<size_t>(c)] = ref[c].run(x);
          }
        }
        const unsigned blown = kern.cascade(k, frames.data(), n, nullptr);
        // The mask must name the right chain, not merely report that something tripped.
        EXPECT_EQ(blown, (ref[0].blown ? 1u : 0u) | (ref[1].blown ? 2u : 0u)) << "n " << n;
        if (blown != 0) break;  // frames and states are unspecified from here on
        int bad = 0;
        for (size_t i = 0; i < want.size(); ++i) {
          // At most three mismatches are printed per run, since one early error usually spreads
          // through the rest of the block.
          if (!sameBits(frames[i], want[i]) && ++bad < 4) {
            ADD_FAILURE() << "n " << n << " frame " << i / 2 << " chain " << i % 2 << ": " << frames[i]
                          << " != " << want[i];
          }
        }
        for (int j = 0; j < sh.stages; ++j) {
          for (int c = 0; c < 2; ++c) {
            const Section& s = ref[c].stages[static_cast<size_t>(j)].s;
            // Right outputs are not enough: the stored state must match too, because the next
            // block continues from it.
            ASSERT_TRUE(sameBits(k.stages[j].d0[c], s.d0) && sameBits(k.stages[j].d1[c], s.d1))
                << "n " << n << " stage " << j << " chain " << c;
          }
        }
      }
      // Guards against a case that passes without exercising the trip: these shapes have to reach
      // the guard's limit at some length.
      if (sh.amplitude > 1e4) {
        EXPECT_TRUE(ref[0].blown || ref[1].blown) << "the case must trip";
      }
    }
  }
}

// For three stages this is true for 0 and 1 and false for 2, so the last stage leaves its output
// unrounded.
bool butLast(int j, int stages) { return j + 1 < stages; }
bool onlyLast(int j, int stages) { return j + 1 == stages; }

// A detector run along with a cascade steps exactly as on its own and leaves the cascade's
// results alone, whether it rides with the last pass or (too many bins, or a last pass
// that does not round every output) runs beside it.
TEST(StereoCascadeKernel, ADetectorAlongsideStepsAsOnItsOwn) {
  struct Case {
    int stages, bins;
    bool (*round)(int j, int stages);
    int n;
  } cases[] = {{9, 21, always, 300}, {16, 21, always, 300}, {3, 21, butLast, 300}, {4, 21, onlyLast, 300},
               {9, 70, always, 300}, {1, 5, always, 300},   {9, 21, always, 5},    {16, 21, always, 19}};
  for (const kernels& kern : allKernels()) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << kern.name << " stages " << k.stages << " bins " << k.bins << " n " << k.n);
      StereoCascade alone, along;
      alone.count = k.stages;
      for (int j = 0; j < k.stages; ++j) {
        StereoStage& st = alone.stages[j];
        st = {};
        // Both chains share one section here; their inputs still differ because the frames hold
        // independent noise.
        st.c[0] = st.c[1] = sectionFor(j, false);
        st.roundOutput = k.round(j, k.stages);
      }
      // Copied before either run, so both cascades start from identical coefficients and state.
      along = alone;
      const int n = k.n;
      noise gen{5};
      std::vector<double> frames(2 * n + dsp::kernel::kFramePadding, 0), x(n);
      for (int i = 0; i < 2 * n; ++i) frames[static_cast<size_t>(i)] = gen.next(0.5);
      for (double& v : x) v = gen.next(1);
      auto framesAlong = frames;
      std::vector<double> coef, s0, s1;
      for (int b = 0; b < k.bins; ++b) {
        // A bin's coefficient is twice the cosine of its angle per sample, so the bins are spaced
        // 0.002 radians apart.
        coef.push_back(2 * std::cos(0.002 * (b + 1)));
        s0.push_back(gen.next(1));
        s1.push_back(gen.next(1));
      }
      // The separate run works on copies, which keeps s0 and s1 at their starting values for the
      // run alongside.
      auto a0 = s0, a1 = s1;
      kern.goertzel(coef.data(), a0.data(), a1.data(), k.bins, x.data(), n);
      kern.cascade(alone, frames.data(), n, nullptr);
      // The detector holds pointers, so the cascade call updates s0 and s1 themselves. It carries
      // no length: x supplies one sample per frame, n in all.
      const dsp::kernel::GoertzelAlongside detector{coef.data(), s0.data(), s1.data(), k.bins, x.data()};
      kern.cascade(along, framesAlong.data(), n, &detector);
      // The comparison spans the whole buffer, so the padding behind the frames must come out the
      // same in both runs too.
      EXPECT_EQ(std::memcmp(frames.data(), framesAlong.data(), frames.size() * sizeof(double)), 0);
      for (int j = 0; j < k.stages; ++j) {
        EXPECT_TRUE(sameBits(alone.stages[j].d0[0], along.stages[j].d0[0])) << "stage " << j;
      }
      for (size_t b = 0; b < s0.size(); ++b) {
        // The state after riding along must equal that of the separate run bit for bit, in both
        // words of every bin.
        ASSERT_TRUE(sameBits(s0[b], a0[b]) && sameBits(s1[b], a1[b])) << "bin " << b;
      }
    }
  }
}

TEST(StereoCascadeKernel, WidenAndNarrowAreTheScalarConversions) {
  // The list includes subnormal floats, which a conversion that flushes them to zero would get
  // wrong, as well as infinities and both zeros.
  const float specials[] = {0.0f,
                            -0.0f,
                            1e-40f,
                            -3e-39f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::max(),
                            0.1f,
                            -7.5f};
  // The negative gain makes the silent chain of mono input -0.0 rather than 0.0, which the bitwise
  // check can tell apart.
  const double gain[2] = {0.3, -1.7};
  for (const kernels& kern : allKernels()) {
    for (int n : {0, 1, 5, 16, 37}) {
      for (bool mono : {false, true}) {
        SCOPED_TRACE(testing::Message() << kern.name << " n " << n << " mono " << mono);
        std::vector<float> in[2];
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < n; ++i) {
            // Chain 1 starts four entries further on, so the inputs differ. The scaling varies
            // repeated entries and can overflow: at i = 6 chain 0 multiplies the largest float by
            // 1.06 and gets infinity.
            in[c].push_back(specials[(i + 4 * c) % 9] * (1 + 0.01f * static_cast<float>(i)));
          }
        // The eight extra doubles give wide stores room; the marker value 99 shows whether the
        // first of them was touched.
        std::vector<double> frames(2 * static_cast<size_t>(n) + 8, 99.0);
        kern.widen(in[0].data(), mono ? nullptr : in[1].data(), gain, frames.data(), n);
        for (int i = 0; i < n; ++i) {
          const size_t f = 2 * static_cast<size_t>(i);
          EXPECT_TRUE(sameBits(frames[f], static_cast<double>(in[0][f / 2]) * gain[0])) << i;
          // The missing input counts as zero but is still multiplied by its gain, which decides
          // the sign of that zero.
          EXPECT_TRUE(sameBits(frames[f + 1], mono ? 0.0 * gain[1] : static_cast<double>(in[1][f / 2]) * gain[1])) << i;
        }
        // With n = 0 this is the very first element, so an empty call must not write there.
        EXPECT_EQ(frames[2 * static_cast<size_t>(n)], 99.0) << "wrote past the frames";
        // Doubles that round differently to single precision, both signs, and overflow.
        for (size_t i = 0; i < 2 * static_cast<size_t>(n); ++i) {
          const double sign = i % 2 != 0 ? -1 : 1;
          // Magnitudes run from about 1e-20 to 1e29. The small factor adds bits beyond a float's
          // precision, so the narrowing really has to round.
          frames[i] = sign * (1 + static_cast<double>(i) * 0x1p-30) * std::pow(10.0, static_cast<double>(i % 50) - 20);
        }
        std::vector<float> out[2];
        // One spare element per output, holding 5, reveals a store beyond n.
        for (auto& o : out) o.assign(static_cast<size_t>(n) + 1, 5.0f);
        kern.narrow(frames.data(), out[0].data(), mono ? nullptr : out[1].data(), n);
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
          EXPECT_TRUE(sameBits(out[0][i], static_cast<float>(frames[2 * i]))) << i;
          if (!mono) {
            EXPECT_TRUE(sameBits(out[1][i], static_cast<float>(frames[2 * i + 1]))) << i;
          }
        }
        EXPECT_EQ(out[0][static_cast<size_t>(n)], 5.0f) << "wrote past the output";
        if (mono) {
          EXPECT_EQ(out[1][0], 5.0f) << "wrote the dropped chain";
        }
      }
    }
  }
}

TEST(GoertzelKernel, EveryPathStepsLikeTheScalarRecursion) {
  for (const kernels& kern : allKernels()) {
    for (int bins : {1, 3, 21, 40, 70}) {
      SCOPED_TRACE(testing::Message() << kern.name << " bins " << bins);
      std::vector<double> coef, s0, s1;
      noise gen{static_cast<uint64_t>(bins)};
      for (int b = 0; b < bins; ++b) {
        coef.push_back(2 * std::cos(0.001 * (b + 1)));
        s0.push_back(gen.next(1));
        s1.push_back(gen.next(1));
      }
      std::vector<double> x;
      for (int i = 0; i < 300; ++i) x.push_back(gen.next(0.5));
      // The scalar reference needs its own copies, taken before the kernel changes s0 and s1.
      auto a = s0, b = s1;
      for (double v : x) {
        for (size_t j = 0; j < a.size(); ++j) {
          // The grouping is (coef * a + v) - b. Another order could round differently and fail the
          // bitwise check.
          const double s = coef[j] * a[j] + v - b[j];
          // The older state takes a's value before a is overwritten. With coef 2, a 1, b 0 and v
          // 0.5, the step leaves a = 2.5 and b = 1.
          b[j] = a[j];
          a[j] = s;
        }
      }
      // Splitting 300 samples into 1 and 299 checks that a one-sample call works and that state
      // carries into the next call.
      kern.goertzel(coef.data(), s0.data(), s1.data(), bins, x.data(), 1);
      kern.goertzel(coef.data(), s0.data(), s1.data(), bins, x.data() + 1, 299);
      for (size_t j = 0; j < a.size(); ++j) {
        ASSERT_TRUE(sameBits(s0[j], a[j]) && sameBits(s1[j], b[j])) << "bin " << j;
      }
    }
  }
}

TEST(KernelDispatch, NamesAndTheSelectedPath) {
  for (Path p : {Path::Generic, Path::Avx2, Path::Avx512}) {
    // Parsing must undo naming for all three paths, whether or not this processor can run them.
    EXPECT_EQ(dsp::kernel::ParsePath(dsp::kernel::Name(p)), p);
  }
  // Names are matched by case, and an empty name is no path.
  EXPECT_FALSE(dsp::kernel::ParsePath("AVX2").has_value());
  EXPECT_FALSE(dsp::kernel::ParsePath("").has_value());
  EXPECT_TRUE(dsp::kernel::Supported(Path::Generic));
  EXPECT_TRUE(dsp::kernel::Supported(dsp::kernel::Widest()));
  const auto all = dsp::kernel::SupportedPaths();
  ASSERT_FALSE(all.empty());
  // The list runs from the generic path, which has to be present everywhere, to the widest one
  // supported.
  EXPECT_EQ(all.front(), Path::Generic);
  EXPECT_EQ(all.back(), dsp::kernel::Widest());
  // CTest also runs this binary with QB_FORCE_KERNEL set to each path.
  const char* forced = std::getenv("QB_FORCE_KERNEL");
  // getenv returns null for an unset variable, so parsing happens only when there is text.
  const auto named = forced != nullptr ? dsp::kernel::ParsePath(forced) : std::nullopt;
  // A forced path counts only if its name parses and the processor supports it; otherwise the
  // widest path is expected, just as with no variable set.
  if (named && dsp::kernel::Supported(*named)) {
    EXPECT_EQ(dsp::kernel::Selected(), *named);
  } else {
    EXPECT_EQ(dsp::kernel::Selected(), dsp::kernel::Widest());
  }
}

}  // namespace
