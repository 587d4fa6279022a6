#include "tests/host/host.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace testhost {

// ---- AudioBlock ----

AudioBlock::AudioBlock(int32_t maxSamples, int32_t inputChannels, int32_t outputChannels)
    : AudioBuffers(maxSamples, inputChannels, outputChannels) {
  context.sampleRate = 48000;
}

void AudioBlock::Fill(float v) {
  for (auto& c : in) std::fill(c.begin(), c.end(), v);
  for (auto& c : out) std::fill(c.begin(), c.end(), -777.0f);
}

void AudioBlock::ClearHostData() {
  inputChanges.Clear();
  outputChanges.Clear();
  inputEvents.Clear();
  outputEvents.Clear();
}

abi::ProcessData& AudioBlock::Data(int32_t numSamples) {
  data_ = AudioBuffers::Data(numSamples);
  data_.inputParameterChanges = inputChanges.Interface();
  data_.outputParameterChanges = outputChanges.Interface();
  data_.inputEvents = inputEvents.Interface();
  data_.outputEvents = outputEvents.Interface();
  data_.processContext = &context;
  return data_;
}

// ---- Instance ----

Instance::Instance(abi::IComponent* c) : component(c) {
  audio = abi::Query<abi::IAudioProcessor>(component, abi::IAudioProcessor_iid);
  controller = abi::Query<abi::IEditController>(component, abi::IEditController_iid);
}

Instance::~Instance() { Release(); }

void Instance::Release() {
  if (audio != nullptr) abi::Release(std::exchange(audio, nullptr));
  if (controller != nullptr) abi::Release(std::exchange(controller, nullptr));
  if (component != nullptr) abi::Release(std::exchange(component, nullptr));
}

abi::tresult Instance::Initialize(void* context) {
  initialized_ = true;
  return component->vtbl->initialize(component, context);
}

abi::tresult Instance::Setup(double sampleRate, int32_t maxBlock, int32_t processMode) {
  abi::ProcessSetup s{};
  s.processMode = processMode;
  s.symbolicSampleSize = abi::kSample32;
  s.maxSamplesPerBlock = maxBlock;
  s.sampleRate = sampleRate;
  return audio->vtbl->setupProcessing(audio, &s);
}

abi::tresult Instance::SetActive(bool on) { return component->vtbl->setActive(component, on ? 1 : 0); }
abi::tresult Instance::SetProcessing(bool on) { return audio->vtbl->setProcessing(audio, on ? 1 : 0); }

abi::tresult Instance::Start(double sampleRate, int32_t maxBlock) {
  if (!initialized_) {
    if (abi::tresult r = Initialize(); r != abi::kResultOk) return r;
  }
  if (abi::tresult r = Setup(sampleRate, maxBlock); r != abi::kResultOk) return r;
  if (abi::tresult r = SetActive(true); r != abi::kResultOk) return r;
  return SetProcessing(true);
}

void Instance::Stop() {
  SetProcessing(false);
  SetActive(false);
}

abi::tresult Instance::Process(AudioBlock& block, int32_t numSamples) {
  return audio->vtbl->process(audio, &block.Data(numSamples));
}

std::vector<uint8_t> Instance::SaveState(abi::tresult* result) {
  MemoryStream s;
  const abi::tresult r = component->vtbl->getState(component, s.Interface());
  if (result != nullptr) *result = r;
  return s.Bytes();
}

abi::tresult Instance::LoadState(const std::vector<uint8_t>& bytes) {
  MemoryStream s(bytes);
  return component->vtbl->setState(component, s.Interface());
}

double Instance::GetParam(abi::ParamID id) { return controller->vtbl->getParamNormalized(controller, id); }
abi::tresult Instance::SetParam(abi::ParamID id, double v) {
  return controller->vtbl->setParamNormalized(controller, id, v);
}

double Instance::GetPlain(abi::ParamID id) {
  return controller->vtbl->normalizedParamToPlain(controller, id, GetParam(id));
}

void* Instance::Query(const abi::IID& iid) { return abi::Query<void>(component, iid); }

// ---- Module ----

std::unique_ptr<Module> Module::Load(const std::string& bundleDir, std::string* error) {
  auto loaded = vexkit::host::Module::Load(BundleBinary(bundleDir), RTLD_LAZY);
  if (!loaded) {
    if (error != nullptr) *error = loaded.error().Message();
    return nullptr;
  }
  return std::unique_ptr<Module>(new Module(std::move(*loaded)));
}

int32_t Module::ClassCount() const { return Factory()->vtbl->countClasses(Factory()); }

abi::PClassInfo Module::ClassInfo(int32_t index, abi::tresult* result) const {
  abi::PClassInfo info;
  std::memset(&info, 0xAB, sizeof info);  // shows what the module leaves unwritten
  const abi::tresult r = Factory()->vtbl->getClassInfo(Factory(), index, &info);
  if (result != nullptr) *result = r;
  return info;
}

abi::IID Module::ClassID(int32_t index) const {
  const abi::PClassInfo info = ClassInfo(index);
  return abi::IIDFromBytes(info.cid);
}

abi::tresult Module::CreateRaw(const abi::IID& cid, const abi::IID& iid, void** obj) const {
  return Factory()->vtbl->createInstance(Factory(), cid.data(), iid.data(), obj);
}

std::unique_ptr<Instance> Module::Create(int32_t index) const {
  void* obj = nullptr;
  if (CreateRaw(ClassID(index), abi::IComponent_iid, &obj) != abi::kResultOk || obj == nullptr) return nullptr;
  return std::make_unique<Instance>(static_cast<abi::IComponent*>(obj));
}

}  // namespace testhost
