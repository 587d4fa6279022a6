// The kernels' bodies, written once for any register width. Each kernels_<isa>.cpp defines
// QB_KERNEL_WIDTH (doubles per register), QB_KERNEL_SUFFIX and, for an instruction set
// the compiler may not target, QB_KERNEL_TARGETED (0: another architecture, where
// Supported() is false and the entry points forward to the generic kernels), then includes
// this file once. Everything but the entry points has internal linkage and nothing here
// calls into the standard library, so the copies built for different instruction sets
// never meet at link time.
//
// Only the plain vector operators are used (no intrinsics): with -ffp-contract=off each
// multiply and add rounds on its own, exactly as the scalar code does.

#include "dsp/kernel/kernels.hpp"

#define QB_KERNEL_CAT2(a, b) a##_##b
#define QB_KERNEL_CAT(a, b) QB_KERNEL_CAT2(a, b)
#define QB_KERNEL_DECLARE(suffix) QB_KERNEL_ENTRIES(suffix)
#define QB_KERNEL_FORWARD(suffix) QB_KERNEL_FORWARD_TO_GENERIC(suffix)

#if defined(QB_KERNEL_TARGETED) && !QB_KERNEL_TARGETED

namespace dsp::kernel::isa {
QB_KERNEL_FORWARD(QB_KERNEL_SUFFIX)
}  // namespace dsp::kernel::isa

#else

#include <immintrin.h>

#include <cstring>

namespace dsp::kernel::isa {

QB_KERNEL_DECLARE(QB_KERNEL_SUFFIX)

namespace {

constexpr int W = QB_KERNEL_WIDTH;  // doubles per register
constexpr int K = W / 2;            // stereo stages per register
// Most stages per pass, and most detector registers per group, for the registers each
// width has (16 at 128 and 256 bits, 32 at 512).
constexpr int kMaxPass = W == 2 ? 6 : W == 4 ? 10 : 16;
constexpr int kMaxRegs = (kMaxPass + K - 1) / K;
constexpr int kMaxBinRegs = W == 2 ? 11 : W == 4 ? 6 : 4;

using vd = double __attribute__((vector_size(W * 8)));
using vl = long long __attribute__((vector_size(W * 8)));

template <int... I>
struct seq {};
template <int N, int... I>
struct makeSeq : makeSeq<N - 1, N - 1, I...> {};
template <int... I>
struct makeSeq<0, I...> {
  using type = seq<I...>;
};
template <int I>
struct ic {
  static constexpr int value = I;
  constexpr operator int() const { return I; }
};

// f(ic<0>), f(ic<1>), ... f(ic<N-1>), expanded in place so every index is a constant and
// the register arrays indexed by it stay in registers.
template <typename F, int... I>
inline __attribute__((always_inline)) void unrollSeq(F& f, seq<I...>) {
  (f(ic<I>{}), ...);
}
template <int N, typename F>
inline __attribute__((always_inline)) void unrolled(F&& f) {
  unrollSeq(f, typename makeSeq<N>::type{});
}

inline vd splat(double v) {
  vd r;
  for (int i = 0; i < W; ++i) r[i] = v;
  return r;
}
inline vl splatL(long long v) {
  vl r;
  for (int i = 0; i < W; ++i) r[i] = v;
  return r;
}

inline vd asD(vl v) { return reinterpret_cast<vd>(v); }
inline vl asL(vd v) { return reinterpret_cast<vl>(v); }

// Two lanes: one stage of both chains.
using v2 = double __attribute__((vector_size(16)));
using v2l = long long __attribute__((vector_size(16)));

inline v2 roundSingle2(v2 y) { return reinterpret_cast<v2>(_mm_cvtps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(y)))); }

