/*
 * Loads a plug-in module, lists its classes, creates one instance of a class and drives it through
 * offline stereo processing. Control runs from Module::Load through Create to parameter calls such
 * as SetByText or SelectProgram, then Start, repeated Process calls and Stop. Each Instance shares
 * ownership of the loaded module, so the plug-in's code stays mapped until the last Module or
 * Instance using it is gone. Parameter changes go through the edit controller, while audio goes
 * through the processor; both are faces of the one component. Calls the plug-in refuses mostly
 * come back as errors wrapping ErrHostCall.
 */
#include "tools/quelbrand-batch/host.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/format.hpp"
#include "base/utf16.hpp"
#include "vexkit/host/buffers.hpp"
#include "vexkit/host/changes.hpp"
#include "vexkit/host/events.hpp"
#include "vexkit/host/handler.hpp"
#include "vexkit/host/module.hpp"

namespace quelbrand_batch {

namespace abi = vexkit::abi;

// ---- text ------------------------------------------------------------------------

std::string ToUTF8(const char16_t* s, size_t max) { return base::UTF16ToUTF8(s, max); }

std::u16string ToUTF16(const std::string& s) { return base::UTF8ToUTF16(s); }

namespace {

// Copies a fixed-size char field of the plug-in's class info. strnlen stops at the field's end, so
// a name that fills the field without a terminating zero is not read past it.
std::string Fixed8(const char* s, size_t max) { return std::string(s, strnlen(s, max)); }

// Folds case byte by byte, so letters that take several bytes in UTF-8 are not folded as
// characters. The cast to unsigned char matters because tolower is undefined for negative values
// other than EOF.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts a null face, as ~Impl meets one when Create failed before every interface was obtained,
// and clears the pointer so that it cannot be released twice.
template <class Face>
void Release(Face*& f) {
  if (f != nullptr) abi::Release(f);
  f = nullptr;
}

// stat follows symbolic links, so a link to a shared object counts as a file, while a folder or a
// path that cannot be read does not.
bool IsFile(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

using vexkit::host::SharedObjectOf;

// The loader's failure as this tool words it.
std::string LoadFailure(const base::Error& e) {
  if (base::Is(e, vexkit::host::ErrEntryPoints)) {
    return "it does not export ModuleEntry, ModuleExit and GetPluginFactory";
  }
  if (base::Is(e, vexkit::host::ErrModuleEntry)) return "ModuleEntry failed";
  if (base::Is(e, vexkit::host::ErrNoFactory)) return "GetPluginFactory gave no factory";
  // Any other failure keeps the loader's own message, since the three above are the only ones
  // reworded.
  return e.Message();
}

}  // namespace

// ---- module ----------------------------------------------------------------------

struct Module::Impl {
  std::unique_ptr<vexkit::host::Module> loaded;
  abi::IPluginFactory* factory = nullptr;  // loaded's
};

// A default-constructed or moved-from Module has a null impl_. Path, Classes and Create use impl_
// without a check, so they may be called only on a Module that came from Load.
Module::Module() = default;
Module::~Module() = default;
Module::Module(Module&&) noexcept = default;
Module& Module::operator=(Module&&) noexcept = default;

const std::string& Module::Path() const noexcept { return impl_->loaded->Path(); }

base::Result<Module> Module::Load(const std::string& path) {
  const std::string so = SharedObjectOf(path);
  // Checked before loading so that a wrong path is reported with the file that was looked for,
  // which in a bundle differs from the path the user gave.
  if (!IsFile(so)) return base::Fail(base::Errorf("load %q: %w: no file %q", path, ErrModule, so));
  // RTLD_NOW resolves undefined functions at load time, so a library with a missing symbol fails
  // here with an error instead of ending the process at the first call in mid-run.
  auto loaded = vexkit::host::Module::Load(so, RTLD_NOW);
  if (!loaded) return base::Fail(base::Errorf("load %q: %w: %s", path, ErrModule, LoadFailure(loaded.error())));
  auto impl = std::make_shared<Impl>();
  impl->loaded = std::move(*loaded);
  impl->factory = impl->loaded->Factory();
  Module m;
  m.impl_ = std::move(impl);
  return m;
}

// Asks the factory about each class in turn and leaves out those whose info it does not give.
// Positions in the result can therefore differ from factory indexes; Create identifies a class by
// its cid and is not affected.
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
  // Declared first so that it is destroyed last: members go in reverse order, after the body of
  // ~Impl has released the faces, whose code lives in this module.
  std::shared_ptr<Module::Impl> module;  // keeps the code loaded while faces exist
  std::string className;
  abi::IComponent* component = nullptr;
  abi::IAudioProcessor* processor = nullptr;
  abi::IEditController* controller = nullptr;
  // Optional: it stays null when the component has no IUnitInfo, and Programs then returns an
  // empty list.
  abi::IUnitInfo* units = nullptr;
  // These three flags record which steps succeeded, so that Stop and the destructor undo just
  // those.
  bool initialized = false;
  bool active = false;
  bool processing = false;
  std::vector<ParameterEntry> parameters;
  double sampleRate = 0;
  // Frames processed since Start, given to the plug-in as the time of the next block.
  int64_t position = 0;
  // Parameters are set through the controller before processing starts, and there are no
  // notes: the lists are empty and have no room for what the plug-in would send back.
  vexkit::host::ParameterChanges inChanges{0};
  vexkit::host::ParameterChanges outChanges{0};
  vexkit::host::EventList inEvents{0};
  vexkit::host::EventList outEvents{0};
  vexkit::host::HostApplication host{u"quelbrand-batch"};
  // Edits made by the plug-in itself: an offline run has no one to tell.
  vexkit::host::ComponentHandler handler;

