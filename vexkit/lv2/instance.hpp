// One LV2 plug-in instance: the framework processor of a registered class behind the LV2
// core, state and options interfaces. The entry points in descriptor.cpp forward here.
//
// Control ports carry plain values. A port is applied only when its value differs from the
// value last applied from it, so the values the plug-in sets itself (a captured fundamental)
// survive until the host really moves that port; each such change is announced on the
// notify port as a patch:Set, since LV2 lets no plug-in write its own input ports.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "base/error.hpp"
#include "vexkit/framework/process/context.hpp"
#include "vexkit/lv2/layout.hpp"
#include "vexkit/lv2/registry.hpp"
#include "vexkit/plugin/component.hpp"
#include "vexkit/plugin/editor.hpp"
#include "vexkit/plugin/programs.hpp"

namespace vexkit::lv2 {

// The block length used when the host names none; longer run() calls are cut into pieces.
inline constexpr int32_t kDefaultMaxBlock = 4096;

struct URIDs {
  LV2_URID atomChunk = 0;
  LV2_URID atomFloat = 0;
  LV2_URID atomInt = 0;
  LV2_URID patchSet = 0;
  LV2_URID patchProperty = 0;
  LV2_URID patchValue = 0;
  LV2_URID stateKey = 0;  // the component state bytes, as the VST3 component stores them
  LV2_URID portsKey = 0;  // the control port values last applied, so a restore keeps own changes
  LV2_URID maxBlock = 0;
  LV2_URID editorData = 0;  // object type and key of the engine's editor data (a chunk)
};

// Longest editor data an effect may publish.
inline constexpr size_t kMaxEditorData = 4096 + 64;

class Instance {
 public:
  // Instantiation thread. Fails when the rate is unusable or the effect cannot be created or
  // initialised. urid:map is optional: without it state and notifications are refused.
  static base::Result<std::unique_ptr<Instance>> Create(const Class& cls, double rate,
                                                        const LV2_Feature* const* features);
  ~Instance();

  const Layout& layout() const noexcept { return layout_; }
  plugin::Processor& processor() noexcept { return *processor_; }
  param::Registry& registry() noexcept { return *registry_; }

  // Audio thread (connect_port may also come from the instantiation thread).
  void Connect(uint32_t port, void* data) noexcept;
  // Instantiation thread.
  void Activate();
  void Deactivate();
  // Audio thread: never allocates, locks or waits.
  void Run(uint32_t frames) noexcept;

  // Any host thread but instantiation ones, possibly during Run.
  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
  // Instantiation thread.
  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  // The component state bytes (same format as the VST3 component state). Host thread.
  base::Result<std::vector<uint8_t>> State() const;
  base::Status LoadState(std::span<const uint8_t> bytes);

 private:
  Instance() = default;
  void applyControls() noexcept;
  void announceOwnChanges(uint32_t frames) noexcept;
  void writeOutputs() noexcept;
  void sendEditorData(uint32_t frames) noexcept;
  void resyncPorts(const float* saved, size_t count) noexcept;

  const Class* class_ = nullptr;
  std::unique_ptr<plugin::Processor> processor_;
  plugin::AutomationParameterProcessor* automation_ = nullptr;
  plugin::EditorDataProvider* editorData_ = nullptr;
  std::array<uint8_t, kMaxEditorData> editorBytes_{};
  std::array<uint8_t, kMaxEditorData> sentEditorBytes_{};
  size_t sentEditorSize_ = 0;
  uint64_t framesSinceEditorData_ = 0;
  param::Registry* registry_ = nullptr;
  std::unique_ptr<plugin::factoryPrograms> programs_;
  Layout layout_;
  LV2_URID_Map* map_ = nullptr;
  URIDs urids_;
  std::vector<LV2_URID> propertyURIDs_;    // per input control port
  std::vector<param::Parameter*> params_;  // per control port
  std::vector<const float*> controlPorts_;
  std::vector<float*> outputPorts_;  // per control output port
  // Per input control port: the port value last applied (read by Save during Run).
  std::unique_ptr<std::atomic<float>[]> lastApplied_;
  std::vector<double> lastSeen_;  // per input control port: normalized value after the last block
  std::array<const float*, 2> audioIn_{};
  std::array<float*, 2> audioOut_{};
  float* latencyPort_ = nullptr;
  LV2_Atom_Sequence* notify_ = nullptr;
  LV2_Atom_Forge forge_{};
  std::unique_ptr<process::Context> ctx_;
  std::array<process::Channel, 2> inChannels_{};
  std::array<process::Channel, 2> outChannels_{};
  int32_t maxBlock_ = kDefaultMaxBlock;
  double rate_ = 0;
  bool active_ = false;
};

}  // namespace vexkit::lv2
