#include "tools/quelbrand-batch/host.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/gofmt.hpp"

namespace batch {

namespace abi = vexkit::abi;

// ---- text ------------------------------------------------------------------------

std::string ToUTF8(const char16_t* s, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && s[i] != 0; ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < max && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string ToUTF16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

namespace {

std::string Fixed8(const char* s, size_t max) { return std::string(s, strnlen(s, max)); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- the host's own objects ------------------------------------------------------
// They live as long as the program (static storage), so reference counting is a no-op.

uint32_t StaticAddRef(void*) { return 1; }
uint32_t StaticRelease(void*) { return 1; }

template <const abi::IID* Own>
abi::tresult AnswerOwn(void* self, const char* iid, void** obj) {
  if (iid == nullptr || obj == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, *Own)) {
    *obj = self;
    return abi::kResultOk;
  }
  *obj = nullptr;
  return abi::kNoInterface;
}

// IHostApplication: the context handed to initialize. Called on the host (calling) thread
// while the instance is being set up; it creates no objects for the plug-in.
abi::tresult HostGetName(void*, abi::TChar* name) {
  if (name == nullptr) return abi::kInvalidArgument;
  const std::u16string n = u"quelbrand-batch";
  std::copy(n.begin(), n.end(), name);
  name[n.size()] = 0;
  return abi::kResultOk;
}
abi::tresult HostCreateInstance(void*, char*, char*, void** obj) {
  if (obj != nullptr) *obj = nullptr;
  return abi::kResultFalse;
}
const abi::IHostApplicationVtbl kHostVtbl = {AnswerOwn<&abi::IHostApplication_iid>, StaticAddRef, StaticRelease,
                                            HostGetName, HostCreateInstance};
abi::IHostApplication gHost{&kHostVtbl};

// IComponentHandler: edits made by the plug-in itself (any thread the plug-in calls from);
// an offline run has no one to tell, so each is acknowledged and dropped.
abi::tresult HandlerEdit(void*, abi::ParamID) { return abi::kResultOk; }
abi::tresult HandlerPerform(void*, abi::ParamID, abi::ParamValue) { return abi::kResultOk; }
abi::tresult HandlerRestart(void*, abi::int32) { return abi::kResultOk; }
const abi::IComponentHandlerVtbl kHandlerVtbl = {AnswerOwn<&abi::IComponentHandler_iid>, StaticAddRef, StaticRelease,
                                                HandlerEdit, HandlerPerform, HandlerEdit, HandlerRestart};
abi::IComponentHandler gHandler{&kHandlerVtbl};

// IParameterChanges with no changes in, and no room for changes out: parameters are set
// through the controller before processing starts. Called on the processing thread.
abi::int32 ChangesCount(void*) { return 0; }
abi::IParamValueQueue* ChangesGet(void*, abi::int32) { return nullptr; }
abi::IParamValueQueue* ChangesAdd(void*, const abi::ParamID*, abi::int32* index) {
  if (index != nullptr) *index = -1;
  return nullptr;
}
const abi::IParameterChangesVtbl kChangesVtbl = {AnswerOwn<&abi::IParameterChanges_iid>, StaticAddRef, StaticRelease,
                                                ChangesCount, ChangesGet, ChangesAdd};

// IEventList: no note events. Called on the processing thread during process().
abi::int32 EventsCount(void*) { return 0; }
abi::tresult EventsGet(void*, abi::int32, abi::Event*) { return abi::kInvalidArgument; }
abi::tresult EventsAdd(void*, abi::Event*) { return abi::kResultFalse; }
const abi::IEventListVtbl kEventsVtbl = {AnswerOwn<&abi::IEventList_iid>, StaticAddRef, StaticRelease, EventsCount,
                                        EventsGet, EventsAdd};

template <class Face>
Face* QueryFace(void* object, const abi::IID& iid) {
  void* out = nullptr;
  auto* unknown = static_cast<abi::FUnknown*>(object);
  if (unknown->vtbl->queryInterface(object, iid.data(), &out) != abi::kResultOk) return nullptr;
  return static_cast<Face*>(out);
}

template <class Face>
void Release(Face*& f) {
  if (f != nullptr) f->vtbl->release(f);
  f = nullptr;
}

bool IsFile(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The shared object inside a bundle: Name.vst3/Contents/x86_64-linux/Name.so.
std::string SharedObjectOf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return path;
  fs::path bundle = fs::path(path);
  if (bundle.filename().empty()) bundle = bundle.parent_path();
  const std::string name = bundle.stem().string();
  return (bundle / "Contents" / "x86_64-linux" / (name + ".so")).string();
}

}  // namespace

// ---- module ----------------------------------------------------------------------

struct Module::Impl {
  std::string path;
  void* handle = nullptr;
  abi::IPluginFactory* factory = nullptr;
  bool entered = false;
  ~Impl() {
    Release(factory);
    if (entered) {
      if (auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"))) exit();
    }
    if (handle != nullptr) dlclose(handle);
  }
};

Module::Module() = default;
Module::~Module() = default;
Module::Module(Module&&) noexcept = default;
Module& Module::operator=(Module&&) noexcept = default;

const std::string& Module::Path() const noexcept { return impl_->path; }

base::Result<Module> Module::Load(const std::string& path) {
  const std::string so = SharedObjectOf(path);
  if (!IsFile(so)) return base::Fail(base::Errorf("load %q: %w: no file %q", path, ErrModule, so));
  auto impl = std::make_shared<Impl>();
  impl->path = so;
  dlerror();
  impl->handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (impl->handle == nullptr) return base::Fail(base::Errorf("load %q: %w: %s", path, ErrModule, dlerror()));
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(impl->handle, "ModuleEntry"));
  auto getFactory = reinterpret_cast<abi::IPluginFactory* (*)()>(dlsym(impl->handle, "GetPluginFactory"));
  if (entry == nullptr || getFactory == nullptr || dlsym(impl->handle, "ModuleExit") == nullptr)
    return base::Fail(base::Errorf("load %q: %w: it does not export ModuleEntry, ModuleExit and GetPluginFactory",
                                   path, ErrModule));
  if (!entry(impl->handle)) return base::Fail(base::Errorf("load %q: %w: ModuleEntry failed", path, ErrModule));
  impl->entered = true;
  impl->factory = getFactory();
  if (impl->factory == nullptr) return base::Fail(base::Errorf("load %q: %w: GetPluginFactory gave no factory", path, ErrModule));
  Module m;
  m.impl_ = std::move(impl);
  return m;
}

std::vector<ClassEntry> Module::Classes() const {
  std::vector<ClassEntry> out;
  auto* f = impl_->factory;
  const int n = f->vtbl->countClasses(f);
  for (int i = 0; i < n; ++i) {
    abi::PClassInfo info{};
    if (f->vtbl->getClassInfo(f, i, &info) != abi::kResultOk) continue;
    ClassEntry e;
    e.cid = abi::IIDFromBytes(info.cid);
    e.name = Fixed8(info.name, sizeof(info.name));
    e.category = Fixed8(info.category, sizeof(info.category));
    out.push_back(std::move(e));
  }
  return out;
}

// ---- instance --------------------------------------------------------------------

struct Instance::Impl {
  std::shared_ptr<Module::Impl> module;  // keeps the code loaded while faces exist
  std::string className;
  abi::IComponent* component = nullptr;
  abi::IAudioProcessor* processor = nullptr;
  abi::IEditController* controller = nullptr;
  abi::IUnitInfo* units = nullptr;
  bool initialized = false;
  bool active = false;
  bool processing = false;
  std::vector<ParameterEntry> parameters;
  double sampleRate = 0;
  int64_t position = 0;
  abi::IParameterChanges inChanges{&kChangesVtbl};
  abi::IParameterChanges outChanges{&kChangesVtbl};
  abi::IEventList inEvents{&kEventsVtbl};
  abi::IEventList outEvents{&kEventsVtbl};

  ~Impl() {
    if (processing) processor->vtbl->setProcessing(processor, 0);
    if (active) component->vtbl->setActive(component, 0);
    if (controller != nullptr) controller->vtbl->setComponentHandler(controller, nullptr);
    if (initialized) component->vtbl->terminate(component);
    Release(units);
    Release(controller);
    Release(processor);
    Release(component);
  }
};

Instance::Instance() = default;
Instance::~Instance() = default;
Instance::Instance(Instance&&) noexcept = default;
Instance& Instance::operator=(Instance&&) noexcept = default;

base::Result<Instance> Module::Create(const std::string& className) const {
  const auto classes = Classes();
  const ClassEntry* chosen = nullptr;
  std::string names;
  for (const auto& c : classes) {
    if (c.category != "Audio Module Class") continue;
    names += (names.empty() ? "" : ", ") + base::Quote(c.name);
    if (c.name == className) chosen = &c;
  }
  if (chosen == nullptr)
    return base::Fail(base::Errorf("plug-in class %q: %w (the module offers %s)", className, ErrUnknownClass,
                                   names.empty() ? std::string("none") : names));
  Instance inst;
  inst.impl_ = std::make_unique<Instance::Impl>();
  auto& I = *inst.impl_;
  I.module = impl_;
  I.className = className;
  void* obj = nullptr;
  auto* f = impl_->factory;
  if (f->vtbl->createInstance(f, chosen->cid.data(), abi::IComponent_iid.data(), &obj) != abi::kResultOk || obj == nullptr)
    return base::Fail(base::Errorf("create %q: %w: createInstance refused", className, ErrHostCall));
  I.component = static_cast<abi::IComponent*>(obj);
  if (I.component->vtbl->initialize(I.component, &gHost) != abi::kResultOk)
    return base::Fail(base::Errorf("create %q: %w: initialize refused", className, ErrHostCall));
  I.initialized = true;
  I.processor = QueryFace<abi::IAudioProcessor>(I.component, abi::IAudioProcessor_iid);
  if (I.processor == nullptr)
    return base::Fail(base::Errorf("create %q: %w: no IAudioProcessor", className, ErrHostCall));
  I.controller = QueryFace<abi::IEditController>(I.component, abi::IEditController_iid);
  if (I.controller == nullptr)
    return base::Fail(base::Errorf("create %q: %w: no IEditController on the component (separate controllers are not supported)",
                                   className, ErrHostCall));
  I.units = QueryFace<abi::IUnitInfo>(I.component, abi::IUnitInfo_iid);
  I.controller->vtbl->setComponentHandler(I.controller, &gHandler);
  const int n = I.controller->vtbl->getParameterCount(I.controller);
  for (int i = 0; i < n; ++i) {
    abi::ParameterInfo info{};
    if (I.controller->vtbl->getParameterInfo(I.controller, i, &info) != abi::kResultOk) continue;
    ParameterEntry e;
    e.id = info.id;
    e.title = ToUTF8(info.title, 128);
    e.units = ToUTF8(info.units, 128);
    e.stepCount = info.stepCount;
    e.defaultNormalized = info.defaultNormalizedValue;
    e.flags = info.flags;
    I.parameters.push_back(std::move(e));
  }
  return inst;
}

const std::string& Instance::ClassName() const noexcept { return impl_->className; }
const std::vector<ParameterEntry>& Instance::Parameters() const noexcept { return impl_->parameters; }

base::Result<ParameterEntry> Instance::FindParameter(const std::string& title) const {
  for (const auto& p : impl_->parameters)
    if (p.title == title) return p;
  for (const auto& p : impl_->parameters)
    if (Lower(p.title) == Lower(title)) return p;
  std::string names;
  for (const auto& p : impl_->parameters) names += (names.empty() ? "" : ", ") + base::Quote(p.title);
  return base::Fail(base::Errorf("parameter %q: %w (the plug-in has %s)", title, ErrUnknownParameter, names));
}

double Instance::Get(uint32_t id) const { return impl_->controller->vtbl->getParamNormalized(impl_->controller, id); }

base::Status Instance::Set(uint32_t id, double normalized) {
  if (impl_->controller->vtbl->setParamNormalized(impl_->controller, id, normalized) != abi::kResultOk)
    return base::Fail(base::Errorf("set parameter %d to %v: %w", id, normalized, ErrHostCall));
  return {};
}

std::string Instance::Text(uint32_t id, double normalized) const {
  abi::String128 s{};
  if (impl_->controller->vtbl->getParamStringByValue(impl_->controller, id, normalized, s) != abi::kResultOk) return "?";
  return ToUTF8(s, 128);
}

base::Result<double> Instance::Parse(uint32_t id, const std::string& text) const {
  std::u16string t = ToUTF16(text);
  t.push_back(0);
  double v = -1;
  if (impl_->controller->vtbl->getParamValueByString(impl_->controller, id, t.data(), &v) != abi::kResultOk)
    return base::Fail(base::Errorf("%q: %w", text, ErrBadValue));
  return v;
}

base::Status Instance::SetByText(const std::string& title, const std::string& text) {
  auto p = FindParameter(title);
  if (!p) return base::Fail(p.error());
  auto v = Parse(p->id, text);
  if (!v)
    return base::Fail(base::Errorf("parameter %q: %w (the plug-in reads text such as %q)", p->title, v.error(),
                                   Text(p->id, Get(p->id))));
  return Set(p->id, *v);
}

std::vector<std::string> Instance::Programs() const {
  std::vector<std::string> out;
  auto* u = impl_->units;
  if (u == nullptr || u->vtbl->getProgramListCount(u) < 1) return out;
  abi::ProgramListInfo list{};
  if (u->vtbl->getProgramListInfo(u, 0, &list) != abi::kResultOk) return out;
  for (int i = 0; i < list.programCount; ++i) {
    abi::String128 name{};
    if (u->vtbl->getProgramName(u, list.id, i, name) != abi::kResultOk) break;
    out.push_back(ToUTF8(name, 128));
  }
  return out;
}

base::Status Instance::SelectProgram(const std::string& name) {
  const auto names = Programs();
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) {
    std::string all;
    for (const auto& n : names) all += (all.empty() ? "" : ", ") + base::Quote(n);
    return base::Fail(base::Errorf("program %q: %w (the plug-in has %s)", name, ErrUnknownProgram,
                                   all.empty() ? std::string("none") : all));
  }
  const int index = static_cast<int>(it - names.begin());
  for (const auto& p : impl_->parameters) {
    if ((p.flags & abi::kIsProgramChange) == 0) continue;
    const double normalized = p.stepCount > 0 ? static_cast<double>(index) / p.stepCount : 0.0;
    if (auto st = Set(p.id, normalized); !st) return base::Fail(base::Errorf("program %q: %w", name, st.error()));
    return {};
  }
  return base::Fail(base::Errorf("program %q: %w: the plug-in has no program-change parameter", name, ErrUnknownProgram));
}

base::Status Instance::CopyParameters(const Instance& other) {
  for (const auto& p : impl_->parameters) {
    if ((p.flags & (abi::kIsProgramChange | abi::kIsReadOnly)) != 0) continue;
    if (auto st = Set(p.id, other.Get(p.id)); !st) return st;
  }
  return {};
}

base::Status Instance::Start(double sampleRate, int maxBlock) {
  auto& I = *impl_;
  abi::SpeakerArrangement in = abi::SpeakerArr::kStereo, out = abi::SpeakerArr::kStereo;
  // The effect's buses are stereo already; a refusal here changes nothing.
  I.processor->vtbl->setBusArrangements(I.processor, &in, 1, &out, 1);
  I.component->vtbl->activateBus(I.component, abi::kAudio, abi::kInput, 0, 1);
  I.component->vtbl->activateBus(I.component, abi::kAudio, abi::kOutput, 0, 1);
  if (I.processor->vtbl->canProcessSampleSize(I.processor, abi::kSample32) != abi::kResultOk)
    return base::Fail(base::Errorf("start: %w: 32-bit samples refused", ErrHostCall));
  abi::ProcessSetup setup{};
  setup.processMode = abi::kOffline;
  setup.symbolicSampleSize = abi::kSample32;
  setup.maxSamplesPerBlock = maxBlock;
  setup.sampleRate = sampleRate;
  if (I.processor->vtbl->setupProcessing(I.processor, &setup) != abi::kResultOk)
    return base::Fail(base::Errorf("start: %w: setupProcessing(%v Hz, %d frames) refused", ErrHostCall, sampleRate, maxBlock));
  if (I.component->vtbl->setActive(I.component, 1) != abi::kResultOk)
    return base::Fail(base::Errorf("start: %w: setActive refused", ErrHostCall));
  I.active = true;
  if (I.processor->vtbl->setProcessing(I.processor, 1) != abi::kResultOk)
    return base::Fail(base::Errorf("start: %w: setProcessing refused", ErrHostCall));
  I.processing = true;
  I.sampleRate = sampleRate;
  I.position = 0;
  return {};
}

base::Status Instance::Process(const float* inL, const float* inR, float* outL, float* outR, int n) {
  auto& I = *impl_;
  float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
  float* outs[2] = {outL, outR};
  abi::AudioBusBuffers inBus{};
  inBus.numChannels = 2;
  inBus.channelBuffers32 = ins;
  abi::AudioBusBuffers outBus{};
  outBus.numChannels = 2;
  outBus.channelBuffers32 = outs;
  abi::ProcessContext ctx{};
  ctx.sampleRate = I.sampleRate;
  ctx.projectTimeSamples = I.position;
  ctx.continousTimeSamples = I.position;
  ctx.state = abi::kPlaying | abi::kContTimeValid;
  abi::ProcessData data{};
  data.processMode = abi::kOffline;
  data.symbolicSampleSize = abi::kSample32;
  data.numSamples = n;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = &I.inChanges;
  data.outputParameterChanges = &I.outChanges;
  data.inputEvents = &I.inEvents;
  data.outputEvents = &I.outEvents;
  data.processContext = &ctx;
  const abi::tresult r = I.processor->vtbl->process(I.processor, &data);
  if (r != abi::kResultOk) return base::Fail(base::Errorf("process at frame %d: %w (result %d)", I.position, ErrHostCall, r));
  I.position += n;
  return {};
}

base::Status Instance::Stop() {
  auto& I = *impl_;
  if (I.processing) I.processor->vtbl->setProcessing(I.processor, 0);
  I.processing = false;
  if (I.active) I.component->vtbl->setActive(I.component, 0);
  I.active = false;
  return {};
}

#ifndef QB_BATCH_BUILD_BUNDLE
#define QB_BATCH_BUILD_BUNDLE ""
#endif

std::string DefaultPluginPath() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
    const std::string installed = std::string(home) + "/.vst3/Quelbrand.vst3";
    if (IsFile(SharedObjectOf(installed))) return installed;
  }
  if (IsFile(SharedObjectOf(QB_BATCH_BUILD_BUNDLE))) return QB_BATCH_BUILD_BUNDLE;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
    return std::string(home) + "/.vst3/Quelbrand.vst3";
  return "Quelbrand.vst3";
}

}  // namespace batch