  // Unwinds in the reverse order of Create and Start: processing, activation, handler, terminate,
  // then the references. The handler is detached and the component terminated while host and
  // handler, which are members, still exist. It also cleans up after a Create or Start that failed
  // halfway.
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

// Defaulted here and not in the header because unique_ptr needs the complete Impl to destroy it.
// As with Module, an Instance without an impl_ must not be used.
Instance::Instance() = default;
Instance::~Instance() = default;
Instance::Instance(Instance&&) noexcept = default;
Instance& Instance::operator=(Instance&&) noexcept = default;

// Picks the class by exact, case-sensitive name among the audio classes, creates its component,
// initialises it, queries the other interfaces and reads the parameter list once. On each early
// return inst goes out of scope and ~Impl releases what had been obtained so far.
base::Result<Instance> Module::Create(const std::string& className) const {
  const auto classes = Classes();
  const ClassEntry* chosen = nullptr;
  std::string names;
  for (const auto& c : classes) {
    if (c.category != "Audio Module Class") continue;
    names += (names.empty() ? "" : ", ") + base::Quote(c.name);
    // Points into classes, which stays unchanged until the function ends. If two audio classes had
    // the same name, the later one would be taken.
    if (c.name == className) chosen = &c;
  }
  if (chosen == nullptr)
    return base::Fail(base::Errorf("plug-in class %q: %w (the module offers %s)", className, ErrUnknownClass,
                                   names.empty() ? std::string("none") : names));
  Instance inst;
  // The Impl is on the heap, so moving the Instance does not move it. The plug-in is handed the
  // addresses of its host and handler members and may keep them.
  inst.impl_ = std::make_unique<Instance::Impl>();
  auto& I = *inst.impl_;
  I.module = impl_;
  I.className = className;
  void* obj = nullptr;
  auto* f = impl_->factory;
  if (f->vtbl->createInstance(f, chosen->cid.data(), abi::IComponent_iid.data(), &obj) != abi::kResultOk ||
      obj == nullptr)
    return base::Fail(base::Errorf("create %q: %w: createInstance refused", className, ErrHostCall));
  I.component = static_cast<abi::IComponent*>(obj);
  if (I.component->vtbl->initialize(I.component, I.host.Interface()) != abi::kResultOk)
    return base::Fail(base::Errorf("create %q: %w: initialize refused", className, ErrHostCall));
  // Set only after initialize succeeded, so that terminate is not called on a component that was
  // never initialised.
  I.initialized = true;
  I.processor = abi::Query<abi::IAudioProcessor>(I.component, abi::IAudioProcessor_iid);
  if (I.processor == nullptr)
    return base::Fail(base::Errorf("create %q: %w: no IAudioProcessor", className, ErrHostCall));
  I.controller = abi::Query<abi::IEditController>(I.component, abi::IEditController_iid);
  if (I.controller == nullptr)
    return base::Fail(
        base::Errorf("create %q: %w: no IEditController on the component (separate controllers are not supported)",
                     className, ErrHostCall));
  I.units = abi::Query<abi::IUnitInfo>(I.component, abi::IUnitInfo_iid);
  I.handler.record = false;
  I.controller->vtbl->setComponentHandler(I.controller, I.handler.Interface());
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
  // The exact pass covers the whole list before case is ignored. With titles "gain" and "Gain",
  // asking for "Gain" gives the second one and asking for "GAIN" gives the first.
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

// Text for display only: "?" stands for a value the plug-in does not put into words, so the result
// is not always something Parse accepts.
std::string Instance::Text(uint32_t id, double normalized) const {
  abi::String128 s{};
  if (impl_->controller->vtbl->getParamStringByValue(impl_->controller, id, normalized, s) != abi::kResultOk)
    return "?";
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

// Lets the plug-in turn the text into a normalized value and then sets it. When the text is
// refused, the error quotes the parameter's current value as the plug-in writes it, as an example
// of the form it reads.
base::Status Instance::SetByText(const std::string& title, const std::string& text) {
  auto p = FindParameter(title);
  if (!p) return base::Fail(p.error());
  auto v = Parse(p->id, text);
  if (!v)
    return base::Fail(base::Errorf("parameter %q: %w (the plug-in reads text such as %q)", p->title, v.error(),
                                   Text(p->id, Get(p->id))));
  return Set(p->id, *v);
}

// Reads the first program list only; further lists are not looked at.
std::vector<std::string> Instance::Programs() const {
  std::vector<std::string> out;
  auto* u = impl_->units;
  if (u == nullptr || u->vtbl->getProgramListCount(u) < 1) return out;
  abi::ProgramListInfo list{};
  if (u->vtbl->getProgramListInfo(u, 0, &list) != abi::kResultOk) return out;
  for (int i = 0; i < list.programCount; ++i) {
    abi::String128 name{};
    // Stops at the first name that cannot be read instead of skipping it. SelectProgram uses
    // positions in this list as program indexes, so a gap would shift every later program by one.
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
    // A stepped parameter with stepCount n has n + 1 values, spread evenly over 0 to 1. With four
    // programs and a stepCount of 3, index 2 becomes 2/3. A stepCount of 0 would divide by zero,
    // so 0 is sent.
    const double normalized = p.stepCount > 0 ? static_cast<double>(index) / p.stepCount : 0.0;
    if (auto st = Set(p.id, normalized); !st) return base::Fail(base::Errorf("program %q: %w", name, st.error()));
    return {};
  }
  return base::Fail(
      base::Errorf("program %q: %w: the plug-in has no program-change parameter", name, ErrUnknownProgram));
}

// Reads each value from other by this instance's parameter ids, so both should be of the same
// class. Program selectors are left out because setting one could replace values already copied,
// and read-only parameters because a host cannot set them. The first refusal ends the copy with
// the earlier values already set.
base::Status Instance::CopyParameters(const Instance& other) {
  for (const auto& p : impl_->parameters) {
    if ((p.flags & (abi::kIsProgramChange | abi::kIsReadOnly)) != 0) continue;
    if (auto st = Set(p.id, other.Get(p.id)); !st) return st;
  }
  return {};
}

// The order follows the VST3 life cycle: buses and setupProcessing come while the component is
// inactive, then setActive, then setProcessing. Each flag is set right after its step succeeds, so
// a failed Start can be undone by Stop or the destructor.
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
    return base::Fail(
        base::Errorf("start: %w: setupProcessing(%v Hz, %d frames) refused", ErrHostCall, sampleRate, maxBlock));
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

// Runs one block. The context and bus structures live on the stack and are valid only during the
// call.
base::Status Instance::Process(const float* inL, const float* inR, float* outL, float* outR, int n) {
  auto& I = *impl_;
  // The VST3 bus structure has no const sample pointers, hence the cast; the caller's input is
  // meant to be read only.
  float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
  float* outs[2] = {outL, outR};
  abi::AudioBusBuffers inBus = vexkit::host::Bus(ins, 2);
  abi::AudioBusBuffers outBus = vexkit::host::Bus(outs, 2);
  abi::ProcessContext ctx{};
  ctx.sampleRate = I.sampleRate;
  ctx.projectTimeSamples = I.position;
  ctx.continousTimeSamples = I.position;
  ctx.state = abi::kPlaying | abi::kContTimeValid;
  abi::ProcessData data = vexkit::host::BlockData(&inBus, &outBus, n, abi::kOffline);
  data.inputParameterChanges = I.inChanges.Interface();
  data.outputParameterChanges = I.outChanges.Interface();
  data.inputEvents = I.inEvents.Interface();
  data.outputEvents = I.outEvents.Interface();
  data.processContext = &ctx;
  const abi::tresult r = I.processor->vtbl->process(I.processor, &data);
  if (r != abi::kResultOk)
    return base::Fail(base::Errorf("process at frame %d: %w (result %d)", I.position, ErrHostCall, r));
  // Advances only on success, so an error names the first frame of the block that failed. After
  // two blocks of 1024 frames, a failure in the third is reported at frame 2048.
  I.position += n;
  return {};
}

// Reverses the last two steps of Start. The flags make a second call, or a call without Start, do
// nothing, and keep the destructor from repeating the steps.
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

// Prefers the installed bundle, then the one from the build. If neither has its shared object, the
// installed path is returned all the same, so that the load error names the usual place. Without a
// usable HOME the result is a name relative to the current folder.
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

}  // namespace quelbrand_batch
