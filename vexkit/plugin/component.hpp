// The effect's contract with the framework (Processor and its optional capabilities) and the
// component core as the core entry points drive it (Component).
//
// Optional behaviour is a capability: a small abstract class the effect also derives from. The
// core finds it with dynamic_cast when it needs it; an effect implements only what it uses.
// The editor capabilities (EditorProvider, EditorStateProvider) live in editor.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "vexkit/framework/bus/configuration.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/framework/process/context.hpp"
#include "vexkit/framework/state/stream.hpp"

namespace vexkit::abi {
struct ProcessData;
}

namespace vexkit::plugin {

// ---- the effect ---------------------------------------------------------------------------

class Processor {
 public:
  virtual ~Processor() = default;
  // Host main thread. The effect's buses (may be null); must live as long as the processor.
  virtual bus::Configuration* GetBuses() = 0;
  // Host main thread.
  virtual int32_t GetLatencySamples() = 0;
  // Host main thread. The effect's parameters (may be null); must live as long as the processor.
  virtual param::Registry* GetParameters() = 0;
  // Host main thread.
  virtual int32_t GetTailSamples() = 0;
  // Host set-up thread, processing stopped; may be called more than once.
  virtual base::Status Initialize(double sampleRate, int32_t maxBlockSize) = 0;
  // Audio thread: one block or chunk. Must not allocate, lock or wait.
  virtual void ProcessAudio(process::Context& ctx) = 0;
  // Host main thread, serialised with set-up and termination.
  virtual base::Status SetActive(bool active) = 0;
};

class StatefulProcessor {
 public:
  virtual ~StatefulProcessor() = default;
  // Host thread: the custom section of the component state.
  virtual base::Status SaveCustomState(state::Writer& w) = 0;
  virtual base::Status LoadCustomState(state::Reader& r) = 0;
  // Host thread: true when a state without a custom section is not one of this effect's and
  // must be rejected whole.
  virtual bool RequiresCustomState() const { return false; }
};

class DoublePrecisionProcessor {
 public:
  virtual ~DoublePrecisionProcessor() = default;
  // Asked once when the instance is built: the effect's ProcessAudio also handles 64-bit
  // blocks (Context::DoublePrecision, with Input64 and Output64 instead of Input and Output).
  virtual bool ProcessesDoublePrecision() const { return true; }
};

class BusArrangementProcessor {
 public:
  virtual ~BusArrangementProcessor() = default;
  // Host main thread, component inactive: the buses for the host's speaker arrangements, or
  // null to refuse them. The configuration becomes the component's; it must live as long as
  // the processor (GetBuses then returns it too).
  virtual bus::Configuration* SelectBusArrangements(std::span<const uint64_t> inputs,
                                                    std::span<const uint64_t> outputs) = 0;
};

class TerminatingProcessor {
 public:
  virtual ~TerminatingProcessor() = default;
  // Host main thread, processing stopped; called at most once with success.
  virtual base::Status Terminate() = 0;
};

class ProcessingStateProcessor {
 public:
  virtual ~ProcessingStateProcessor() = default;
  // Host main thread, before processing starts and after it stops; a failure keeps the
  // processing state unchanged.
  virtual base::Status SetProcessing(bool state) = 0;
};

class ControllerParameterProcessor {
 public:
  virtual ~ControllerParameterProcessor() = default;
  // The host's controller side set a parameter (clamped value); the calling host thread.
  virtual void ControllerParameterChanged(uint32_t id, double value) = 0;
};

class AutomationParameterProcessor {
 public:
  virtual ~AutomationParameterProcessor() = default;
  // An automation change was applied inside a block (clamped value); audio thread, lock-free.
  virtual void AutomationParameterChanged(uint32_t id, double value) = 0;
};

class LatencyChangeProcessor {
 public:
  virtual ~LatencyChangeProcessor() = default;
  // Given once at instance creation: tells the host that the latency changed. Call `notify`
  // on the host's main thread only: it takes the handler lock and calls into the host.
  virtual void SetLatencyChangeNotifier(std::function<void()> notify) = 0;
};

class OutputEventCapacityProvider {
 public:
  virtual ~OutputEventCapacityProvider() = default;
  // Host main thread, in set-up: how many output events one block may queue (raised to at
  // least 128).
  virtual int32_t OutputEventCapacity(int32_t maxBlockSize) = 0;
};

class MIDIControllerMapper {
 public:
  virtual ~MIDIControllerMapper() = default;
  // Host main thread: the parameter a MIDI controller drives, if any.
  virtual std::optional<uint32_t> MIDIControllerAssignment(int32_t busIndex, int16_t channel, int16_t controller) = 0;
};

// The effect's factory programs.
struct FactoryProgramList {
  int32_t ID = 0;
  std::string Name;
  uint32_t ParameterID = 0;  // the program-change parameter the framework creates
  std::vector<std::string> Names;
  int32_t DefaultIndex = 0;
};

class FactoryProgramProvider {
 public:
  virtual ~FactoryProgramProvider() = default;
  // The host thread creating the instance, once.
  virtual FactoryProgramList FactoryPrograms() = 0;
  // Audio thread while processing runs, else the host thread that selected the program. The
  // program-change parameter still holds the program being left during this call.
  virtual void ApplyFactoryProgram(int32_t index) = 0;
};

// One traced host call.
struct HostCall {
  std::string_view Method;  // always a literal
  std::array<int64_t, 3> Int{};
  double Float = 0;
};

class HostCallObserver {
 public:
  virtual ~HostCallObserver() = default;
  // The thread of the host call; on the audio thread it must not allocate or block.
  virtual void ObserveHostCall(const HostCall& call) = 0;
};

// ---- the component core -------------------------------------------------------------------

inline constexpr int32_t kSample32 = 0;
inline constexpr int32_t kSample64 = 1;
inline constexpr uint32_t kDefaultActive = 1;

// A bus as the host is told about it.
struct BusInfo {
  int32_t MediaType = 0;
  int32_t Direction = 0;
  int32_t ChannelCount = 0;
  std::string Name;
  int32_t BusType = 0;
  uint32_t Flags = 0;  // kDefaultActive or 0
};

// A parameter as the host is told about it.
struct ParameterInfo {
  uint32_t ID = 0;
  std::string Title;
  std::string ShortTitle;
  std::string Units;
  int32_t StepCount = 0;
  double DefaultNormalizedValue = 0;
  int32_t UnitID = 0;
  int32_t Flags = 0;
};

// The host's processing set-up.
struct ProcessSetup {
  int32_t ProcessMode = 0;
  int32_t SymbolicSampleSize = 0;
  int32_t MaxSamplesPerBlock = 0;
  double SampleRate = 0;
};

// Everything the host asks of one instance as component, audio processor and edit controller.
// Each operation is called by the core entry point of the same name. Threads follow the host's
// contract: Process on the audio thread, everything else on the host's main thread.
class Component {
 public:
  virtual ~Component() = default;

