// The test-only effect module: what tests need to know about its classes and parameters.
//
// Class 0 ("Vexkit Test Gain") is a stereo gain with every optional capability of the
// framework: an event input and output bus (notes are echoed an octave up), a latency that
// follows a parameter and is reported through the latency-change notifier, a MIDI
// controller mapping, a host-call observer, factory programs, custom state, termination
// and processing hooks, and an editor without a window (its views never attach). Class 1 ("Vexkit Test Plain") is the
// same gain with none of them. Class 2 ("Vexkit Test Broken") offers a program list with an empty name, so creating it
// fails.
//
// With the Trace parameter on, the observer writes every traced host call to standard
// error as "trace: <method> <i0> <i1> <i2> <f>" and the hooks write "testeffect: <hook> ...",
// which lets host-level tests see what reached the effect.
#pragma once

#include <cstdint>

namespace testeffect {

inline constexpr int32_t kGainClass = 0;
inline constexpr int32_t kPlainClass = 1;
inline constexpr int32_t kBrokenClass = 2;

inline constexpr const char* kGainID = "org.vexkit.test.gain";
inline constexpr const char* kPlainID = "org.vexkit.test.plain";
inline constexpr const char* kBrokenID = "org.vexkit.test.broken";

inline constexpr const char* kVendor = "Vexkit Test Vendor";
inline constexpr const char* kURL = "https://example.invalid/vexkit";
inline constexpr const char* kEmail = "tests@example.invalid";

// Parameter IDs.
inline constexpr uint32_t kGain = 0;       // 0..2, default 1
inline constexpr uint32_t kLatency = 1;    // 0..64 samples in steps of 1, default 0
inline constexpr uint32_t kPanic = 2;      // toggle: ProcessAudio throws while on
inline constexpr uint32_t kTrace = 3;      // toggle: diagnostics on standard error
inline constexpr uint32_t kLongTitle = 4;  // a 200-character title
inline constexpr uint32_t kPairTitle = 5;  // a title whose 127th unit is a high surrogate
inline constexpr uint32_t kProgram = 10;   // created by the framework from the program list
inline constexpr uint32_t kUnmapped = 99;  // never registered; CC 1 points at it

inline constexpr int32_t kProgramListID = 1;
inline constexpr const char* kProgramListName = "Test Programs";
inline constexpr int32_t kProgramCount = 3;  // "Unity" (gain 1), "Half" (0.5), "Silent" (0)

}  // namespace testeffect
