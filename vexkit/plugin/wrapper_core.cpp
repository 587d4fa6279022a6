/*
 * Implements the handle-based entry points through which the host's component, audio, controller,
 * MIDI mapping and program list calls reach an instance. Apart from the final release, each entry
 * resolves its handle to a leased wrapper inside an exception guard, checks the host's pointers
 * where it uses them itself, forwards to the component or processor, and turns the outcome into a
 * result code or plain value. Component and controller state share the same load and save helpers,
 * so both interfaces act on one set of state. The final release instead unregisters the handle
 * first, then terminates the component and drops the host's handler.
 */
#include "vexkit/plugin/wrapper_core.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/framework/state/stream.hpp"
#include "vexkit/plugin/component_impl.hpp"
#include "vexkit/plugin/editor.hpp"
#include "vexkit/plugin/programs.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/plugin/wrapper_guard.hpp"
#include "vexkit/plugin/wrapper_registry.hpp"
#include "vexkit/plugin/wrapper_text.hpp"
#include "vexkit/vst3/error.hpp"
#include "vexkit/vst3/stream.hpp"

namespace vexkit::plugin {
namespace {

using abi::kResultFalse;
using abi::kResultOk;

// Length in UTF-16 units of the host's text buffers. Bare char16_t pointers carry no size, so a
// caller must provide room for all 128 units.
constexpr size_t kString128 = 128;

// Runs `body` on the live instance of `handle` under the boundary guard. A stale handle
// gives `stale`, an exception `caught`. The lease keeps the instance alive for the call.
template <class R, class F>
R withInstance(const char* where, uintptr_t handle, R stale, R caught, F&& body) noexcept {
  // R is deduced from both `stale` and `caught`, so the two must have the same type; this is why
  // the uint32_t entries pass 0u rather than 0.
  return recoverPanic<R>(where, caught, [&]() -> R {
    // The lease is local to the guarded lambda, so it is given back on return and also while an
    // exception unwinds.
    registry::lease w = lookupComponent(handle);
    // A wrapper without a component counts as stale, which lets every body use w.component without
    // a null check.
    if (!w || w->component == nullptr) return stale;
    return body(*w);
  });
}

// Every error becomes kResultFalse; the message inside the status does not reach the host.
abi::tresult code(const base::Status& st) noexcept { return st ? kResultOk : kResultFalse; }

// Writes all of `bytes` to the host's stream.
base::Status writeAll(const vst3::StreamWrapper& s, std::span<const uint8_t> bytes) {
  // Checked before the loop, so a null stream fails even when there is nothing to write.
  if (s.stream() == nullptr) return base::Fail(vst3::ErrNilStream);
  // The host may take fewer bytes than offered. With 10 bytes and a first transfer of 4, the span
  // shrinks to the last 6 and the loop goes round again. Empty input succeeds without a write.
  while (!bytes.empty()) {
    const vst3::Transfer t = s.Write(bytes);
    if (t.err) return base::Fail(t.err);
    // A transfer of zero bytes without an error would otherwise repeat forever.
    if (t.count <= 0) return base::Fail(vst3::ErrShortWrite);
    bytes = bytes.subspan(static_cast<size_t>(t.count));
  }
  return {};
}

// The editor-state capability counts only when both halves are offered.
EditorStateProvider* editorStateOf(componentWrapper& w) noexcept {
  // A null processor is fine here: dynamic_cast of a null pointer gives null, which callers read
  // as no editor state.
  return dynamic_cast<EditorStateProvider*>(w.processor());
}

abi::tresult setComponentState(componentWrapper& w, abi::IBStream* stream) {
  if (stream == nullptr) return kResultFalse;
  // The whole stream is read before the component is touched, so a failed read leaves the current
  // state as it was.
  auto bytes = vst3::StreamWrapper(stream).ReadAll();
  if (!bytes) return kResultFalse;
  // Only a processor with this capability has its latency compared; for others the 0 below is a
  // filler that is never read.
  auto* notifier = dynamic_cast<LatencyChangeProcessor*>(w.processor());
  const uint32_t latencyBefore = notifier != nullptr ? w.component->GetLatencySamples() : 0;
  const base::Status st = w.component->SetState(*bytes);
  if (!st) return kResultFalse;
  // Sent only after the new state is in place, since the host may ask for the latency again from
  // within the notification. Going from 0 to 512 samples notifies once; loading a state with equal
  // latency does not notify.
  if (notifier != nullptr && w.component->GetLatencySamples() != latencyBefore) w.notifyLatencyChanged();
  return kResultOk;
}

abi::tresult getComponentState(componentWrapper& w, abi::IBStream* stream) {
  // The state is complete in memory before the first write, so a failed save puts nothing in the
  // host's stream. A write that fails midway still leaves the earlier bytes there.
  auto bytes = w.component->GetState();
  if (!bytes || stream == nullptr) return kResultFalse;
  return code(writeAll(vst3::StreamWrapper(stream), *bytes));
}

// Null covers both a component that is not the framework's core and a core without factory
// programs, so callers need one test.
factoryPrograms* programsOf(componentWrapper& w) noexcept {
  return w.impl() != nullptr ? w.impl()->programs() : nullptr;
}

}  // namespace

// ---- instance life -----------------------------------------------------------------------

void CoreReleaseComponent(uintptr_t handle) noexcept {
  recoverPanicVoid("CoreReleaseComponent", [&] {
    if (handle == 0) return;
    // Unregistering comes first, so that later lookups of this handle no longer find the instance
    // while it is being terminated. The shared pointer keeps the wrapper alive until the end of
    // this body.
    std::shared_ptr<componentWrapper> w = unregisterComponent(handle);
    if (!w) return;
    try {
      if (w->component != nullptr) {
        // The release has no result to return, so a failed Terminate is only logged and the
        // teardown goes on.
        if (base::Status st = w->component->Terminate(); !st)
          std::fprintf(stderr, "vexkit: terminate component on final release: %s\n", st.error().Message().c_str());
      }
    } catch (...) {
      // The handler is dropped on the exception path too, and the rethrow lets the surrounding
      // guard deal with the exception.
      w->releaseComponentHandler();
      throw;
    }
    // Done here rather than left to the destructor, because a call still holding a lease can keep
    // the wrapper alive past this point, and the host's handler should not wait for it.
    w->releaseComponentHandler();
  });
}

// ---- IComponent ----------------------------------------------------------------------------

abi::tresult CoreComponentInitialize(uintptr_t handle, void* context) noexcept {
  return withInstance("CoreComponentInitialize", handle, kResultFalse, kResultOk,
                      [&](componentWrapper& w) { return code(w.component->Initialize(context)); });
}

abi::tresult CoreComponentTerminate(uintptr_t handle) noexcept {
  return withInstance("CoreComponentTerminate", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) { return code(w.component->Terminate()); });
}

