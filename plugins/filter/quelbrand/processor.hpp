// The hum remover as the framework sees it: one processor type for both editions (each
// described in edition.hpp), owning the eight parameters, the stereo buses, the program
// bank and the current hum engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "internal/programbank/bank.hpp"
#include "plugins/filter/quelbrand/edition.hpp"
#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"
#include "vexkit/framework/bus/configuration.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/plugin/component.hpp"
#include "vexkit/plugin/editor.hpp"
#include "vexkit/plugin/plugin.hpp"

namespace quelbrand {

inline constexpr int32_t kProgramListID = 1;

class processor final : public vexkit::plugin::Processor,
                        public vexkit::plugin::StatefulProcessor,
                        public vexkit::plugin::ControllerParameterProcessor,
                        public vexkit::plugin::AutomationParameterProcessor,
                        public vexkit::plugin::FactoryProgramProvider,
                        public vexkit::plugin::EditorProvider,
                        public vexkit::plugin::EditorDataProvider,
                        private captureTarget {
 public:
  explicit processor(const quelbrand::edition& e);
  // The 2009 edition when `archive` is set.
  explicit processor(bool archive) : processor(editionFor(archive)) {}
  ~processor() override;

  // ---- framework contract ----
  vexkit::bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return 0; }
  vexkit::param::Registry* GetParameters() override { return parameters_.get(); }
  int32_t GetTailSamples() override { return 0; }
  // Set-up thread, processing stopped: builds a fresh engine for `sampleRate`; a bad rate
  // fails and keeps the previous engine.
  base::Status Initialize(double sampleRate, int32_t maxBlockSize) override;
  // Audio thread: lock-free, allocation-free; silence until the first successful Initialize.
  void ProcessAudio(vexkit::process::Context& ctx) override;
  base::Status SetActive(bool) override { return {}; }

  // Host thread: the program bank is the custom section of the state.
  base::Status SaveCustomState(vexkit::state::Writer& w) override { return programs_->Save(w); }
  base::Status LoadCustomState(vexkit::state::Reader& r) override { return programs_->Load(r); }

  // Host thread (controller) and audio thread (automation); lock-free.
  void ControllerParameterChanged(uint32_t id, double value) override;
  void AutomationParameterChanged(uint32_t id, double value) override;

  vexkit::plugin::FactoryProgramList FactoryPrograms() override;
  // Audio thread while processing runs, otherwise the selecting host thread.
  void ApplyFactoryProgram(int32_t index) override { programs_->Select(index); }

  // Host UI thread: the effect's editor (editor.cpp).
  std::unique_ptr<vexkit::plugin::EditorView> CreateEditor(vexkit::plugin::EditorContext context) override;

  // Audio thread: the graph publication and the capture-write count, for an editor elsewhere.
  size_t ReadEditorData(std::span<uint8_t> out) noexcept override;
  // UI thread, on an editor's processor copy that processes nothing: graph() and
  // captureWrites() report `data` from now on.
  void ApplyEditorData(std::span<const uint8_t> data) override;

  // ---- for the editor and tests ----
  const quelbrand::edition& edition() const noexcept { return edition_; }
  bool archive() const noexcept { return &edition_ == &archiveEdition(); }
  const controlList& controls() const noexcept { return controls_; }
  programbank::Bank& programs() noexcept { return *programs_; }
  // Any thread: how often the host or automation wrote "Capture Hum Profile" (counted only
  // where the edition's capture LED waits for a write).
  uint64_t captureWrites() const noexcept {
    return remote_.load() ? remoteCaptureWrites_.load() : captureWrites_.load();
  }
  // Any thread: the current engine's graph publication; nothing before the first
  // Initialize or while a publication is being written.
  std::optional<graphValues> graph() const noexcept;
  // Filter settings as the next block will derive them.
  settings currentSettings() const noexcept { return deriveSettings(controls_); }
  // Set-up thread or tests, processing stopped: the engine the audio thread would use.
  const humEngine* engine() const noexcept { return engine_.load(); }

 private:
  void fundamentalCaptured(double plain) noexcept override;
  void processSanitized(humEngine& engine, vexkit::process::Context& ctx, const float* const* inputs,
                        float* const* outputs, int channels, int frames) noexcept;
  void countCaptureWrite(uint32_t id) noexcept;
  // Readers announce themselves so that Initialize frees a replaced engine only once no
  // block can still hold it; the audio thread never waits.
  humEngine* acquireEngine() const noexcept;
  void releaseEngine() const noexcept;

  const quelbrand::edition& edition_;
  std::atomic<uint64_t> captureWrites_{0};
  controlList controls_;
  std::shared_ptr<vexkit::param::Registry> parameters_;
  vexkit::bus::Configuration buses_;
  std::unique_ptr<programbank::Bank> programs_;
  std::atomic<humEngine*> engine_{nullptr};
  mutable std::atomic<int> engineReaders_{0};
  // Editor data applied from the running instance (UI copies only; UI thread).
  std::atomic<bool> remote_{false};
  std::atomic<uint64_t> remoteCaptureWrites_{0};
  std::optional<graphValues> remoteGraph_;
};

// One edition of the effect as a registered class.
class humRemoval final : public vexkit::plugin::Plugin {
 public:
  explicit humRemoval(const edition& e) : edition_(e) {}
  // The 2009 edition when `archive` is set.
  explicit humRemoval(bool archive) : humRemoval(editionFor(archive)) {}
  vexkit::plugin::Info GetInfo() override;
  std::unique_ptr<vexkit::plugin::Processor> CreateProcessor() override;

 private:
  const edition& edition_;
};

}  // namespace quelbrand
