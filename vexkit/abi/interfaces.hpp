// Interfaces of the VST3 binary interface as plain tables of function pointers.
//
// An interface object is a pointer to such a table, at offset 0 of the object. Slot k
// sits at byte 8*k; a derived interface's table continues its base's. Every entry takes
// the object pointer first (`self`, the face the caller holds). The interfaces have no
// virtual destructor, so there are no hidden slots.
#pragma once

#include <cstddef>

#include "vexkit/abi/iid.hpp"
#include "vexkit/abi/structs.hpp"
#include "vexkit/abi/types.hpp"

namespace vexkit::abi {

#define VEXKIT_ABI_FUNKNOWN_SLOTS                                     \
  tresult (*queryInterface)(void* self, const char* iid, void** obj); \
  uint32 (*addRef)(void* self);                                       \
  uint32 (*release)(void* self)

#define VEXKIT_ABI_PLUGINBASE_SLOTS                 \
  VEXKIT_ABI_FUNKNOWN_SLOTS;                        \
  tresult (*initialize)(void* self, void* context); \
  tresult (*terminate)(void* self)

#define VEXKIT_ABI_INTERFACE(Name) \
  struct Name {                    \
    const Name##Vtbl* vtbl;        \
  };                               \
  static_assert(sizeof(Name) == 8 && std::is_standard_layout_v<Name>)

#define VEXKIT_ABI_SLOT(Vtbl, method, k) static_assert(offsetof(Vtbl, method) == 8 * (k), #Vtbl "." #method " slot")
#define VEXKIT_ABI_SLOTS(Vtbl, n) static_assert(sizeof(Vtbl) == 8 * (n), #Vtbl " slot count")

struct FUnknownVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
};
VEXKIT_ABI_INTERFACE(FUnknown);
VEXKIT_ABI_SLOTS(FUnknownVtbl, 3);
VEXKIT_ABI_SLOT(FUnknownVtbl, release, 2);

struct IPluginBaseVtbl {
  VEXKIT_ABI_PLUGINBASE_SLOTS;
};
VEXKIT_ABI_INTERFACE(IPluginBase);
VEXKIT_ABI_SLOTS(IPluginBaseVtbl, 5);

// ---- factory -------------------------------------------------------------------

struct IPluginFactoryVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*getFactoryInfo)(void* self, PFactoryInfo* info);
  int32 (*countClasses)(void* self);
  tresult (*getClassInfo)(void* self, int32 index, PClassInfo* info);
  // cid and iid point to 16-byte IDs, not texts.
  tresult (*createInstance)(void* self, const char* cid, const char* iid, void** obj);
};
VEXKIT_ABI_INTERFACE(IPluginFactory);
VEXKIT_ABI_SLOTS(IPluginFactoryVtbl, 7);
VEXKIT_ABI_SLOT(IPluginFactoryVtbl, getFactoryInfo, 3);
VEXKIT_ABI_SLOT(IPluginFactoryVtbl, createInstance, 6);

struct IPluginFactory2Vtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*getFactoryInfo)(void* self, PFactoryInfo* info);
  int32 (*countClasses)(void* self);
  tresult (*getClassInfo)(void* self, int32 index, PClassInfo* info);
  tresult (*createInstance)(void* self, const char* cid, const char* iid, void** obj);
  tresult (*getClassInfo2)(void* self, int32 index, PClassInfo2* info);
};
VEXKIT_ABI_INTERFACE(IPluginFactory2);
VEXKIT_ABI_SLOTS(IPluginFactory2Vtbl, 8);
VEXKIT_ABI_SLOT(IPluginFactory2Vtbl, getClassInfo2, 7);

struct IPluginFactory3Vtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*getFactoryInfo)(void* self, PFactoryInfo* info);
  int32 (*countClasses)(void* self);
  tresult (*getClassInfo)(void* self, int32 index, PClassInfo* info);
  tresult (*createInstance)(void* self, const char* cid, const char* iid, void** obj);
  tresult (*getClassInfo2)(void* self, int32 index, PClassInfo2* info);
  tresult (*getClassInfoUnicode)(void* self, int32 index, PClassInfoW* info);
  tresult (*setHostContext)(void* self, void* context);
};
VEXKIT_ABI_INTERFACE(IPluginFactory3);
VEXKIT_ABI_SLOTS(IPluginFactory3Vtbl, 10);
VEXKIT_ABI_SLOT(IPluginFactory3Vtbl, getClassInfoUnicode, 8);
VEXKIT_ABI_SLOT(IPluginFactory3Vtbl, setHostContext, 9);