abi::tresult CoreComponentSetIoMode(uintptr_t handle, int32_t mode) noexcept {
  return withInstance("CoreComponentSetIoMode", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) { return code(w.component->SetIOMode(mode)); });
}

int32_t CoreComponentGetBusCount(uintptr_t handle, int32_t type, int32_t dir) noexcept {
  // A stale handle and an exception both read as no buses.
  return withInstance("CoreComponentGetBusCount", handle, 0, 0,
                      [&](componentWrapper& w) { return w.component->GetBusCount(type, dir); });
}

abi::tresult CoreComponentGetBusInfo(uintptr_t handle, int32_t type, int32_t dir, int32_t index,
                                     abi::BusInfo* bus) noexcept {
  return withInstance("CoreComponentGetBusInfo", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        if (bus == nullptr) return kResultFalse;
                        // The lookup comes before any write to `bus`, so an index the component
                        // rejects leaves the host's struct unchanged.
                        auto info = w.component->GetBusInfo(type, dir, index);
                        if (!info) return kResultFalse;
                        bus->mediaType = info->MediaType;
                        bus->direction = info->Direction;
                        bus->channelCount = info->ChannelCount;
                        putUTF16(bus->name, kString128, info->Name);
                        bus->busType = info->BusType;
                        bus->flags = info->Flags;
                        return kResultOk;
                      });
}

