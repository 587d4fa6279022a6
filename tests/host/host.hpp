// A test host that loads a VST3 bundle exactly as a host does (dlopen of
// <Name>.vst3/Contents/x86_64-linux/<Name>.so, ModuleEntry, GetPluginFactory) and drives
// instances through their whole life with the interface objects of the host library.
//
// Typical use:
//   auto module = testhost::Module::Load(VEXKIT_TEST_BUNDLE);
//   auto inst = module->Create(0);              // IComponent + queried faces
//   inst->Start(48000, 256);                    // initialize, setup, activate, process on
//   testhost::AudioBlock block(256);
//   block.inputChanges.Add(kGain, 64, 0.5);
//   inst->Process(block, 256);
//   auto state = inst->SaveState();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/utf16.hpp"
#include "tests/host/host_objects.hpp"
#include "vexkit/abi/interfaces.hpp"
#include "vexkit/host/buffers.hpp"
#include "vexkit/host/module.hpp"

namespace testhost {

using vexkit::host::BundleBinary;

// A 16-bit string field of the module's as UTF-8, up to its terminator or the field's end.
template <size_t N>
std::string Text(const char16_t (&field)[N]) {
  return base::UTF16ToUTF8(field, N);
}

// Buffers and host objects for processing blocks of up to `maxSamples` samples. Nothing
// here allocates once constructed, so a block can run inside an allocation count.
class AudioBlock : public vexkit::host::AudioBuffers {
 public:
  explicit AudioBlock(int32_t maxSamples, int32_t inputChannels = 2, int32_t outputChannels = 2);

  ParameterChanges inputChanges;
  ParameterChanges outputChanges;
  EventList inputEvents;
  EventList outputEvents;
  abi::ProcessContext context{};

  // Every input sample set to `v`; outputs set to a marker so that untouched samples show.
  void Fill(float v);
  // The record for one call of `numSamples` samples (pointers into this block).
  abi::ProcessData& Data(int32_t numSamples);
  // Clears the changes and events of both directions.
  void ClearHostData();

 private:
  abi::ProcessData data_{};
};

// One instance, held through its IComponent face with the other faces queried from it.
class Instance {
 public:
  // Takes over one reference on `component`.
  explicit Instance(abi::IComponent* component);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  abi::IComponent* component = nullptr;
  abi::IAudioProcessor* audio = nullptr;
  abi::IEditController* controller = nullptr;

  abi::tresult Initialize(void* context = nullptr);
  abi::tresult Setup(double sampleRate, int32_t maxBlock, int32_t processMode = abi::kRealtime);
  abi::tresult SetActive(bool on);
  abi::tresult SetProcessing(bool on);
  // initialize, setupProcessing, setActive(true), setProcessing(true); the first failure.
  abi::tresult Start(double sampleRate, int32_t maxBlock);
  // setProcessing(false), setActive(false).
  void Stop();
  abi::tresult Process(AudioBlock& block, int32_t numSamples);

  std::vector<uint8_t> SaveState(abi::tresult* result = nullptr);
  abi::tresult LoadState(const std::vector<uint8_t>& bytes);

  double GetParam(abi::ParamID id);
  // The controller's value of `id` in plain units (normalizedParamToPlain of GetParam).
  double GetPlain(abi::ParamID id);
  abi::tresult SetParam(abi::ParamID id, double normalized);

  // Queries `iid` on the component face; null when refused. The caller releases it.
  void* Query(const abi::IID& iid);
  // Releases every face held here (the final release of the instance).
  void Release();

 private:
  bool initialized_ = false;
};

class Module {
 public:
  // Loads the bundle; null with `error` set when the module cannot be used.
  static std::unique_ptr<Module> Load(const std::string& bundleDir, std::string* error = nullptr);
  // Releases the factory, calls ModuleExit and unloads.
  ~Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  void* Symbol(const char* name) const { return loaded_->Symbol(name); }
  abi::IPluginFactory* Factory() const { return loaded_->Factory(); }

  int32_t ClassCount() const;
  abi::PClassInfo ClassInfo(int32_t index, abi::tresult* result = nullptr) const;
  abi::IID ClassID(int32_t index) const;

  // createInstance with the class ID of class `index` and `iid`.
  abi::tresult CreateRaw(const abi::IID& cid, const abi::IID& iid, void** obj) const;
  // A new instance of class `index` through its IComponent face; null when refused.
  std::unique_ptr<Instance> Create(int32_t index) const;

 private:
  explicit Module(std::unique_ptr<vexkit::host::Module> loaded) : loaded_(std::move(loaded)) {}
  std::unique_ptr<vexkit::host::Module> loaded_;
};

}  // namespace testhost