// What differs with the register width, in one place:
//   roundSingle   through single precision and back, one conversion each way (the generic
//                 vector conversion would split the widening into halves through memory);
//   feed          register 0's input: the new frame in row 0, row k gets the last
//                 register's row k - 1;
//   widenFront    a two-lane value in lanes 0 and 1 of a full register (the other lanes
//                 are not read);
//   widenFrames   W samples of each chain (the second may be null: zeros) from single
//                 precision to W frames, interleaved: frames i .. i + W/2 - 1 in lo, the next
//                 W/2 in hi; narrowFrames back (a null second chain is dropped).
// The 512-bit layout is also built without AVX-512 (a test checks its logic on any
// processor); AVX-512 itself uses the zero-masked conversions, as GCC 12's plain ones warn
// about their own undefined operand.
#if QB_KERNEL_WIDTH == 2
inline vd roundSingle(vd y) { return roundSingle2(y); }
inline vd feed(vd in, vd /*last*/) { return in; }
inline vd widenFront(v2 x) { return x; }
inline vd widen(const float* p) {
  return reinterpret_cast<vd>(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))));
}
inline void narrow(vd v, float* p) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v))));
}
inline void interleave(vd a, vd b, vd& lo, vd& hi) {
  lo = __builtin_shufflevector(a, b, 0, 2);
  hi = __builtin_shufflevector(a, b, 1, 3);
}
inline void deinterleave(vd lo, vd hi, vd& a, vd& b) {
  a = __builtin_shufflevector(lo, hi, 0, 2);
  b = __builtin_shufflevector(lo, hi, 1, 3);
}
#elif QB_KERNEL_WIDTH == 4
inline vd roundSingle(vd y) {
  return reinterpret_cast<vd>(_mm256_cvtps_pd(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(y))));
}
inline vd feed(vd in, vd last) { return __builtin_shufflevector(in, last, 0, 1, 4, 5); }
inline vd widenFront(v2 x) { return reinterpret_cast<vd>(_mm256_castpd128_pd256(reinterpret_cast<__m128d>(x))); }
// The chains are interleaved as floats, where the shuffles stay within 128-bit lanes; the
// conversions then cross lanes on their own (as doubles the interleave takes four lane-crossing
// permutes each way). Conversions are elementwise, so the order does not change a bit.
inline void widenFrames(const float* a, const float* b, vd& lo, vd& hi) {
  const __m128 x = _mm_loadu_ps(a);
  const __m128 y = b != nullptr ? _mm_loadu_ps(b) : _mm_setzero_ps();
  lo = reinterpret_cast<vd>(_mm256_cvtps_pd(_mm_unpacklo_ps(x, y)));
  hi = reinterpret_cast<vd>(_mm256_cvtps_pd(_mm_unpackhi_ps(x, y)));
}
inline void narrowFrames(vd lo, vd hi, float* a, float* b) {
  const __m128 l = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(lo));
  const __m128 h = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(hi));
  _mm_storeu_ps(a, _mm_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0)));
  if (b != nullptr) _mm_storeu_ps(b, _mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1)));
}
#elif QB_KERNEL_WIDTH == 8
inline vd feed(vd in, vd last) { return __builtin_shufflevector(in, last, 0, 1, 8, 9, 10, 11, 12, 13); }
inline void interleave(vd a, vd b, vd& lo, vd& hi) {
  lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
  hi = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}
inline void deinterleave(vd lo, vd hi, vd& a, vd& b) {
  a = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
  b = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
}
#if defined(__AVX512F__)
inline vd roundSingle(vd y) {
  return reinterpret_cast<vd>(_mm512_maskz_cvtps_pd(0xff, _mm512_maskz_cvtpd_ps(0xff, reinterpret_cast<__m512d>(y))));
}
inline vd widenFront(v2 x) { return reinterpret_cast<vd>(_mm512_castpd128_pd512(reinterpret_cast<__m128d>(x))); }
inline vd widen(const float* p) { return reinterpret_cast<vd>(_mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(p))); }
inline void narrow(vd v, float* p) { _mm256_storeu_ps(p, _mm512_maskz_cvtpd_ps(0xff, reinterpret_cast<__m512d>(v))); }
#else
using vf = float __attribute__((vector_size(W * 4)));
inline vd roundSingle(vd y) { return __builtin_convertvector(__builtin_convertvector(y, vf), vd); }
inline vd widenFront(v2 x) {
  vd r = {};
  r[0] = x[0];
  r[1] = x[1];
  return r;
}
inline vd widen(const float* p) {
  vf f;
  std::memcpy(&f, p, sizeof f);
  return __builtin_convertvector(f, vd);
}
inline void narrow(vd v, float* p) {
  const vf f = __builtin_convertvector(v, vf);
  std::memcpy(p, &f, sizeof f);
}
#endif
#else
#error "QB_KERNEL_WIDTH must be 2, 4 or 8"
#endif
#if QB_KERNEL_WIDTH != 4
inline void widenFrames(const float* a, const float* b, vd& lo, vd& hi) {
  interleave(widen(a), b != nullptr ? widen(b) : vd{}, lo, hi);
}
inline void narrowFrames(vd lo, vd hi, float* a, float* b) {
  vd x, y;
  deinterleave(lo, hi, x, y);
  narrow(x, a);
  if (b != nullptr) narrow(y, b);
}
#endif

