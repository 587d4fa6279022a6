// Processing with whatever a host can hand over: any set-up and bus arrangement, 32- or 64-bit
// blocks, bus and channel counts, null
// pointers, sample counts up to the announced maximum and beyond, parameter points at any
// offset with any value (NaN and infinities included) and event lists.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz/fuzz_instance.hpp"

using namespace fuzzhost;

namespace {

double AnyValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      return in.ConsumeFloatingPoint<double>();
    default:
      return in.ConsumeProbability<double>();
  }
}

float AnySample(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0:
      return std::numeric_limits<float>::quiet_NaN();
    case 1:
      return std::numeric_limits<float>::infinity();
    case 2:
      return std::numeric_limits<float>::denorm_min();
    case 3:
      return in.ConsumeFloatingPoint<float>();
    default:
      return in.ConsumeFloatingPointInRange<float>(-1.f, 1.f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Instance inst(in.ConsumeIntegral<uint8_t>() & 1);
  FUZZ_CHECK(inst.Ok());
  // Any bus arrangement first: an effect that offers several may take it.
  if (in.ConsumeBool()) {
    const uint64_t arrangements[] = {0x3, 0x80000, 0x3F, 0, ~uint64_t{0}};
    uint64_t a = arrangements[in.ConsumeIntegralInRange<size_t>(0, std::size(arrangements) - 1)];
    uint64_t b = in.ConsumeBool() ? a : arrangements[in.ConsumeIntegralInRange<size_t>(0, std::size(arrangements) - 1)];
    vt(inst.processor)->setBusArrangements(inst.processor, &a, 1, &b, 1);
  }

  constexpr int kMaxBlock = 2048;
  abi::ProcessSetup setup{};
  setup.processMode = in.ConsumeIntegralInRange(0, 2);
  setup.symbolicSampleSize = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(-1, 2);
  setup.maxSamplesPerBlock = in.ConsumeBool() ? kMaxBlock : in.ConsumeIntegralInRange(-4, kMaxBlock);
  const double rates[] = {44100,
                          48000,
                          96000,
                          8000,
                          1,
                          0,
                          -44100,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          384000};
  setup.sampleRate = rates[in.ConsumeIntegralInRange<size_t>(0, std::size(rates) - 1)];
  vt(inst.processor)->setupProcessing(inst.processor, &setup);
  if (in.ConsumeBool()) vt(inst.component)->setActive(inst.component, 1);
  if (in.ConsumeBool()) vt(inst.processor)->setProcessing(inst.processor, 1);

  vexkit::host::ParameterChanges changes(32);
  vexkit::host::ParameterChanges outChanges(32);
  vexkit::host::EventList events(64);
  vexkit::host::EventList outEvents(64);

  const int blocks = in.ConsumeIntegralInRange(1, 6);
  for (int b = 0; b < blocks && in.remaining_bytes() > 0; ++b) {
    const int numSamples = in.ConsumeIntegralInRange(-2, kMaxBlock + 64);
    const int frames = std::max(0, numSamples);
    const int numInputs = in.ConsumeIntegralInRange(0, 2);
    const int numOutputs = in.ConsumeIntegralInRange(0, 2);
    // A 64-bit block now and then; the buffers then hold doubles (an effect that refuses such
    // blocks must not touch them either).
    const bool wide = in.ConsumeIntegralInRange(0, 9) == 0;
    std::vector<std::vector<double>> channels;  // room for either sample size
    std::vector<std::vector<void*>> pointers(4);
    std::vector<abi::AudioBusBuffers> ins(static_cast<size_t>(numInputs)), outs(static_cast<size_t>(numOutputs));
    auto fill = [&](abi::AudioBusBuffers& bus, std::vector<void*>& ptrs, bool input) {
      bus.numChannels = in.ConsumeIntegralInRange(-1, 3);
      bus.silenceFlags = in.ConsumeIntegral<uint64_t>();
      const int n = std::max(0, bus.numChannels);
      for (int c = 0; c < n; ++c) {
        if (in.ConsumeIntegralInRange(0, 9) == 0) {
          ptrs.push_back(nullptr);
          continue;
        }
        channels.emplace_back(static_cast<size_t>(frames) + 1);
        auto& ch = channels.back();
        auto* narrow = reinterpret_cast<float*>(ch.data());
        if (input) {
          const float base = AnySample(in);
          for (int i = 0; i < frames; ++i) {
            const float x = (i % 17 == 0) ? AnySample(in) : base * ((i % 7) - 3) / 3.f;
            if (wide) {
              ch[static_cast<size_t>(i)] = x;
            } else {
              narrow[i] = x;
            }
          }
        }
        ptrs.push_back(ch.data());
      }
      // The two pointer kinds share one slot in the record.
      bus.channelBuffers32 = in.ConsumeIntegralInRange(0, 9) == 0 ? nullptr : reinterpret_cast<float**>(ptrs.data());
    };
    channels.reserve(16);
    for (int i = 0; i < numInputs; ++i) fill(ins[static_cast<size_t>(i)], pointers[static_cast<size_t>(i)], true);
    for (int i = 0; i < numOutputs; ++i)
      fill(outs[static_cast<size_t>(i)], pointers[2 + static_cast<size_t>(i)], false);

    changes.Clear();
    const int points = in.ConsumeIntegralInRange(0, 12);
    for (int p = 0; p < points; ++p) {
      const abi::ParamID id =
          in.ConsumeBool() ? in.ConsumeIntegralInRange<abi::ParamID>(0, 14) : in.ConsumeIntegral<abi::ParamID>();
      const int32_t offset =
          in.ConsumeBool() ? in.ConsumeIntegralInRange(0, std::max(0, frames - 1)) : in.ConsumeIntegral<int32_t>();
      changes.Add(id, offset, AnyValue(in));
    }
    events.Clear();
    const int notes = in.ConsumeIntegralInRange(0, 4);
    for (int e = 0; e < notes; ++e) {
      const int32_t offset = in.ConsumeIntegralInRange(-5, frames + 5);
      if (in.ConsumeBool())
        events.AddNoteOn(offset, in.ConsumeIntegral<int16_t>(), in.ConsumeIntegral<int16_t>(), AnySample(in));
      else
        events.AddNoteOff(offset, in.ConsumeIntegral<int16_t>(), in.ConsumeIntegral<int16_t>());
    }
    outChanges.Clear();
    outEvents.Clear();

    abi::ProcessData pd{};
    pd.processMode = setup.processMode;
    pd.symbolicSampleSize = wide ? 1 : 0;
    pd.numSamples = numSamples;
    pd.numInputs = in.ConsumeIntegralInRange(0, 9) == 0 ? numInputs + 1 : numInputs;  // a count that lies
    pd.numOutputs = numOutputs;
    pd.inputs = (numInputs == 0 || in.ConsumeIntegralInRange(0, 9) == 0) ? nullptr : ins.data();
    pd.outputs = (numOutputs == 0 || in.ConsumeIntegralInRange(0, 9) == 0) ? nullptr : outs.data();
    if (pd.inputs == nullptr || pd.numInputs > numInputs)
      pd.numInputs = pd.inputs == nullptr ? pd.numInputs : numInputs;
    pd.inputParameterChanges = in.ConsumeBool() ? changes.Interface() : nullptr;
    pd.outputParameterChanges = in.ConsumeBool() ? outChanges.Interface() : nullptr;
    pd.inputEvents = in.ConsumeBool() ? events.Interface() : nullptr;
    pd.outputEvents = in.ConsumeBool() ? outEvents.Interface() : nullptr;
    pd.processContext = nullptr;
    const abi::tresult r =
        vt(inst.processor)->process(inst.processor, in.ConsumeIntegralInRange(0, 19) == 0 ? nullptr : &pd);
    FUZZ_CHECK(r == abi::kResultOk || r == abi::kResultFalse || r == abi::kInvalidArgument ||
               r == abi::kNotInitialized);
  }
  vt(inst.processor)->setProcessing(inst.processor, 0);
  vt(inst.component)->setActive(inst.component, 0);
  return 0;
}