// ---- component -----------------------------------------------------------------

struct IBStream;
struct IComponentHandler;
struct IPlugView;

struct IComponentVtbl {
  VEXKIT_ABI_PLUGINBASE_SLOTS;
  tresult (*getControllerClassId)(void* self, char* classId);  // 16-byte output
  tresult (*setIoMode)(void* self, IoMode mode);
  int32 (*getBusCount)(void* self, MediaType type, BusDirection dir);
  tresult (*getBusInfo)(void* self, MediaType type, BusDirection dir, int32 index, BusInfo* bus);
  tresult (*getRoutingInfo)(void* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
  tresult (*activateBus)(void* self, MediaType type, BusDirection dir, int32 index, TBool state);
  tresult (*setActive)(void* self, TBool state);
  tresult (*setState)(void* self, IBStream* state);
  tresult (*getState)(void* self, IBStream* state);
};
VEXKIT_ABI_INTERFACE(IComponent);
VEXKIT_ABI_SLOTS(IComponentVtbl, 14);
VEXKIT_ABI_SLOT(IComponentVtbl, initialize, 3);
VEXKIT_ABI_SLOT(IComponentVtbl, getControllerClassId, 5);
VEXKIT_ABI_SLOT(IComponentVtbl, getBusInfo, 8);
VEXKIT_ABI_SLOT(IComponentVtbl, setActive, 11);
VEXKIT_ABI_SLOT(IComponentVtbl, getState, 13);

struct IAudioProcessorVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*setBusArrangements)(void* self, SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                int32 numOuts);
  tresult (*getBusArrangement)(void* self, BusDirection dir, int32 index, SpeakerArrangement* arr);
  tresult (*canProcessSampleSize)(void* self, int32 symbolicSampleSize);
  uint32 (*getLatencySamples)(void* self);
  tresult (*setupProcessing)(void* self, ProcessSetup* setup);
  tresult (*setProcessing)(void* self, TBool state);
  tresult (*process)(void* self, ProcessData* data);
  uint32 (*getTailSamples)(void* self);
};
VEXKIT_ABI_INTERFACE(IAudioProcessor);
VEXKIT_ABI_SLOTS(IAudioProcessorVtbl, 11);
VEXKIT_ABI_SLOT(IAudioProcessorVtbl, setBusArrangements, 3);
VEXKIT_ABI_SLOT(IAudioProcessorVtbl, setupProcessing, 7);
VEXKIT_ABI_SLOT(IAudioProcessorVtbl, process, 9);

struct IEditControllerVtbl {
  VEXKIT_ABI_PLUGINBASE_SLOTS;
  tresult (*setComponentState)(void* self, IBStream* state);
  tresult (*setState)(void* self, IBStream* state);
  tresult (*getState)(void* self, IBStream* state);
  int32 (*getParameterCount)(void* self);
  tresult (*getParameterInfo)(void* self, int32 paramIndex, ParameterInfo* info);
  tresult (*getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized, TChar* string /*[128]*/);
  tresult (*getParamValueByString)(void* self, ParamID id, TChar* string, ParamValue* valueNormalized);
  ParamValue (*normalizedParamToPlain)(void* self, ParamID id, ParamValue valueNormalized);
  ParamValue (*plainParamToNormalized)(void* self, ParamID id, ParamValue plainValue);
  ParamValue (*getParamNormalized)(void* self, ParamID id);
  tresult (*setParamNormalized)(void* self, ParamID id, ParamValue value);
  tresult (*setComponentHandler)(void* self, IComponentHandler* handler);
  IPlugView* (*createView)(void* self, FIDString name);
};
VEXKIT_ABI_INTERFACE(IEditController);
VEXKIT_ABI_SLOTS(IEditControllerVtbl, 18);
VEXKIT_ABI_SLOT(IEditControllerVtbl, setComponentState, 5);
VEXKIT_ABI_SLOT(IEditControllerVtbl, getParameterInfo, 9);
VEXKIT_ABI_SLOT(IEditControllerVtbl, normalizedParamToPlain, 12);
VEXKIT_ABI_SLOT(IEditControllerVtbl, setComponentHandler, 16);
VEXKIT_ABI_SLOT(IEditControllerVtbl, createView, 17);