abi::tresult CoreComponentActivateBus(uintptr_t handle, int32_t type, int32_t dir, int32_t index,
                                      uint8_t state) noexcept {
  return withInstance("CoreComponentActivateBus", handle, kResultFalse, kResultFalse, [&](componentWrapper& w) {
    // Any non-zero byte from the host counts as on, here and in the other entries that take a
    // `state` byte.
    return code(w.component->ActivateBus(type, dir, index, state != 0));
  });
}

abi::tresult CoreComponentSetActive(uintptr_t handle, uint8_t state) noexcept {
  return withInstance("CoreComponentSetActive", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) { return code(w.component->SetActive(state != 0)); });
}

abi::tresult CoreComponentSetState(uintptr_t handle, abi::IBStream* stream) noexcept {
  return withInstance("CoreComponentSetState", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) { return setComponentState(w, stream); });
}

abi::tresult CoreComponentGetState(uintptr_t handle, abi::IBStream* stream) noexcept {
  return withInstance("CoreComponentGetState", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) { return getComponentState(w, stream); });
}

// ---- IAudioProcessor -------------------------------------------------------------------------

abi::tresult CoreAudioSetBusArrangements(uintptr_t handle, const uint64_t* inputs, int32_t numIns,
                                         const uint64_t* outputs, int32_t numOuts) noexcept {
  return withInstance("CoreAudioSetBusArrangements", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        // Must precede the casts below: a count of -1 converted to size_t would
                        // become a huge span length.
                        if (numIns < 0 || numOuts < 0) return kResultFalse;
                        // A null array is accepted only together with a count of zero.
                        if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
                          return kResultFalse;
                        std::span<const uint64_t> in;
                        std::span<const uint64_t> out;
                        // A side with no buses keeps its default empty span. For numIns 0 with
                        // null inputs and numOuts 1, the component sees an empty `in` and a
                        // one-element `out`.
                        if (numIns > 0) in = {inputs, static_cast<size_t>(numIns)};
                        if (numOuts > 0) out = {outputs, static_cast<size_t>(numOuts)};
                        return code(w.component->SetBusArrangements(in, out));
                      });
}

abi::tresult CoreAudioGetBusArrangement(uintptr_t handle, int32_t dir, int32_t index, uint64_t* arr) noexcept {
  return withInstance("CoreAudioGetBusArrangement", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        if (arr == nullptr) return kResultFalse;
                        auto a = w.component->GetBusArrangement(dir, index);
                        // On failure the host's value is left as it was.
                        if (!a) return kResultFalse;
                        *arr = *a;
                        return kResultOk;
                      });
}

abi::tresult CoreAudioCanProcessSampleSize(uintptr_t handle, int32_t size) noexcept {
  return withInstance("CoreAudioCanProcessSampleSize", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) { return code(w.component->CanProcessSampleSize(size)); });
}

uint32_t CoreAudioGetLatencySamples(uintptr_t handle) noexcept {
  return withInstance("CoreAudioGetLatencySamples", handle, 0u, 0u,
                      [&](componentWrapper& w) { return w.component->GetLatencySamples(); });
}

abi::tresult CoreAudioSetupProcessing(uintptr_t handle, const abi::ProcessSetup* setup) noexcept {
  return withInstance("CoreAudioSetupProcessing", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        // A null setup is passed on, so the component decides what the answer is.
                        if (setup == nullptr) return code(w.component->SetupProcessing(nullptr));
                        // The ABI struct is copied field by field into the framework's own type.
                        // The copy lives only for this call, so the component must not keep the
                        // pointer it is given.
                        ProcessSetup s;
                        s.ProcessMode = setup->processMode;
                        s.SymbolicSampleSize = setup->symbolicSampleSize;
                        s.MaxSamplesPerBlock = setup->maxSamplesPerBlock;
                        s.SampleRate = setup->sampleRate;
                        return code(w.component->SetupProcessing(&s));
                      });
}

abi::tresult CoreAudioSetProcessing(uintptr_t handle, uint8_t state) noexcept {
  return withInstance("CoreAudioSetProcessing", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) { return code(w.component->SetProcessing(state != 0)); });
}