// Lanes Lane and Lane + 1 of v (one frame of both chains) to p.
template <int Lane>
inline void storePair(double* p, vd v) {
  const v2 pair = __builtin_shufflevector(v, v, Lane, Lane + 1);
  std::memcpy(p, &pair, sizeof pair);
}

// One pass of up to kMaxPass stages. A first-order or guarded stage 0 (the front) runs in
// a two-lane register of its own, off the path every hand-over takes. The other stages:
// stage j of them lives in register j % R, row j / R (R registers): its input is then
// the same lanes of the register before, and only register 0 needs a shuffle. Lanes past
// the pass's last stage compute on whatever reaches them and are never written back.
// Within a pass every stage rounds its output or none does, and only stage 0 may be
// first-order or guarded (the caller cuts passes so), which keeps the loop free of
// per-register choices.
struct pass {
  vd B0[kMaxRegs], B1[kMaxRegs], B2[kMaxRegs], A1[kMaxRegs], A2[kMaxRegs];
  vd d0[kMaxRegs], d1[kMaxRegs];
  vl roundMask[kMaxRegs];  // lanes whose stage rounds its output (mixed passes)
  v2 fB0, fB1, fB2, fA1, fA2, fd0, fd1;
  v2l fRound;
};

// Fills what runPass reads: the front, and the registers the other stages take (at least
// one), with zeros in the lanes past the last stage.
void pack(pass& p, const StereoStage* st, int G, bool front) {
  p.fB0 = p.fB1 = p.fB2 = p.fA1 = p.fA2 = p.fd0 = p.fd1 = v2{};
  p.fRound = v2l{};
  if (front) {
    for (int c = 0; c < 2; ++c) {
      p.fB0[c] = st[0].c[c].B0;
      p.fB1[c] = st[0].c[c].B1;
      p.fB2[c] = st[0].c[c].B2;
      p.fA1[c] = st[0].c[c].A1;
      p.fA2[c] = st[0].c[c].A2;
      p.fd0[c] = st[0].d0[c];
      p.fd1[c] = st[0].d1[c];
      p.fRound[c] = st[0].roundOutput ? -1 : 0;
    }
    ++st;
    --G;
  }
  const int R = (G + K - 1) / K;
  for (int r = 0; r < (R > 0 ? R : 1); ++r) {
    p.B0[r] = p.B1[r] = p.B2[r] = p.A1[r] = p.A2[r] = p.d0[r] = p.d1[r] = vd{};
    p.roundMask[r] = vl{};
  }
  for (int j = 0; j < G; ++j) {
    const int r = j % R, lane = 2 * (j / R);
    for (int c = 0; c < 2; ++c) {
      const StereoStage& s = st[j];
      p.B0[r][lane + c] = s.c[c].B0;
      p.B1[r][lane + c] = s.c[c].B1;
      p.B2[r][lane + c] = s.c[c].B2;
      p.A1[r][lane + c] = s.c[c].A1;
      p.A2[r][lane + c] = s.c[c].A2;
      p.d0[r][lane + c] = s.d0[c];
      p.d1[r][lane + c] = s.d1[c];
      p.roundMask[r][lane + c] = s.roundOutput ? -1 : 0;
    }
  }
}

void unpack(const pass& p, StereoStage* st, int G, bool front) {
  if (front) {
    for (int c = 0; c < 2; ++c) {
      st[0].d0[c] = p.fd0[c];
      st[0].d1[c] = p.fd1[c];
    }
    ++st;
    --G;
  }
  const int R = (G + K - 1) / K;
  for (int j = 0; j < G; ++j) {
    const int r = j % R, lane = 2 * (j / R);
    for (int c = 0; c < 2; ++c) {
      st[j].d0[c] = p.d0[r][lane + c];
      st[j].d1[c] = p.d1[r][lane + c];
    }
  }
}

// Runs G stages over frames[0 .. n) in place; returns the lanes whose guard tripped.
// Round: no stage rounds its output (kRoundNone), every stage does (kRoundAll), or those
// of roundMask (kRoundSome). Front: whether stage 0 is the front, and whether it is
// first-order and guarded.
//
// The front takes frame i in iteration i and hands its output to the other stages two
// iterations later. Of those, iteration i runs stage j = kR + r on frame
// i - 2 front - r - k(R + 1) (its skew): a stage takes the output the register before made
// one iteration earlier, and register 0 takes the last register's output from two
// iterations back. That keeps the chain of hand-overs around the registers (multiply, add,
// rounding, R + 1 iterations for R hand-overs) from setting the pace: each stage's own
// recursion does. The front's hand-over (multiply, add, guard, rounding, shuffle) is
// longer than one iteration would be, hence its two. Iterations alternate between two
// copies of the last register's and of the front's output.
// kRoundLast: only the pass's last stage rounds (a high-pass handing over to the notches).
enum { kRoundNone, kRoundAll, kRoundSome, kRoundLast };
enum { kFront = 1, kFrontFirstOrder = 2, kFrontGuard = 4 };