struct IEditController2Vtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*setKnobMode)(void* self, KnobMode mode);
  tresult (*openHelp)(void* self, TBool onlyCheck);
  tresult (*openAboutBox)(void* self, TBool onlyCheck);
};
VEXKIT_ABI_INTERFACE(IEditController2);
VEXKIT_ABI_SLOTS(IEditController2Vtbl, 6);

struct IMidiMappingVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*getMidiControllerAssignment)(void* self, int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                         ParamID* id);
};
VEXKIT_ABI_INTERFACE(IMidiMapping);
VEXKIT_ABI_SLOTS(IMidiMappingVtbl, 4);

struct IUnitInfoVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  int32 (*getUnitCount)(void* self);
  tresult (*getUnitInfo)(void* self, int32 unitIndex, UnitInfo* info);
  int32 (*getProgramListCount)(void* self);
  tresult (*getProgramListInfo)(void* self, int32 listIndex, ProgramListInfo* info);
  tresult (*getProgramName)(void* self, ProgramListID listId, int32 programIndex, TChar* name /*[128]*/);
  tresult (*getProgramInfo)(void* self, ProgramListID listId, int32 programIndex, CString attributeId,
                            TChar* attributeValue /*[128]*/);
  tresult (*hasProgramPitchNames)(void* self, ProgramListID listId, int32 programIndex);
  tresult (*getProgramPitchName)(void* self, ProgramListID listId, int32 programIndex, int16 midiPitch,
                                 TChar* name /*[128]*/);
  UnitID (*getSelectedUnit)(void* self);
  tresult (*selectUnit)(void* self, UnitID unitId);
  tresult (*getUnitByBus)(void* self, MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID* unitId);
  tresult (*setUnitProgramData)(void* self, int32 listOrUnitId, int32 programIndex, IBStream* data);
};
VEXKIT_ABI_INTERFACE(IUnitInfo);
VEXKIT_ABI_SLOTS(IUnitInfoVtbl, 15);
VEXKIT_ABI_SLOT(IUnitInfoVtbl, getUnitCount, 3);
VEXKIT_ABI_SLOT(IUnitInfoVtbl, getProgramName, 7);
VEXKIT_ABI_SLOT(IUnitInfoVtbl, getSelectedUnit, 11);
VEXKIT_ABI_SLOT(IUnitInfoVtbl, setUnitProgramData, 14);

struct IMessage;

struct IConnectionPointVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*connect)(void* self, void* other);
  tresult (*disconnect)(void* self, void* other);
  tresult (*notify)(void* self, IMessage* message);
};
VEXKIT_ABI_INTERFACE(IConnectionPoint);
VEXKIT_ABI_SLOTS(IConnectionPointVtbl, 6);

struct IProcessContextRequirementsVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  uint32 (*getProcessContextRequirements)(void* self);
};
VEXKIT_ABI_INTERFACE(IProcessContextRequirements);
VEXKIT_ABI_SLOTS(IProcessContextRequirementsVtbl, 4);

struct IAudioPresentationLatencyVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*setAudioPresentationLatencySamples)(void* self, BusDirection dir, int32 busIndex, uint32 latency);
};
VEXKIT_ABI_INTERFACE(IAudioPresentationLatency);
VEXKIT_ABI_SLOTS(IAudioPresentationLatencyVtbl, 4);

struct INoteExpressionControllerVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  int32 (*getNoteExpressionCount)(void* self, int32 busIndex, int16 channel);
  tresult (*getNoteExpressionInfo)(void* self, int32 busIndex, int16 channel, int32 index, void* info);
  tresult (*getNoteExpressionStringByValue)(void* self, int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                            NoteExpressionValue valueNormalized, TChar* string);
  tresult (*getNoteExpressionValueByString)(void* self, int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                            const TChar* string, NoteExpressionValue* valueNormalized);
};
VEXKIT_ABI_INTERFACE(INoteExpressionController);
VEXKIT_ABI_SLOTS(INoteExpressionControllerVtbl, 7);

// ---- host side -----------------------------------------------------------------