// Called on the audio thread for each block. A stale handle answers kResultFalse, while an
// exception caught by the guard answers kResultOk. The component receives `data` exactly as the
// host passed it, null included.
abi::tresult CoreAudioProcess(uintptr_t handle, abi::ProcessData* data) noexcept {
  // The lookup is a lock-free lease (see wrapper_registry.hpp); nothing here allocates.
  return withInstance("CoreAudioProcess", handle, kResultFalse, kResultOk,
                      [&](componentWrapper& w) { return code(w.component->Process(data)); });
}

uint32_t CoreAudioGetTailSamples(uintptr_t handle) noexcept {
  // Zero stands for no tail, and is also the answer for a stale handle or an exception.
  return withInstance("CoreAudioGetTailSamples", handle, 0u, 0u,
                      [&](componentWrapper& w) { return w.component->GetTailSamples(); });
}

// ---- IEditController -------------------------------------------------------------------------

abi::tresult CoreEditControllerSetComponentState(uintptr_t handle, abi::IBStream* stream) noexcept {
  return withInstance("CoreEditControllerSetComponentState", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) {
                        traceHostCall(&w, "IEditController.setComponentState", 0);
                        // Loads into the same component as IComponent's setState, so a host that
                        // calls both applies the state twice. The second load reports a latency
                        // change only if the latency differs again.
                        return setComponentState(w, stream);
                      });
}

abi::tresult CoreEditControllerSetState(uintptr_t handle, abi::IBStream* stream) noexcept {
  return withInstance("CoreEditControllerSetState", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        traceHostCall(&w, "IEditController.setState", 0);
                        EditorStateProvider* editor = editorStateOf(w);
                        // Without the editor-state capability the stream is taken as component
                        // state. CoreEditControllerGetState chooses by the same test, so what one
                        // writes the other can read; the two must change together.
                        if (editor == nullptr) return setComponentState(w, stream);
                        if (stream == nullptr) return kResultFalse;
                        // As with component state, a failed read returns before the editor sees
                        // anything.
                        auto bytes = vst3::StreamWrapper(stream).ReadAll();
                        if (!bytes) return kResultFalse;
                        state::MemoryReader r(*bytes);
                        return code(editor->LoadEditorState(r));
                      });
}

abi::tresult CoreEditControllerGetState(uintptr_t handle, abi::IBStream* stream) noexcept {
  return withInstance("CoreEditControllerGetState", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        traceHostCall(&w, "IEditController.getState", 0);
                        EditorStateProvider* editor = editorStateOf(w);
                        if (editor == nullptr) return getComponentState(w, stream);
                        if (stream == nullptr) return kResultFalse;
                        state::BufferWriter buf;
                        // Saving goes to a buffer first, so an editor that fails partway leaves
                        // the host's stream untouched.
                        if (!editor->SaveEditorState(buf)) return kResultFalse;
                        return code(writeAll(vst3::StreamWrapper(stream), buf.Bytes()));
                      });
}

int32_t CoreEditControllerGetParameterCount(uintptr_t handle) noexcept {
  return withInstance("CoreEditControllerGetParameterCount", handle, 0, 0,
                      [&](componentWrapper& w) { return w.component->GetParameterCount(); });
}

abi::tresult CoreEditControllerGetParameterInfo(uintptr_t handle, int32_t index, abi::ParameterInfo* info) noexcept {
  return withInstance("CoreEditControllerGetParameterInfo", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        if (info == nullptr) return kResultFalse;
                        // Fetched before `info` is filled, so a bad index changes nothing in the
                        // host's struct.
                        auto p = w.component->GetParameterInfo(index);
                        if (!p) return kResultFalse;
                        info->id = p->ID;
                        putUTF16(info->title, kString128, p->Title);
                        putUTF16(info->shortTitle, kString128, p->ShortTitle);
                        putUTF16(info->units, kString128, p->Units);
                        info->stepCount = p->StepCount;
                        info->defaultNormalizedValue = p->DefaultNormalizedValue;
                        info->unitId = p->UnitID;
                        info->flags = p->Flags;
                        return kResultOk;
                      });
}

