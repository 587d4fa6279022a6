// A small effect that records what the framework hands it.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexkit/framework/bus/configuration.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/plugin/component.hpp"

namespace fakeeffect {

using namespace vexkit;

// What one ProcessAudio call saw.
struct chunk {
  int32_t numSamples = 0;
  std::vector<const float*> input;  // channel starts
  std::vector<size_t> inputLengths;
  std::vector<const float*> output;
  std::vector<const float*> busInput;  // channel starts of the first input bus view
  std::vector<double> values;          // parameters 0..2 at the call
  process::TransportInfo transport;
  std::vector<midi::Event> events;
  double sampleRate = 0;
};

// Parameters: 0 "Gain" (0..10), 1 "Mix" (0..1), 2 "Switch" (toggle). Only a bare Processor.
class plain : public plugin::Processor {
 public:
  explicit plain(bus::Configuration buses = bus::Stereo()) : buses_(std::move(buses)) {
    params.push_back(param::Builder::New(0, "Gain").Range(0, 10).Default(5).Unit("dB").Build());
    params.push_back(param::Builder::New(1, "Mix").Range(0, 1).Default(1).Build());
    params.push_back(param::Builder::New(2, "Switch").Toggle().Build());
    (void)registry.Add(params);
  }

  bus::Configuration* GetBuses() override { return noBuses ? nullptr : &buses_; }
  int32_t GetLatencySamples() override { return latency; }
  param::Registry* GetParameters() override { return noRegistry ? nullptr : &registry; }
  int32_t GetTailSamples() override { return -1; }
  base::Status Initialize(double sampleRate, int32_t maxBlockSize) override {
    initCalls.push_back({sampleRate, maxBlockSize});
    if (failInitialize) return base::Fail(base::Error::New("bad rate"));
    return {};
  }
  void ProcessAudio(process::Context& ctx) override {
    ++blocks;
    for (const midi::Event& e : toSend) ctx.Events().Output().Add(e);
    if (clearOutput) ctx.Clear();
    if (!record) return;
    chunk c;
    c.numSamples = ctx.NumSamples();
    for (const auto& ch : ctx.Input) {
      c.input.push_back(ch.data());
      c.inputLengths.push_back(ch.size());
    }
    for (const auto& ch : ctx.Output) c.output.push_back(ch.data());
    if (ctx.Buses != nullptr && !ctx.Buses->InputBuses.empty()) {
      for (const auto& ch : ctx.Buses->InputBuses[0].Channels) c.busInput.push_back(ch.data());
    }
    for (uint32_t id = 0; id < 3; ++id) c.values.push_back(registry.GetNormalized(id));
    c.transport = ctx.Transport;
    auto queued = ctx.Events().Input().Events();
    c.events.assign(queued.begin(), queued.end());
    c.sampleRate = ctx.SampleRate;
    chunks.push_back(std::move(c));
    lastContext = &ctx;
    if (throwAtChunk == chunks.size()) throw std::runtime_error("effect fault");
  }
  base::Status SetActive(bool active) override {
    activeCalls.push_back(active);
    return {};
  }

  param::Registry registry;
  std::vector<std::shared_ptr<param::Parameter>> params;
  std::vector<std::pair<double, int32_t>> initCalls;
  std::vector<bool> activeCalls;
  std::vector<chunk> chunks;
  std::vector<midi::Event> toSend;  // queued for output in every call
  process::Context* lastContext = nullptr;
  int32_t latency = 0;
  bool failInitialize = false;
  bool noBuses = false;
  bool noRegistry = false;
  bool clearOutput = false;
  size_t throwAtChunk = 0;  // non-zero: the call that records this many chunks throws
  bool record = true;       // off: only count calls (for tests that run the audio thread for a while)
  std::atomic<uint64_t> blocks{0};

 private:
  bus::Configuration buses_;
};

// The same effect with every capability the framework knows.
class full : public plain,
             public plugin::StatefulProcessor,
             public plugin::TerminatingProcessor,
             public plugin::ProcessingStateProcessor,
             public plugin::ControllerParameterProcessor,
             public plugin::AutomationParameterProcessor,
             public plugin::FactoryProgramProvider,
             public plugin::HostCallObserver,
             public plugin::OutputEventCapacityProvider {
 public:
  using plain::plain;

  base::Status SaveCustomState(state::Writer& w) override {
    const uint8_t payload[] = {'C', 'U', 'S', 'T'};
    return state::WriteAll(w, payload);
  }
  base::Status LoadCustomState(state::Reader& r) override {
    auto all = state::ReadAtMost(r, 64);
    if (!all) return base::Fail(all.error());
    loadedCustom = *all;
    if (rejectCustom) return base::Fail(base::Error::New("custom rejected"));
    return {};
  }
  base::Status Terminate() override {
    ++terminateCalls;
    if (failTerminate) return base::Fail(base::Error::New("still busy"));
    return {};
  }
  base::Status SetProcessing(bool state) override {
    processingCalls.push_back(state);
    if (failSetProcessing) return base::Fail(base::Error::New("refused"));
    return {};
  }
  void ControllerParameterChanged(uint32_t id, double value) override { controllerChanges.push_back({id, value}); }
  void AutomationParameterChanged(uint32_t id, double value) override { automationChanges.push_back({id, value}); }
  plugin::FactoryProgramList FactoryPrograms() override { return programList; }
  void ApplyFactoryProgram(int32_t index) override {
    if (applying.exchange(true)) overlapped = true;
    applyCount.fetch_add(1);
    // The program-change parameter still shows the program being left.
    appliedPrograms.push_back({index, registry.Get(programList.ParameterID)->GetPlain()});
    appliedInChunk.push_back(chunks.size());
    applying.store(false);
  }
  void ObserveHostCall(const plugin::HostCall& call) override {
    if (recordCalls) calls.push_back(call);
  }
  int32_t OutputEventCapacity(int32_t maxBlockSize) override { return maxBlockSize / 2; }

  plugin::FactoryProgramList programList{1, "Factory Programs", 8, {"Default", "50 Hz", "60 Hz"}, 0};
  std::vector<uint8_t> loadedCustom;
  bool rejectCustom = false;
  int terminateCalls = 0;
  bool failTerminate = false;
  std::vector<bool> processingCalls;
  bool failSetProcessing = false;
  std::vector<std::pair<uint32_t, double>> controllerChanges;
  std::vector<std::pair<uint32_t, double>> automationChanges;
  std::vector<std::pair<int32_t, double>> appliedPrograms;  // (program, parameter's program at the call)
  std::vector<size_t> appliedInChunk;                       // chunks processed before each application
  std::atomic<bool> applying{false};
  std::atomic<bool> overlapped{false};  // two threads applied programs at once
  std::atomic<int> applyCount{0};
  bool recordCalls = true;
  std::vector<plugin::HostCall> calls;
};

}  // namespace fakeeffect
