// Quelbrand Studio as the framework sees it: the parameters, the mono and stereo buses, the
// factory programs, the state and the current engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "plugins/filter/studio/editor/analysis.hpp"
#include "plugins/filter/studio/plugin/parameters.hpp"
#include "plugins/filter/studio/studio_engine.hpp"
#include "vexkit/framework/bus/configuration.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/plugin/component.hpp"
#include "vexkit/plugin/editor.hpp"
#include "vexkit/plugin/plugin.hpp"

namespace studio {

inline constexpr int32_t kProgramListID = 1;
inline constexpr const char* kClassID = "com.kestrun.quelbrand.studio";

// The factory programs in list order.
inline constexpr int kProgramCount = 5;
inline constexpr int kDefaultProgram = 2;  // "Follow mains": the defaults

class StudioProcessor final : public vexkit::plugin::Processor,
                              public vexkit::plugin::StatefulProcessor,
                              public vexkit::plugin::FactoryProgramProvider,
                              public vexkit::plugin::BusArrangementProcessor,
                              public vexkit::plugin::DoublePrecisionProcessor,
                              public vexkit::plugin::EditorProvider,
                              public vexkit::plugin::EditorDataProvider {
 public:
  StudioProcessor();
  ~StudioProcessor() override;

  // ---- framework contract ----
  vexkit::bus::Configuration* GetBuses() override { return buses_.load(); }
  int32_t GetLatencySamples() override { return 0; }
  vexkit::param::Registry* GetParameters() override { return registry_.get(); }
  int32_t GetTailSamples() override { return 0; }
  // Set-up thread, processing stopped: a fresh engine for the rate and the current buses; a
  // rate the engine refuses fails and keeps the previous engine.
  base::Status Initialize(double sampleRate, int32_t maxBlockSize) override;
  // Audio thread: lock-free, allocation-free; silence until the first successful Initialize.
  void ProcessAudio(vexkit::process::Context& ctx) override;
  // Host thread, processing stopped. Activation starts over with a new engine that resumes from
  // the loaded state's fundamental, so a host that reactivates around an export (Ardour does)
  // gets what a freshly loaded session gives.
  base::Status SetActive(bool active) override;

  // Host thread. The custom section: a tag, a version and the last detected fundamental.
  base::Status SaveCustomState(vexkit::state::Writer& w) override;
  base::Status LoadCustomState(vexkit::state::Reader& r) override;
  bool RequiresCustomState() const override { return true; }

  vexkit::plugin::FactoryProgramList FactoryPrograms() override;
  // Audio thread while processing runs, otherwise the selecting host thread: sets every
  // parameter the program names (Bypass and the read-only values stay).
  void ApplyFactoryProgram(int32_t index) override;

  // Host main thread, inactive: 1 -> 1 or 2 -> 2.
  vexkit::bus::Configuration* SelectBusArrangements(std::span<const uint64_t> inputs,
                                                    std::span<const uint64_t> outputs) override;

  // Host UI thread: the editor, which reads the parameters and the analysis tap.
  std::unique_ptr<vexkit::plugin::EditorView> CreateEditor(vexkit::plugin::EditorContext context) override;

  // ---- for tests ----
  const ParameterList& Parameters() const noexcept { return params_; }
  // Audio thread: the analysis tap's summary and the display frames that arrived since the
  // last call (taken out of the ring: only for an instance whose editor is elsewhere).
  size_t ReadEditorData(std::span<uint8_t> out) noexcept override;
  // UI thread, on an editor's copy that processes nothing: the tap shows `data`.
  void ApplyEditorData(std::span<const uint8_t> data) override;

  // Any thread: the fundamental the next engine starts from (the state's, then the last detected).
  double ResumeFundamental() const noexcept { return lastDetected_.load(); }

 private:
  template <class Sample>
  void run(Engine& engine, vexkit::process::Context& ctx, std::span<std::span<Sample>> in,
           std::span<std::span<Sample>> out) noexcept;
  void report(Engine& engine, vexkit::process::Context& ctx, int32_t offset) noexcept;
  // Readers announce themselves so that Initialize frees a replaced engine only once no block
  // can still hold it; the audio thread never waits.
  Engine* acquireEngine() const noexcept;
  void releaseEngine() const noexcept;
  // Set-up thread, processing stopped: `engine` starts from the settings in force and the
  // fundamental to resume from.
  void restart(Engine& engine);

  ParameterList params_;
  std::shared_ptr<vexkit::param::Registry> registry_;
  vexkit::bus::Configuration stereo_;
  vexkit::bus::Configuration mono_;
  std::atomic<vexkit::bus::Configuration*> buses_{nullptr};

  std::atomic<Engine*> engine_{nullptr};
  mutable std::atomic<int> engineReaders_{0};
  int engineChannels_ = 0;  // set-up thread, before publication
  int engineFrames_ = 0;    // the engine's largest Process call
  std::atomic<int> publishedChannels_{0};
  std::atomic<int> publishedFrames_{0};
  double setupRate_ = 0;  // set-up thread: the last successful set-up, for a restart

  std::atomic<double> lastDetected_{0};     // for the state and the next engine
  std::atomic<double> loadedDetected_{0};   // the last loaded state's: where a restart resumes
  std::atomic<bool> resumePending_{false};  // a loaded state or a restart waits for the audio thread
  std::atomic<bool> heard_{false};          // the engine has had a sample that is not silence
  // Audio thread: what the host was last told about the read-only values; reportAll_ makes the
  // next block tell it again (after set-up and state loads).
  double reportedDetected_ = 0;
  double reportedConfidence_ = 0;
  std::atomic<bool> reportAll_{true};
  // What the editor shows of the signal: filled on the audio thread, read on the UI thread.
  editor::AnalysisTap tap_;
};

// The registered class.
class StudioPlugin final : public vexkit::plugin::Plugin {
 public:
  vexkit::plugin::Info GetInfo() override;
  std::unique_ptr<vexkit::plugin::Processor> CreateProcessor() override;
};

}  // namespace studio