abi::tresult CoreEditControllerGetParamStringByValue(uintptr_t handle, uint32_t id, double valueNormalized,
                                                     char16_t* string) noexcept {
  return withInstance("CoreEditControllerGetParamStringByValue", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        auto text = w.component->GetParamStringByValue(id, valueNormalized);
                        if (!text) return kResultFalse;
                        // The text is produced even without a buffer, so a null `string` still
                        // tells the host whether the value can be formatted.
                        if (string != nullptr) putUTF16(string, kString128, *text);
                        return kResultOk;
                      });
}

abi::tresult CoreEditControllerGetParamValueByString(uintptr_t handle, uint32_t id, const char16_t* string,
                                                     double* valueNormalized) noexcept {
  return withInstance("CoreEditControllerGetParamValueByString", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        if (valueNormalized == nullptr) return kResultFalse;
                        // The host's text comes without a length, so the reader is given the
                        // 128-unit limit.
                        const std::string text = takeUTF16(string, kString128);
                        auto v = w.component->GetParamValueByString(id, text);
                        // Text the component cannot parse leaves *valueNormalized unchanged.
                        if (!v) return kResultFalse;
                        *valueNormalized = *v;
                        return kResultOk;
                      });
}

double CoreEditControllerNormalizedParamToPlain(uintptr_t handle, uint32_t id, double value) noexcept {
  // A stale handle returns the input itself, so 0.25 comes back as 0.25, whereas an exception
  // gives 0.0.
  return withInstance("CoreEditControllerNormalizedParamToPlain", handle, value, 0.0,
                      [&](componentWrapper& w) { return w.component->NormalizedParamToPlain(id, value); });
}

double CoreEditControllerPlainParamToNormalized(uintptr_t handle, uint32_t id, double plain) noexcept {
  // Mirrors the conversion above: the plain value comes back unchanged for a stale handle, and 0.0
  // after an exception.
  return withInstance("CoreEditControllerPlainParamToNormalized", handle, plain, 0.0,
                      [&](componentWrapper& w) { return w.component->PlainParamToNormalized(id, plain); });
}

double CoreEditControllerGetParamNormalized(uintptr_t handle, uint32_t id) noexcept {
  // The 0.0 given for a stale handle or an exception cannot be told apart from a parameter that
  // really is at zero.
  return withInstance("CoreEditControllerGetParamNormalized", handle, 0.0, 0.0,
                      [&](componentWrapper& w) { return w.component->GetParamNormalized(id); });
}

abi::tresult CoreEditControllerSetParamNormalized(uintptr_t handle, uint32_t id, double value) noexcept {
  return withInstance("CoreEditControllerSetParamNormalized", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) { return code(w.component->SetParamNormalized(id, value)); });
}

abi::tresult CoreEditControllerSetComponentHandler(uintptr_t handle, abi::IComponentHandler* handler) noexcept {
  return withInstance("CoreEditControllerSetComponentHandler", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) {
                        // The argument records whether a handler was set (1) or cleared (0), and
                        // is reported before the change is made.
                        traceHostCall(&w, "IEditController.setComponentHandler", handler != nullptr ? 1 : 0);
                        w.setComponentHandler(handler);
                        // The host gets kResultOk even when the wrapper treats an unusable handler
                        // as absent.
                        return kResultOk;
                      });
}

// ---- IMidiMapping ----------------------------------------------------------------------------

bool CoreHasMIDIControllerMapping(uintptr_t handle) noexcept {
  return withInstance("CoreHasMIDIControllerMapping", handle, false, false, [&](componentWrapper& w) {
    // The cast alone answers the question; a missing processor gives null and so false.
    return dynamic_cast<MIDIControllerMapper*>(w.processor()) != nullptr;
  });
}