// Iterations from a frame's entry into a pass of G stages to its exit (F: 1 with a front).
constexpr int lagOf(int G, int F) {
  const int Gr = G - F;
  if (Gr <= 0) return 0;
  const int R = (Gr + K - 1) / K;
  return 2 * F + (Gr - 1) % R + ((Gr - 1) / R) * (R + 1);
}
// The fewest frames a pass runs on: head and tail (below) must not meet.
constexpr int longestLag() {
  int most = 0;
  for (int G = 1; G <= kMaxPass; ++G)
    for (int F = 0; F < 2; ++F) most = lagOf(G, F) > most ? lagOf(G, F) : most;
  return most;
}
constexpr int kFewestPassFrames = longestLag();

// Where an iteration lies. In the body every stage has a frame. In the head (the first
// `lag` iterations, at = i) the stages whose skew is past `at` have none yet; in the tail
// (the last `lag`, at = i - n) those whose skew is `at` or less have none left. With
// n >= lag the two never meet.
enum { kBody, kHead, kTail };

// The lanes of register r (of R, Gr stages behind a front if F) whose stage has a frame in
// the head or tail iteration `at`: all ones or zeros per lane. Rows of register r hold
// skews 2F + r, then R + 1 more for each row.
struct laneMasks {
  long long lane[kMaxRegs][W];
};
constexpr laneMasks liveLanes(int F, int R, int Gr, int kind, int at) {
  laneMasks m{};
  for (int r = 0; r < R; ++r) {
    for (int row = 0; row < K && row * R + r < Gr; ++row) {
      const int skew = 2 * F + r + row * (R + 1);
      const bool has = kind == kHead ? skew <= at : skew > at;
      m.lane[r][2 * row] = m.lane[r][2 * row + 1] = has ? -1 : 0;
    }
  }
  return m;
}
// Per head or tail iteration (one spare entry so that a pass without either has a table).
template <int F, int R, int Gr, int Kind, int... At>
constexpr laneMasks edgeTable[] = {liveLanes(F, R, Gr, Kind, At)..., laneMasks{}};
template <int F, int R, int Gr, int Kind, int... At>
constexpr const laneMasks* edgeTableOf(seq<At...>) {
  return edgeTable<F, R, Gr, Kind, At...>;
}

// Goertzel bins carried along by a pass (see GoertzelAlongside), packed W to a register.
struct side {
  vd c[kMaxBinRegs], a[kMaxBinRegs], b[kMaxBinRegs];
  const double* x;
};