  // Host main thread, before processing; initialises the effect at 48000 Hz.
  virtual base::Status Initialize(void* hostContext) = 0;
  // Host main thread; at most one successful call reaches the effect.
  virtual base::Status Terminate() = 0;
  virtual base::Status SetIOMode(int32_t mode) = 0;
  // Host main thread; bus records are fixed, only activation flags change (atomically).
  virtual int32_t GetBusCount(int32_t mediaType, int32_t direction) = 0;
  virtual base::Result<BusInfo> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) = 0;
  virtual base::Status ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool state) = 0;
  // Host main thread; serialised with set-up and termination.
  virtual base::Status SetActive(bool active) = 0;
  // Host main thread, concurrently with processing; parameters change atomically one by one.
  virtual base::Status SetState(std::span<const uint8_t> bytes) = 0;
  virtual base::Result<std::vector<uint8_t>> GetState() = 0;

  // Host main thread.
  virtual base::Status SetBusArrangements(std::span<const uint64_t> inputs, std::span<const uint64_t> outputs) = 0;
  virtual base::Result<uint64_t> GetBusArrangement(int32_t direction, int32_t index) = 0;
  virtual base::Status CanProcessSampleSize(int32_t size) = 0;
  virtual uint32_t GetLatencySamples() = 0;
  virtual uint32_t GetTailSamples() = 0;
  // Host main thread, any time; re-initialises the effect and publishes a new processing context
  // while a block may still run on the previous one.
  virtual base::Status SetupProcessing(const ProcessSetup* setup) = 0;
  // Host main thread; Process does work only while this is on.
  virtual base::Status SetProcessing(bool state) = 0;
  // Audio thread: never allocates, locks or waits.
  virtual base::Status Process(abi::ProcessData* data) = 0;

  // Any host thread, concurrently with processing; no component lock is taken.
  virtual int32_t GetParameterCount() = 0;
  virtual base::Result<ParameterInfo> GetParameterInfo(int32_t index) = 0;
  virtual base::Result<std::string> GetParamStringByValue(uint32_t id, double value) = 0;
  virtual base::Result<double> GetParamValueByString(uint32_t id, std::string_view text) = 0;
  virtual double NormalizedParamToPlain(uint32_t id, double value) = 0;
  virtual double PlainParamToNormalized(uint32_t id, double plain) = 0;
  virtual double GetParamNormalized(uint32_t id) = 0;
  // Host controller thread; a program selection waits for the audio thread while processing.
  virtual base::Status SetParamNormalized(uint32_t id, double value) = 0;
};

}  // namespace vexkit::plugin