abi::tresult CoreGetMIDIControllerAssignment(uintptr_t handle, int32_t busIndex, int32_t channel, int32_t controller,
                                             uint32_t* id) noexcept {
  return withInstance(
      "CoreGetMIDIControllerAssignment", handle, kResultFalse, kResultFalse, [&](componentWrapper& w) -> abi::tresult {
        if (id == nullptr) return kResultFalse;
        // Kept beside the mapper because buses and parameters are asked of the processor. A
        // non-null mapper implies that `p` is non-null.
        Processor* p = w.processor();
        auto* mapper = dynamic_cast<MIDIControllerMapper*>(p);
        if (mapper == nullptr) return kResultFalse;
        // Only event inputs count as valid bus indexes. With two of them, 0 and 1 pass and 2 is
        // refused; a processor without a bus configuration leaves the count at 0, so every index
        // is refused.
        int32_t eventInputs = 0;
        if (bus::Configuration* buses = p->GetBuses(); buses != nullptr) {
          for (const bus::Info& b : buses->EventBuses())
            if (b.Direction == abi::kInput) ++eventInputs;
        }
        if (busIndex < 0 || busIndex >= eventInputs) return kResultFalse;
        // The unsigned cast folds the lower bound into one comparison: -1 becomes 65535 and fails,
        // as does 16.
        if (static_cast<uint16_t>(channel) >= 16) return kResultFalse;
        // Accepts controllers 0 to 129; negative numbers fail in the same way as for the channel.
        if (static_cast<uint16_t>(controller) >= 130) return kResultFalse;
        const std::optional<uint32_t> target =
            mapper->MIDIControllerAssignment(busIndex, static_cast<int16_t>(channel), static_cast<int16_t>(controller));
        // A mapper can decline with an empty result or with kNoParamId; the host sees the same
        // answer for both.
        if (!target || *target == abi::kNoParamId) return kResultFalse;
        param::Registry* params = p->GetParameters();
        // The mapper's answer is checked against the registry, so the host is not given the id of
        // a parameter that was never registered. `id` is written only after this last test.
        if (params == nullptr || params->Get(*target) == nullptr) return kResultFalse;
        *id = *target;
        return kResultOk;
      });
}

// ---- factory programs ----------------------------------------------------------------------

int32_t CoreFactoryProgramListCount(uintptr_t handle) noexcept {
  // An instance has either one program list or none, so the count is 0 or 1.
  return withInstance("CoreFactoryProgramListCount", handle, 0, 0,
                      [&](componentWrapper& w) { return programsOf(w) != nullptr ? 1 : 0; });
}

abi::tresult CoreFactoryProgramListInfo(uintptr_t handle, abi::ProgramListInfo* info) noexcept {
  return withInstance("CoreFactoryProgramListInfo", handle, kResultFalse, kResultFalse,
                      [&](componentWrapper& w) -> abi::tresult {
                        if (info == nullptr) return kResultFalse;
                        factoryPrograms* programs = programsOf(w);
                        if (programs == nullptr) return kResultFalse;
                        const FactoryProgramList& list = programs->list();
                        // Zeroed first, so bytes not written below, such as padding, do not carry
                        // over what the host's memory held before.
                        std::memset(info, 0, sizeof *info);
                        info->id = list.ID;
                        info->programCount = static_cast<int32_t>(list.Names.size());
                        putUTF16(info->name, kString128, list.Name);
                        return kResultOk;
                      });
}

abi::tresult CoreFactoryProgramName(uintptr_t handle, int32_t listId, int32_t programIndex, char16_t* name) noexcept {
  return withInstance(
      "CoreFactoryProgramName", handle, kResultFalse, kResultFalse, [&](componentWrapper& w) -> abi::tresult {
        // A null buffer is the one case in these entries answered with kInvalidArgument; an
        // unknown list or program gives kResultFalse.
        if (name == nullptr) return abi::kInvalidArgument;
        factoryPrograms* programs = programsOf(w);
        if (programs == nullptr) return kResultFalse;
        const FactoryProgramList& list = programs->list();
        // With three names, 0 to 2 pass and 3 is refused. The size is cast to a signed type so the
        // comparison stays signed, and the negative test makes the size_t cast below valid.
        if (listId != list.ID || programIndex < 0 || programIndex >= static_cast<int32_t>(list.Names.size()))
          return kResultFalse;
        putUTF16(name, kString128, list.Names[static_cast<size_t>(programIndex)]);
        return kResultOk;
      });
}

}  // namespace vexkit::plugin