// Needs n >= lagOf(G, Front & kFront), which RunStereoCascade sees to.
template <int G, int Round, int Front, bool Side = false>
vl runPass(pass& p, double* frames, int n, side* bins = nullptr) {
  constexpr int F = (Front & kFront) != 0 ? 1 : 0;
  constexpr int Gr = G - F;  // stages in the full registers
  constexpr int R = Gr > 0 ? (Gr + K - 1) / K : 1;
  constexpr int lastReg = Gr > 0 ? (Gr - 1) % R : 0;
  constexpr int lastLane = Gr > 0 ? 2 * ((Gr - 1) / R) : 0;
  constexpr int lag = lagOf(G, F);
  static_assert(lag <= kFewestPassFrames);
  vd d0[R], d1[R], out[R], wrap[2];
  for (int r = 0; r < R; ++r) {
    d0[r] = p.d0[r];
    d1[r] = p.d1[r];
    out[r] = vd{};
  }
  wrap[0] = wrap[1] = vd{};
  v2 fd0 = p.fd0, fd1 = p.fd1, fOut[2] = {};
  v2l fineSoFar = {-1, -1};  // the front's chains whose guard has not tripped
  vd ga[kMaxBinRegs], gb[kMaxBinRegs];
  if constexpr (Side) {
    for (int v = 0; v < kMaxBinRegs; ++v) {
      ga[v] = bins->a[v];
      gb[v] = bins->b[v];
    }
  }

  constexpr const laneMasks* headLanes = edgeTableOf<F, R, Gr, kHead>(typename makeSeq<lag>::type{});
  constexpr const laneMasks* tailLanes = edgeTableOf<F, R, Gr, kTail>(typename makeSeq<lag>::type{});

  // Iteration i; `set` picks the copy of the hand-overs, `where` the phase, `at` the
  // head's or tail's iteration (an int, or an ic where the edges are unrolled and which
  // lanes run is then a constant). Stages without a frame keep their states; a register
  // with none does no work (a branch the same on every call, so it is predicted).
  auto step = [&](int i, auto set, auto where, auto at) __attribute__((always_inline)) {
    constexpr int S = decltype(set)::value;
    constexpr int kind = decltype(where)::value;
    constexpr bool frontRuns = kind != kTail;  // frames 0 .. n - 1 enter in head and body
    if constexpr (Gr > 0) {
      vd in;
      if constexpr (F != 0) {
        in = widenFront(fOut[S]);
      } else if constexpr (kind == kTail) {
        in = vd{};  // register 0's first row has no frame left
      } else {
        std::memcpy(&in, frames + 2 * i, sizeof in);
      }
      const vd first = feed(in, wrap[S]);
      unrolled<R>([&](auto q) __attribute__((always_inline)) {
        constexpr int r = R - 1 - decltype(q)::value;
        constexpr int firstSkew = 2 * F + r;
        constexpr int lastSkew = firstSkew + (Gr - r + R - 1) / R * (R + 1) - (R + 1);
        if (kind == kBody || (kind == kHead && at >= firstSkew) || (kind == kTail && at < lastSkew)) {
          vd x;
          if constexpr (r == 0) {
            x = first;
          } else {
            x = out[r - 1];
          }
          vd y = p.B0[r] * x + d0[r];
          const vd n0 = p.B1[r] * x - p.A1[r] * y + d1[r];
          const vd n1 = p.B2[r] * x - p.A2[r] * y;
          if constexpr (kind == kBody) {
            d0[r] = n0;
            d1[r] = n1;
          } else {
            vl live;
            std::memcpy(&live, (kind == kHead ? headLanes : tailLanes)[at].lane[r], sizeof live);
            d0[r] = live ? n0 : d0[r];
            d1[r] = live ? n1 : d1[r];
          }
          if constexpr (Round == kRoundAll) {
            y = roundSingle(y);
          } else if constexpr (Round == kRoundSome || (Round == kRoundLast && r == lastReg)) {
            y = p.roundMask[r] ? roundSingle(y) : y;
          }
          out[r] = y;
        }
      });
      wrap[S] = out[R - 1];
    }
    if constexpr (F != 0 && frontRuns) {
      v2 x;
      std::memcpy(&x, frames + 2 * i, sizeof x);
      v2 y = p.fB0 * x + fd0;
      const v2 n0 = p.fB1 * x - p.fA1 * y + fd1;
      if constexpr ((Front & kFrontFirstOrder) == 0) fd1 = p.fB2 * x - p.fA2 * y;
      fd0 = n0;
      if constexpr ((Front & kFrontGuard) != 0) {
        const v2 m = reinterpret_cast<v2>(reinterpret_cast<v2l>(y) & 0x7fffffffffffffffLL);
        const v2l fine = m <= 10000.0;
        fineSoFar &= fine;
        y = reinterpret_cast<v2>(reinterpret_cast<v2l>(y) & ((m >= 1e-30) & fine));
      }
      if constexpr (Round == kRoundAll || (Round == kRoundLast && Gr == 0)) {
        y = roundSingle2(y);
      } else if constexpr (Round == kRoundSome) {
        y = p.fRound ? roundSingle2(y) : y;
      }
      if constexpr (Gr == 0) {
        std::memcpy(frames + 2 * i, &y, sizeof y);
      } else {
        fOut[S] = y;
      }
    }
    if constexpr (Side && frontRuns) {
      const vd v = splat(bins->x[i]);
      unrolled<kMaxBinRegs>([&](auto q) __attribute__((always_inline)) {
        constexpr int g = decltype(q)::value;
        const vd sv = bins->c[g] * ga[g] + v - gb[g];
        gb[g] = ga[g];
        ga[g] = sv;
      });
    }
    // The head's frames have not come out yet.
    if constexpr (Gr > 0 && kind != kHead) storePair<lastLane>(frames + 2 * (i - lag), out[lastReg]);
  };
  // Iterations from + at for at in [0, lag); the copy of each is at & 1. Up to 256 bits
  // unrolled; at 512 bits, with passes of up to 16 stages, in a loop of pairs, which keeps
  // the code (and its compile) small.
  auto edge = [&](int from, auto where) __attribute__((always_inline)) {
    if constexpr (W <= 4 && !Side) {
      unrolled<lag>([&](auto q) __attribute__((always_inline)) {
        constexpr int at = decltype(q)::value, copy = at & 1;
        step(from + at, ic<copy>{}, where, ic<at>{});
      });
    } else {
      int at = 0;
      for (; at + 1 < lag; at += 2) {
        step(from + at, ic<0>{}, where, at);
        step(from + at + 1, ic<1>{}, where, at + 1);
      }
      if constexpr ((lag & 1) != 0) step(from + at, ic<0>{}, where, at);
    }
  };

  edge(0, ic<kHead>{});
  int i = lag;
  if constexpr ((lag & 1) != 0) {
    if (i < n) step(i++, ic<1>{}, ic<kBody>{}, 0);
  }
  for (; i + 1 < n; i += 2) {
    step(i, ic<0>{}, ic<kBody>{}, 0);
    step(i + 1, ic<1>{}, ic<kBody>{}, 0);
  }
  if (i < n) step(i, ic<0>{}, ic<kBody>{}, 0);
  // The tail's copies go by its own iteration count: relabel them when it starts on an
  // odd iteration.
  if ((n & 1) != 0) {
    const vd w = wrap[0];
    wrap[0] = wrap[1];
    wrap[1] = w;
    const v2 f = fOut[0];
    fOut[0] = fOut[1];
    fOut[1] = f;
  }
  edge(n, ic<kTail>{});
  for (int r = 0; r < R; ++r) {
    p.d0[r] = d0[r];
    p.d1[r] = d1[r];
  }
  p.fd0 = fd0;
  p.fd1 = fd1;
  if constexpr (Side) {
    for (int v = 0; v < kMaxBinRegs; ++v) {
      bins->a[v] = ga[v];
      bins->b[v] = gb[v];
    }
  }
  vl blown = {};
  blown[0] = ~fineSoFar[0];
  blown[1] = ~fineSoFar[1];
  return blown;
}

