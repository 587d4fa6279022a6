#include "vexkit/bridge/component.hpp"

#include <cstring>
#include <new>

#include "vexkit/bridge/program.hpp"
#include "vexkit/bridge/view.hpp"
#include "vexkit/plugin/wrapper_core.hpp"

namespace vexkit::bridge {
namespace {

using namespace vexkit::abi;
namespace core = vexkit::plugin;

componentObject* objectOf(void* self) noexcept { return static_cast<componentObject*>(self); }
template <class Vtbl>
componentObject* objectOfFace(void* self) noexcept {
  return static_cast<componentFace<Vtbl>*>(self)->object;
}
uintptr_t handleOf(void* self) noexcept { return objectOf(self)->handle; }
template <class Vtbl>
uintptr_t faceHandle(void* self) noexcept {
  return objectOfFace<Vtbl>(self)->handle;
}

// ---- IComponent (primary face) ----
// Host's main thread: life cycle, buses, activation and state. Reference counting and
// queries: any thread.

tresult component_queryInterface(void* self, const char* iid, void** obj) noexcept {
  return componentQueryInterface(objectOf(self), iid, obj);
}
uint32 component_addRef(void* self) noexcept { return componentAddRef(objectOf(self)); }
uint32 component_release(void* self) noexcept { return componentRelease(objectOf(self)); }
tresult component_initialize(void* self, void* context) noexcept {
  return core::CoreComponentInitialize(handleOf(self), context);
}
tresult component_terminate(void* self) noexcept { return core::CoreComponentTerminate(handleOf(self)); }
// A single-component effect: there is no separate controller class.
tresult component_getControllerClassId(void*, char*) noexcept { return kNotImplemented; }
tresult component_setIoMode(void* self, IoMode mode) noexcept {
  return core::CoreComponentSetIoMode(handleOf(self), mode);
}
int32 component_getBusCount(void* self, MediaType type, BusDirection dir) noexcept {
  return core::CoreComponentGetBusCount(handleOf(self), type, dir);
}
tresult component_getBusInfo(void* self, MediaType type, BusDirection dir, int32 index, BusInfo* bus) noexcept {
  return core::CoreComponentGetBusInfo(handleOf(self), type, dir, index, bus);
}
tresult component_getRoutingInfo(void*, RoutingInfo*, RoutingInfo*) noexcept { return kNotImplemented; }
tresult component_activateBus(void* self, MediaType type, BusDirection dir, int32 index, TBool state) noexcept {
  return core::CoreComponentActivateBus(handleOf(self), type, dir, index, state != 0 ? 1 : 0);
}
tresult component_setActive(void* self, TBool state) noexcept {
  return core::CoreComponentSetActive(handleOf(self), state != 0 ? 1 : 0);
}
tresult component_setState(void* self, IBStream* state) noexcept {
  return core::CoreComponentSetState(handleOf(self), state);
}
tresult component_getState(void* self, IBStream* state) noexcept {
  return core::CoreComponentGetState(handleOf(self), state);
}

const IComponentVtbl componentTable = {
    component_queryInterface, component_addRef,      component_release,
    component_initialize,     component_terminate,   component_getControllerClassId,
    component_setIoMode,      component_getBusCount, component_getBusInfo,
    component_getRoutingInfo, component_activateBus, component_setActive,
    component_setState,       component_getState,
};

// ---- IAudioProcessor ----
// Host's main thread for arrangements and set-up (processing stopped for set-up); the
// audio thread for process, which must not block: it forwards to a lock-free entry point.

using AP = IAudioProcessorVtbl;

tresult audio_queryInterface(void* self, const char* iid, void** obj) noexcept {
  return componentQueryInterface(objectOfFace<AP>(self), iid, obj);
}
uint32 audio_addRef(void* self) noexcept { return componentAddRef(objectOfFace<AP>(self)); }
uint32 audio_release(void* self) noexcept { return componentRelease(objectOfFace<AP>(self)); }
tresult audio_setBusArrangements(void* self, SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                 int32 numOuts) noexcept {
  return core::CoreAudioSetBusArrangements(faceHandle<AP>(self), inputs, numIns, outputs, numOuts);
}
tresult audio_getBusArrangement(void* self, BusDirection dir, int32 index, SpeakerArrangement* arr) noexcept {
  return core::CoreAudioGetBusArrangement(faceHandle<AP>(self), dir, index, arr);
}
tresult audio_canProcessSampleSize(void* self, int32 size) noexcept {
  return core::CoreAudioCanProcessSampleSize(faceHandle<AP>(self), size);
}
uint32 audio_getLatencySamples(void* self) noexcept { return core::CoreAudioGetLatencySamples(faceHandle<AP>(self)); }
tresult audio_setupProcessing(void* self, ProcessSetup* setup) noexcept {
  return core::CoreAudioSetupProcessing(faceHandle<AP>(self), setup);
}
tresult audio_setProcessing(void* self, TBool state) noexcept {
  return core::CoreAudioSetProcessing(faceHandle<AP>(self), state != 0 ? 1 : 0);
}
// Host's audio thread.
tresult audio_process(void* self, ProcessData* data) noexcept {
  return core::CoreAudioProcess(faceHandle<AP>(self), data);
}
uint32 audio_getTailSamples(void* self) noexcept { return core::CoreAudioGetTailSamples(faceHandle<AP>(self)); }

const IAudioProcessorVtbl audioTable = {
    audio_queryInterface,    audio_addRef,
    audio_release,           audio_setBusArrangements,
    audio_getBusArrangement, audio_canProcessSampleSize,
    audio_getLatencySamples, audio_setupProcessing,
    audio_setProcessing,     audio_process,
    audio_getTailSamples,
};

// ---- IEditController ----
// Host's main thread (the UI thread); parameter values may change meanwhile on the audio
// thread, which the parameters themselves tolerate.

using EC = IEditControllerVtbl;

tresult controller_queryInterface(void* self, const char* iid, void** obj) noexcept {
  return componentQueryInterface(objectOfFace<EC>(self), iid, obj);
}
uint32 controller_addRef(void* self) noexcept { return componentAddRef(objectOfFace<EC>(self)); }
uint32 controller_release(void* self) noexcept { return componentRelease(objectOfFace<EC>(self)); }
// The instance is initialised once, through IComponent.
tresult controller_initialize(void*, void*) noexcept { return kResultOk; }
tresult controller_terminate(void*) noexcept { return kResultOk; }
tresult controller_setComponentState(void* self, IBStream* state) noexcept {
  return core::CoreEditControllerSetComponentState(faceHandle<EC>(self), state);
}
tresult controller_setState(void* self, IBStream* state) noexcept {
  return core::CoreEditControllerSetState(faceHandle<EC>(self), state);
}
tresult controller_getState(void* self, IBStream* state) noexcept {
  return core::CoreEditControllerGetState(faceHandle<EC>(self), state);
}
int32 controller_getParameterCount(void* self) noexcept {
  return core::CoreEditControllerGetParameterCount(faceHandle<EC>(self));
}
tresult controller_getParameterInfo(void* self, int32 index, ParameterInfo* info) noexcept {
  return core::CoreEditControllerGetParameterInfo(faceHandle<EC>(self), index, info);
}
tresult controller_getParamStringByValue(void* self, ParamID id, ParamValue value, TChar* string) noexcept {
  return core::CoreEditControllerGetParamStringByValue(faceHandle<EC>(self), id, value, string);
}
tresult controller_getParamValueByString(void* self, ParamID id, TChar* string, ParamValue* value) noexcept {
  return core::CoreEditControllerGetParamValueByString(faceHandle<EC>(self), id, string, value);
}
ParamValue controller_normalizedParamToPlain(void* self, ParamID id, ParamValue value) noexcept {
  return core::CoreEditControllerNormalizedParamToPlain(faceHandle<EC>(self), id, value);
}
ParamValue controller_plainParamToNormalized(void* self, ParamID id, ParamValue plain) noexcept {
  return core::CoreEditControllerPlainParamToNormalized(faceHandle<EC>(self), id, plain);
}
ParamValue controller_getParamNormalized(void* self, ParamID id) noexcept {
  return core::CoreEditControllerGetParamNormalized(faceHandle<EC>(self), id);
}
tresult controller_setParamNormalized(void* self, ParamID id, ParamValue value) noexcept {
  return core::CoreEditControllerSetParamNormalized(faceHandle<EC>(self), id, value);
}
tresult controller_setComponentHandler(void* self, IComponentHandler* handler) noexcept {
  return core::CoreEditControllerSetComponentHandler(faceHandle<EC>(self), handler);
}
IPlugView* controller_createView(void* self, FIDString name) noexcept {
  if (name == nullptr || std::strcmp(name, kEditorViewType) != 0) return nullptr;
  return createPlugView(self, faceHandle<EC>(self));
}

const IEditControllerVtbl controllerTable = {
    controller_queryInterface,
    controller_addRef,
    controller_release,
    controller_initialize,
    controller_terminate,
    controller_setComponentState,
    controller_setState,
    controller_getState,
    controller_getParameterCount,
    controller_getParameterInfo,
    controller_getParamStringByValue,
    controller_getParamValueByString,
    controller_normalizedParamToPlain,
    controller_plainParamToNormalized,
    controller_getParamNormalized,
    controller_setParamNormalized,
    controller_setComponentHandler,
    controller_createView,
};

// ---- IMidiMapping ----
// Host's main thread.

using MM = IMidiMappingVtbl;

tresult midi_queryInterface(void* self, const char* iid, void** obj) noexcept {
  return componentQueryInterface(objectOfFace<MM>(self), iid, obj);
}
uint32 midi_addRef(void* self) noexcept { return componentAddRef(objectOfFace<MM>(self)); }
uint32 midi_release(void* self) noexcept { return componentRelease(objectOfFace<MM>(self)); }
tresult midi_getMidiControllerAssignment(void* self, int32 busIndex, int16 channel, CtrlNumber controller,
                                         ParamID* id) noexcept {
  if (id == nullptr) return kInvalidArgument;
  return core::CoreGetMIDIControllerAssignment(faceHandle<MM>(self), busIndex, channel, controller, id);
}

const IMidiMappingVtbl midiTable = {midi_queryInterface, midi_addRef, midi_release, midi_getMidiControllerAssignment};

}  // namespace

void* createComponent(uintptr_t handle) noexcept {
  auto* o = new (std::nothrow) componentObject{};
  if (o == nullptr) return nullptr;
  o->vtbl = &componentTable;
  o->audio = {&audioTable, o};
  o->controller = {&controllerTable, o};
  o->midi = {&midiTable, o};
  o->unitInfo = {&unitInfoTable, o, handle};
  o->references.store(1, std::memory_order_relaxed);
  o->handle = handle;
  return o;
}

abi::tresult componentQueryInterface(componentObject* o, const char* iid, void** obj) noexcept {
  if (iid == nullptr || obj == nullptr) {
    if (obj != nullptr) *obj = nullptr;
    return kInvalidArgument;
  }
  *obj = nullptr;
  void* face = nullptr;
  if (SameIID(iid, FUnknown_iid) || SameIID(iid, IPluginBase_iid) || SameIID(iid, IComponent_iid)) {
    face = o;
  } else if (SameIID(iid, IAudioProcessor_iid)) {
    face = &o->audio;
  } else if (SameIID(iid, IEditController_iid)) {
    face = &o->controller;
  } else if (SameIID(iid, IUnitInfo_iid)) {
    if (core::CoreFactoryProgramListCount(o->handle) != 0) face = &o->unitInfo;
  } else if (SameIID(iid, IMidiMapping_iid)) {
    if (core::CoreHasMIDIControllerMapping(o->handle)) face = &o->midi;
  }
  if (face == nullptr) return kNoInterface;
  componentAddRef(o);
  *obj = face;
  return kResultOk;
}

abi::uint32 componentAddRef(componentObject* o) noexcept {
  return static_cast<uint32>(o->references.fetch_add(1, std::memory_order_relaxed) + 1);
}

abi::uint32 componentRelease(componentObject* o) noexcept {
  const int32_t left = o->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return static_cast<uint32>(left);
  core::CoreReleaseComponent(o->handle);
  delete o;
  return 0;
}

}  // namespace vexkit::bridge

// The core's one call into this layer, declared on its side (wrapper_core.hpp).
void* vexkit::plugin::CreateInterfaceObject(uintptr_t handle) noexcept {
  return vexkit::bridge::createComponent(handle);
}