struct IComponentHandlerVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*beginEdit)(void* self, ParamID id);
  tresult (*performEdit)(void* self, ParamID id, ParamValue valueNormalized);
  tresult (*endEdit)(void* self, ParamID id);
  tresult (*restartComponent)(void* self, int32 flags);
};
VEXKIT_ABI_INTERFACE(IComponentHandler);
VEXKIT_ABI_SLOTS(IComponentHandlerVtbl, 7);
VEXKIT_ABI_SLOT(IComponentHandlerVtbl, restartComponent, 6);

struct IComponentHandler2Vtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*setDirty)(void* self, TBool state);
  tresult (*requestOpenEditor)(void* self, FIDString name);
  tresult (*startGroupEdit)(void* self);
  tresult (*finishGroupEdit)(void* self);
};
VEXKIT_ABI_INTERFACE(IComponentHandler2);
VEXKIT_ABI_SLOTS(IComponentHandler2Vtbl, 7);

struct IBStreamVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*read)(void* self, void* buffer, int32 numBytes, int32* numBytesRead);
  tresult (*write)(void* self, void* buffer, int32 numBytes, int32* numBytesWritten);
  tresult (*seek)(void* self, int64 pos, int32 mode, int64* result);
  tresult (*tell)(void* self, int64* pos);
};
VEXKIT_ABI_INTERFACE(IBStream);
VEXKIT_ABI_SLOTS(IBStreamVtbl, 7);
VEXKIT_ABI_SLOT(IBStreamVtbl, read, 3);
VEXKIT_ABI_SLOT(IBStreamVtbl, tell, 6);

struct IParamValueQueue;

struct IParameterChangesVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  int32 (*getParameterCount)(void* self);
  IParamValueQueue* (*getParameterData)(void* self, int32 index);
  // The ID travels by reference: a pointer to a u32.
  IParamValueQueue* (*addParameterData)(void* self, const ParamID* id, int32* index);
};
VEXKIT_ABI_INTERFACE(IParameterChanges);
VEXKIT_ABI_SLOTS(IParameterChangesVtbl, 6);

struct IParamValueQueueVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  ParamID (*getParameterId)(void* self);
  int32 (*getPointCount)(void* self);
  tresult (*getPoint)(void* self, int32 index, int32* sampleOffset, ParamValue* value);
  tresult (*addPoint)(void* self, int32 sampleOffset, ParamValue value, int32* index);
};
VEXKIT_ABI_INTERFACE(IParamValueQueue);
VEXKIT_ABI_SLOTS(IParamValueQueueVtbl, 7);

struct IEventListVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  int32 (*getEventCount)(void* self);
  tresult (*getEvent)(void* self, int32 index, Event* e);
  tresult (*addEvent)(void* self, Event* e);
};
VEXKIT_ABI_INTERFACE(IEventList);
VEXKIT_ABI_SLOTS(IEventListVtbl, 6);

struct IAttributeListVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*setInt)(void* self, const char* id, int64 value);
  tresult (*getInt)(void* self, const char* id, int64* value);
  tresult (*setFloat)(void* self, const char* id, double value);
  tresult (*getFloat)(void* self, const char* id, double* value);
  tresult (*setString)(void* self, const char* id, const TChar* string);
  tresult (*getString)(void* self, const char* id, TChar* string, uint32 sizeInBytes);
  tresult (*setBinary)(void* self, const char* id, const void* data, uint32 sizeInBytes);
  tresult (*getBinary)(void* self, const char* id, const void** data, uint32* sizeInBytes);
};
VEXKIT_ABI_INTERFACE(IAttributeList);
VEXKIT_ABI_SLOTS(IAttributeListVtbl, 11);

struct IMessageVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  FIDString (*getMessageID)(void* self);
  void (*setMessageID)(void* self, FIDString id);
  IAttributeList* (*getAttributes)(void* self);
};
VEXKIT_ABI_INTERFACE(IMessage);
VEXKIT_ABI_SLOTS(IMessageVtbl, 6);

struct IHostApplicationVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*getName)(void* self, TChar* name /*[128]*/);
  tresult (*createInstance)(void* self, char* cid, char* iid, void** obj);
};
VEXKIT_ABI_INTERFACE(IHostApplication);
VEXKIT_ABI_SLOTS(IHostApplicationVtbl, 5);

// ---- editor --------------------------------------------------------------------

struct IPlugFrame;