using passFn = vl (*)(pass&, double*, int, side*);

// Front: 0 for a pass without a front, else the front's kind.
constexpr int frontOf(int special) {
  return special == 0 ? 0
                      : kFront | ((special & 1) != 0 ? kFrontFirstOrder : 0) | ((special & 2) != 0 ? kFrontGuard : 0);
}

// fns[G - 1][Round][special]: special bit 0 for a first-order stage 0, bit 1 for a guarded one.
template <int G, int Round, bool Side>
struct fronts {
  static constexpr passFn fns[4] = {&runPass<G, Round, frontOf(0), Side>, &runPass<G, Round, frontOf(1), Side>,
                                    &runPass<G, Round, frontOf(2), Side>, &runPass<G, Round, frontOf(3), Side>};
};
template <int... I>
struct passTable {
  static constexpr const passFn (*fns[sizeof...(I)][4])[4] = {
      {&fronts<I + 1, kRoundNone, false>::fns, &fronts<I + 1, kRoundAll, false>::fns,
       &fronts<I + 1, kRoundSome, false>::fns, &fronts<I + 1, kRoundLast, false>::fns}...};
};
template <int... I>
constexpr passTable<I...> tableOf(seq<I...>) {
  return {};
}
using passes = decltype(tableOf(typename makeSeq<kMaxPass>::type{}));

// fns[G - 1][special]: rounding passes carrying the detector.
template <int... I>
struct sideTable {
  static constexpr const passFn (*fns[sizeof...(I)])[4] = {&fronts<I + 1, kRoundAll, true>::fns...};
};
template <int... I>
constexpr sideTable<I...> sideTableOf(seq<I...>) {
  return {};
}
using sidePasses = decltype(sideTableOf(typename makeSeq<kMaxPass>::type{}));

template <int NV>
void goertzelGroup(const double* coef, double* s0, double* s1, int bins, const double* x, int n) {
  // Unused lanes run on zeros and are dropped.
  vd c[NV], a[NV], b[NV];
  for (int v = 0; v < NV; ++v) {
    c[v] = a[v] = b[v] = vd{};
    for (int l = 0; l < W && v * W + l < bins; ++l) {
      c[v][l] = coef[v * W + l];
      a[v][l] = s0[v * W + l];
      b[v][l] = s1[v * W + l];
    }
  }
  for (int i = 0; i < n; ++i) {
    const vd in = splat(x[i]);
    unrolled<NV>([&](auto q) __attribute__((always_inline)) {
      constexpr int v = decltype(q)::value;
      const vd s = c[v] * a[v] + in - b[v];
      b[v] = a[v];
      a[v] = s;
    });
  }
  for (int v = 0; v < NV; ++v) {
    for (int l = 0; l < W && v * W + l < bins; ++l) {
      s0[v * W + l] = a[v][l];
      s1[v * W + l] = b[v][l];
    }
  }
}

