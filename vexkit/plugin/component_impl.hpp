// The framework's component core: one per instance, wrapping the effect's Processor.
//
// Context publication: set-up builds a complete new Context and publishes it with one atomic
// exchange of `processCtx_`. The audio thread marks itself inside Process with `inProcess_`
// before it loads the pointer, so a context taken out of publication may still be in use only
// while that counter is non-zero. Retired contexts are kept in `retired_` (touched only under
// `mu_`) and freed at the next safe point (set-up, stopping processing, deactivation, destruction)
// that finds no block running. The audio side takes no lock and frees nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vexkit/plugin/component.hpp"
#include "vexkit/plugin/programs.hpp"

namespace vexkit::abi {
struct Event;  // NOLINT(bugprone-forward-declaration-namespace): the host's event record, vexkit/abi/structs.hpp
}

namespace vexkit::plugin {

class componentWrapper;

class componentImpl final : public Component {
 public:
  explicit componentImpl(std::unique_ptr<Processor> processor);
  ~componentImpl() override;

  base::Status Initialize(void* hostContext) override;
  base::Status Terminate() override;
  base::Status SetIOMode(int32_t mode) override;
  int32_t GetBusCount(int32_t mediaType, int32_t direction) override;
  base::Result<BusInfo> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) override;
  base::Status ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool state) override;
  base::Status SetActive(bool active) override;
  base::Status SetState(std::span<const uint8_t> bytes) override;
  base::Result<std::vector<uint8_t>> GetState() override;

  base::Status SetBusArrangements(std::span<const uint64_t> inputs, std::span<const uint64_t> outputs) override;
  base::Result<uint64_t> GetBusArrangement(int32_t direction, int32_t index) override;
  base::Status CanProcessSampleSize(int32_t size) override;
  uint32_t GetLatencySamples() override;
  uint32_t GetTailSamples() override;
  base::Status SetupProcessing(const ProcessSetup* setup) override;
  base::Status SetProcessing(bool state) override;
  base::Status Process(abi::ProcessData* data) override;

  int32_t GetParameterCount() override;
  base::Result<ParameterInfo> GetParameterInfo(int32_t index) override;
  base::Result<std::string> GetParamStringByValue(uint32_t id, double value) override;
  base::Result<double> GetParamValueByString(uint32_t id, std::string_view text) override;
  double NormalizedParamToPlain(uint32_t id, double value) override;
  double PlainParamToNormalized(uint32_t id, double plain) override;
  double GetParamNormalized(uint32_t id) override;
  base::Status SetParamNormalized(uint32_t id, double value) override;

  // ---- for the core entry points and the view bridge ----

  Processor* processor() const noexcept { return processor_.get(); }
  // The processor's registry, or null.
  param::Registry* registry() const noexcept { return params_; }
  HostCallObserver* hostCallObserver() const noexcept { return observer_; }
  // The factory programs, or null when the effect offers none.
  factoryPrograms* programs() const noexcept { return programs_.get(); }
  // Instance creation: builds the factory programs when the processor offers them (no-op
  // otherwise). An error means the instance must not be created.
  base::Status createFactoryPrograms();
  void attachPrograms(std::unique_ptr<factoryPrograms> programs) { programs_ = std::move(programs); }
  // The instance's wrapper (owner of this core); for notifications.
  void linkWrapper(componentWrapper* wrapper) noexcept { wrapper_ = wrapper; }
  componentWrapper* wrapper() const noexcept { return wrapper_; }

  // Sends a trace to the observer, if there is one. Any thread; no allocation.
  void trace(std::string_view method, int64_t a = 0, int64_t b = 0, int64_t c = 0, double f = 0) const;

  // For inspection (tests, diagnostics): the current context, the processing flag, the block
  // size, and how many retired contexts still wait for a safe point.
  process::Context* currentContext() const noexcept { return processCtx_.load(); }
  bool processing() const noexcept { return processing_.load(); }
  int32_t maxBlockSize() const noexcept { return maxBlockSize_; }
  size_t retiredContexts() const;

 private:
  std::unique_ptr<process::Context> buildContext(int32_t maxBlockSize, int32_t maxChanges, bool withBuses,
                                                 int32_t outputEvents) const;
  void publish(std::unique_ptr<process::Context> next);
  base::Status setUp(double sampleRate);  // under mu_
  void reclaimRetired();                  // under mu_
  bus::Configuration* buses() const;

  void processBlock(process::Context& ctx, abi::ProcessData& data);
  void mapBuffers(process::Context& ctx, abi::ProcessData& data, int32_t n);
  void collectEvents(process::Context& ctx, abi::ProcessData& data);
  void collectChanges(process::Context& ctx, abi::ProcessData& data);
  void splitBlock(process::Context& ctx, abi::ProcessData& data);
  void applyGroup(process::Context& ctx, abi::ProcessData& data, std::span<const process::ParameterChange> group);
  // Program selections on the audio thread: every parameter value is noted before, and the ones
  // that changed are sent to the host as output parameter changes at `offset` after (the
  // program-change parameter itself not when the host sent the selection in the block).
  void snapshotParameters(process::Context& ctx);
  void reportChangedParameters(process::Context& ctx, abi::ProcessData& data, int32_t offset, bool hostSentProgram);
  // The effect's own output parameter changes of the chunk starting at `chunkStart`.
  void sendOutputChanges(process::Context& ctx, abi::ProcessData& data, int32_t chunkStart);
  void processChunk(process::Context& ctx, abi::ProcessData& data, int32_t start, int32_t end, int32_t n);
  void publishEvents(process::Context& ctx, int32_t start, int32_t end);
  void sendOutputNotes(process::Context& ctx, abi::ProcessData& data, int32_t chunkStart);

  std::unique_ptr<Processor> processor_;
  param::Registry* params_ = nullptr;
  HostCallObserver* observer_ = nullptr;
  AutomationParameterProcessor* automation_ = nullptr;
  BusArrangementProcessor* arrangements_ = nullptr;
  bool processesDouble_ = false;  // the effect processes 64-bit blocks
  std::unique_ptr<factoryPrograms> programs_;
  componentWrapper* wrapper_ = nullptr;
  bus::Configuration* busConfig_ = nullptr;

  std::atomic<process::Context*> processCtx_{nullptr};
  std::atomic<uint32_t> inProcess_{0};
  std::vector<std::unique_ptr<process::Context>> retired_;  // under mu_
  std::unique_ptr<process::Context> owned_;                 // the published one, owned here

  std::atomic<uint64_t> sampleRateBits_{0};
  std::atomic<bool> processing_{false};
  int32_t maxBlockSize_ = 8192;
  std::optional<double> setUpRate_;  // the rate of the last successful set-up, under mu_
  bool active_ = false;
  bool terminated_ = false;
  mutable std::mutex mu_;
};

// Builds the core around `processor` (instance creation, host thread).
std::unique_ptr<componentImpl> newComponent(std::unique_ptr<Processor> processor);

// The speaker arrangement the core reports for an audio bus of `channels` channels.
base::Result<uint64_t> speakerArrangement(int32_t channels);

}  // namespace vexkit::plugin