struct IPlugViewVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*isPlatformTypeSupported)(void* self, FIDString type);
  tresult (*attached)(void* self, void* parent, FIDString type);
  tresult (*removed)(void* self);
  tresult (*onWheel)(void* self, float distance);
  tresult (*onKeyDown)(void* self, char16 key, int16 keyCode, int16 modifiers);
  tresult (*onKeyUp)(void* self, char16 key, int16 keyCode, int16 modifiers);
  tresult (*getSize)(void* self, ViewRect* size);
  tresult (*onSize)(void* self, ViewRect* newSize);
  tresult (*onFocus)(void* self, TBool state);
  tresult (*setFrame)(void* self, IPlugFrame* frame);
  tresult (*canResize)(void* self);
  tresult (*checkSizeConstraint)(void* self, ViewRect* rect);
};
VEXKIT_ABI_INTERFACE(IPlugView);
VEXKIT_ABI_SLOTS(IPlugViewVtbl, 15);
VEXKIT_ABI_SLOT(IPlugViewVtbl, attached, 4);
VEXKIT_ABI_SLOT(IPlugViewVtbl, getSize, 9);
VEXKIT_ABI_SLOT(IPlugViewVtbl, checkSizeConstraint, 14);

struct IPlugFrameVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*resizeView)(void* self, IPlugView* view, ViewRect* newSize);
};
VEXKIT_ABI_INTERFACE(IPlugFrame);
VEXKIT_ABI_SLOTS(IPlugFrameVtbl, 4);

struct IPlugViewContentScaleSupportVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*setContentScaleFactor)(void* self, ScaleFactor factor);
};
VEXKIT_ABI_INTERFACE(IPlugViewContentScaleSupport);
VEXKIT_ABI_SLOTS(IPlugViewContentScaleSupportVtbl, 4);

struct ITimerHandlerVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  void (*onTimer)(void* self);
};
VEXKIT_ABI_INTERFACE(ITimerHandler);
VEXKIT_ABI_SLOTS(ITimerHandlerVtbl, 4);

struct IEventHandlerVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  void (*onFDIsSet)(void* self, FileDescriptor fd);
};
VEXKIT_ABI_INTERFACE(IEventHandler);
VEXKIT_ABI_SLOTS(IEventHandlerVtbl, 4);

struct IRunLoopVtbl {
  VEXKIT_ABI_FUNKNOWN_SLOTS;
  tresult (*registerEventHandler)(void* self, IEventHandler* handler, FileDescriptor fd);
  tresult (*unregisterEventHandler)(void* self, IEventHandler* handler);
  tresult (*registerTimer)(void* self, ITimerHandler* handler, TimerInterval milliseconds);
  tresult (*unregisterTimer)(void* self, ITimerHandler* handler);
};
VEXKIT_ABI_INTERFACE(IRunLoop);
VEXKIT_ABI_SLOTS(IRunLoopVtbl, 7);
VEXKIT_ABI_SLOT(IRunLoopVtbl, registerTimer, 5);

#undef VEXKIT_ABI_SLOTS
#undef VEXKIT_ABI_SLOT
#undef VEXKIT_ABI_INTERFACE
#undef VEXKIT_ABI_PLUGINBASE_SLOTS
#undef VEXKIT_ABI_FUNKNOWN_SLOTS

// ---- calling helpers -----------------------------------------------------------
// Every table starts with the three FUnknown slots, so any interface pointer can be
// treated as an FUnknown for reference counting and queries.

inline FUnknown* AsUnknown(void* object) noexcept { return static_cast<FUnknown*>(object); }

inline tresult QueryInterface(void* object, const IID& iid, void** obj) noexcept {
  return AsUnknown(object)->vtbl->queryInterface(object, iid.data(), obj);
}
inline uint32 AddRef(void* object) noexcept { return AsUnknown(object)->vtbl->addRef(object); }
inline uint32 Release(void* object) noexcept { return AsUnknown(object)->vtbl->release(object); }

// Queries `object` for interface T (named by `iid`); null when not answered.
template <class T>
T* Query(void* object, const IID& iid) noexcept {
  if (object == nullptr) return nullptr;
  void* out = nullptr;
  if (QueryInterface(object, iid, &out) != kResultOk) return nullptr;
  return static_cast<T*>(out);
}

}  // namespace vexkit::abi