using goertzelFn = void (*)(const double*, double*, double*, int, const double*, int);
template <int... I>
struct goertzelTable {
  static constexpr goertzelFn fns[sizeof...(I)] = {&goertzelGroup<I + 1>...};
};
template <int... I>
constexpr goertzelTable<I...> goertzelTableOf(seq<I...>) {
  return {};
}
using goertzels = decltype(goertzelTableOf(typename makeSeq<kMaxBinRegs>::type{}));

// A run too short to fill a pass: each stage in turn over every frame, both chains, with
// the scalar recursion and the same guard and rounding. Returns the chains whose guard
// tripped.
unsigned runStages(StereoStage* st, int S, double* frames, int n) {
  unsigned blown = 0;
  for (int s = 0; s < S; ++s) {
    for (int c = 0; c < 2; ++c) {
      const biquad::Coefficients& k = st[s].c[c];
      double d0 = st[s].d0[c], d1 = st[s].d1[c];
      for (int i = 0; i < n; ++i) {
        const double x = frames[2 * i + c];
        double y = k.B0 * x + d0;
        d0 = k.B1 * x - k.A1 * y + d1;
        if (!st[s].firstOrder) d1 = k.B2 * x - k.A2 * y;
        if (st[s].guardOutput) {
          const double m = y < 0 ? -y : y;
          if (!(m <= 10000.0)) blown |= 1u << c;
          if (m < 1e-30 || !(m <= 10000.0)) y = 0;
        }
        if (st[s].roundOutput) y = static_cast<double>(static_cast<float>(y));
        frames[2 * i + c] = y;
      }
      st[s].d0[c] = d0;
      st[s].d1[c] = d1;
    }
  }
  return blown;
}

}  // namespace

unsigned QB_KERNEL_CAT(RunStereoCascade, QB_KERNEL_SUFFIX)(StereoCascade& cascade, double* frames, int n,
                                                           const GoertzelAlongside* detector) noexcept {
  const int S = cascade.count < 0                           ? 0
                : cascade.count > StereoCascade::kMaxStages ? StereoCascade::kMaxStages
                                                            : cascade.count;
  if (n <= 0) return 0;
  // A run shorter than the longest pass's lag goes stage by stage (runStages).
  const bool fills = n >= kFewestPassFrames;
  // The detector rides along with the last pass when that pass rounds every output (the
  // notches) and the bins fit; otherwise it runs on its own. A last stage that rounds after
  // one that does not, itself neither first-order nor guarded, ends a pass that does not
  // round every output (see the cuts below).
  const StereoStage* st = cascade.stages;
  const bool lastPassRounds = S > 0 && st[S - 1].roundOutput &&
                              (S == 1 || st[S - 2].roundOutput || st[S - 1].firstOrder || st[S - 1].guardOutput);
  const bool carry = fills && detector != nullptr && lastPassRounds && detector->bins <= kMaxBinRegs * W;
  if (detector != nullptr && !carry) {
    QB_KERNEL_CAT(RunGoertzel, QB_KERNEL_SUFFIX)(detector->coef, detector->s0, detector->s1, detector->bins,
                                                 detector->x, n);
  }
  if (!fills) return runStages(cascade.stages, S, frames, n);
  side bins;
  if (carry) {
    bins.x = detector->x;
    for (int v = 0; v < kMaxBinRegs; ++v) {
      bins.c[v] = bins.a[v] = bins.b[v] = vd{};
      for (int l = 0; l < W && v * W + l < detector->bins; ++l) {
        bins.c[v][l] = detector->coef[v * W + l];
        bins.a[v][l] = detector->s0[v * W + l];
        bins.b[v][l] = detector->s1[v * W + l];
      }
    }
  }
  // Segments whose stages all round or all do not (a run that does not may end in one
  // that does), with a first-order or guarded stage only at the front, each cut into the
  // fewest passes of nearly equal length within kMaxPass. (A pass that rounds some lanes
  // of every register would pay the rounding on all of them.)
  vl blown = {};
  for (int first = 0; first < S;) {
    int end = first + 1;
    while (end < S && !st[end].firstOrder && !st[end].guardOutput && st[end].roundOutput == st[first].roundOutput) {
      ++end;
    }
    if (!st[first].roundOutput && end < S && st[end].roundOutput && !st[end].firstOrder && !st[end].guardOutput) {
      ++end;
    }
    const int len = end - first;
    const int count = (len + kMaxPass - 1) / kMaxPass;
    for (int g = 0; g < count; ++g) {
      const int G = len / count + (g < len % count ? 1 : 0);
      const int special = (st[first].firstOrder ? 1 : 0) | (st[first].guardOutput ? 2 : 0);
      int rounding = 0;
      for (int j = first; j < first + G; ++j) rounding += st[j].roundOutput ? 1 : 0;
      const int round = rounding == 0                                    ? kRoundNone
                        : rounding == G                                  ? kRoundAll
                        : rounding == 1 && st[first + G - 1].roundOutput ? kRoundLast
                                                                         : kRoundSome;
      pass p;
      pack(p, cascade.stages + first, G, special != 0);
      if (carry && first + G == S && round == kRoundAll) {
        blown |= (*sidePasses::fns[G - 1])[special](p, frames, n, &bins);
      } else {
        blown |= (*passes::fns[G - 1][round])[special](p, frames, n, nullptr);
      }
      unpack(p, cascade.stages + first, G, special != 0);
      first += G;
    }
  }
  if (carry) {
    for (int v = 0; v < kMaxBinRegs; ++v) {
      for (int l = 0; l < W && v * W + l < detector->bins; ++l) {
        detector->s0[v * W + l] = bins.a[v][l];
        detector->s1[v * W + l] = bins.b[v][l];
      }
    }
  }
  unsigned chains = 0;
  for (int l = 0; l < W; ++l)
    if (blown[l] != 0) chains |= 1u << (l % 2);
  return chains;
}

void QB_KERNEL_CAT(WidenStereo, QB_KERNEL_SUFFIX)(const float* in0, const float* in1, const double* gain,
                                                  double* frames, int n) noexcept {
  vd g;
  for (int l = 0; l < W; ++l) g[l] = gain[l % 2];
  auto widenStep = [&](int i, const float* b) __attribute__((always_inline)) {
    vd lo, hi;
    widenFrames(in0 + i, b, lo, hi);
    lo = lo * g;
    hi = hi * g;
    std::memcpy(frames + 2 * i, &lo, sizeof lo);
    std::memcpy(frames + 2 * i + W, &hi, sizeof hi);
  };
  int i = 0;
  if (in1 != nullptr) {
    for (; i + W <= n; i += W) widenStep(i, in1 + i);
  } else {
    for (; i + W <= n; i += W) widenStep(i, nullptr);
  }
  for (; i < n; ++i) {
    frames[2 * i] = static_cast<double>(in0[i]) * gain[0];
    frames[2 * i + 1] = in1 != nullptr ? static_cast<double>(in1[i]) * gain[1] : 0.0 * gain[1];
  }
}

void QB_KERNEL_CAT(NarrowStereo, QB_KERNEL_SUFFIX)(const double* frames, float* out0, float* out1, int n) noexcept {
  auto narrowStep = [&](int i, float* b) __attribute__((always_inline)) {
    vd lo, hi;
    std::memcpy(&lo, frames + 2 * i, sizeof lo);
    std::memcpy(&hi, frames + 2 * i + W, sizeof hi);
    narrowFrames(lo, hi, out0 + i, b);
  };
  int i = 0;
  if (out1 != nullptr) {
    for (; i + W <= n; i += W) narrowStep(i, out1 + i);
  } else {
    for (; i + W <= n; i += W) narrowStep(i, nullptr);
  }
  for (; i < n; ++i) {
    out0[i] = static_cast<float>(frames[2 * i]);
    if (out1 != nullptr) out1[i] = static_cast<float>(frames[2 * i + 1]);
  }
}

void QB_KERNEL_CAT(RunGoertzel, QB_KERNEL_SUFFIX)(const double* coef, double* s0, double* s1, int bins, const double* x,
                                                  int n) noexcept {
  constexpr int kGroup = kMaxBinRegs * W;
  for (int first = 0; first < bins; first += kGroup) {
    const int count = bins - first < kGroup ? bins - first : kGroup;
    goertzels::fns[(count + W - 1) / W - 1](coef + first, s0 + first, s1 + first, count, x, n);
  }
}

}  // namespace dsp::kernel::isa

#endif

#undef QB_KERNEL_FORWARD
#undef QB_KERNEL_DECLARE
#undef QB_KERNEL_CAT
#undef QB_KERNEL_CAT2
