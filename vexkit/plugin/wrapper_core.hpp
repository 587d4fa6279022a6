// The flat core entry points that the host-facing interface objects forward to.
//
// Each takes the instance handle first, looks the instance up lock-free, converts the
// host's raw arguments, drives the component core and maps the outcome to a VST3 result
// code. All are noexcept and guarded: a caught exception is reported on standard error and
// the entry point returns its failure or zero result. A stale handle (0, never issued, or
// retired) gets the failure result.
//
// Threads follow the host's contract: CoreAudioProcess on the audio thread (lock-free,
// allocation-free), everything else on the host's main thread.
#pragma once

#include <cstdint>

#include "vexkit/abi/interfaces.hpp"

namespace vexkit::plugin {

// ---- factory (main thread) -----------------------------------------------------------

void CoreGetFactoryInfo(char* vendor, char* url, char* email, int32_t* flags) noexcept;
int32_t CoreCountClasses() noexcept;
abi::tresult CoreGetClassInfo(int32_t index, char* cid, int32_t* cardinality, char* category, char* name) noexcept;
// A new instance's primary interface object holding one reference, or null.
void* CoreCreateInstance(const char* cid) noexcept;

// Provided by the interface layer (vexkit/bridge), which depends on this one: the new
// interface object of instance `handle` with count 1, or null when memory is short.
void* CreateInterfaceObject(uintptr_t handle) noexcept;

// ---- instance life (main thread) -------------------------------------------------------

// The interface object's count reached zero: retire the handle, terminate the instance
// and drop the host's component handler.
void CoreReleaseComponent(uintptr_t handle) noexcept;

// ---- IComponent ------------------------------------------------------------------------

abi::tresult CoreComponentInitialize(uintptr_t handle, void* context) noexcept;
abi::tresult CoreComponentTerminate(uintptr_t handle) noexcept;
abi::tresult CoreComponentSetIoMode(uintptr_t handle, int32_t mode) noexcept;
int32_t CoreComponentGetBusCount(uintptr_t handle, int32_t type, int32_t dir) noexcept;
abi::tresult CoreComponentGetBusInfo(uintptr_t handle, int32_t type, int32_t dir, int32_t index,
                                     abi::BusInfo* bus) noexcept;
abi::tresult CoreComponentActivateBus(uintptr_t handle, int32_t type, int32_t dir, int32_t index,
                                      uint8_t state) noexcept;
abi::tresult CoreComponentSetActive(uintptr_t handle, uint8_t state) noexcept;
abi::tresult CoreComponentSetState(uintptr_t handle, abi::IBStream* stream) noexcept;
abi::tresult CoreComponentGetState(uintptr_t handle, abi::IBStream* stream) noexcept;

// ---- IAudioProcessor -------------------------------------------------------------------

abi::tresult CoreAudioSetBusArrangements(uintptr_t handle, const uint64_t* inputs, int32_t numIns,
                                         const uint64_t* outputs, int32_t numOuts) noexcept;
abi::tresult CoreAudioGetBusArrangement(uintptr_t handle, int32_t dir, int32_t index, uint64_t* arr) noexcept;
abi::tresult CoreAudioCanProcessSampleSize(uintptr_t handle, int32_t size) noexcept;
uint32_t CoreAudioGetLatencySamples(uintptr_t handle) noexcept;
abi::tresult CoreAudioSetupProcessing(uintptr_t handle, const abi::ProcessSetup* setup) noexcept;
abi::tresult CoreAudioSetProcessing(uintptr_t handle, uint8_t state) noexcept;
// Audio thread.
abi::tresult CoreAudioProcess(uintptr_t handle, abi::ProcessData* data) noexcept;
uint32_t CoreAudioGetTailSamples(uintptr_t handle) noexcept;

// ---- IEditController -------------------------------------------------------------------

abi::tresult CoreEditControllerSetComponentState(uintptr_t handle, abi::IBStream* stream) noexcept;
abi::tresult CoreEditControllerSetState(uintptr_t handle, abi::IBStream* stream) noexcept;
abi::tresult CoreEditControllerGetState(uintptr_t handle, abi::IBStream* stream) noexcept;
int32_t CoreEditControllerGetParameterCount(uintptr_t handle) noexcept;
abi::tresult CoreEditControllerGetParameterInfo(uintptr_t handle, int32_t index, abi::ParameterInfo* info) noexcept;
abi::tresult CoreEditControllerGetParamStringByValue(uintptr_t handle, uint32_t id, double valueNormalized,
                                                     char16_t* string) noexcept;
abi::tresult CoreEditControllerGetParamValueByString(uintptr_t handle, uint32_t id, const char16_t* string,
                                                     double* valueNormalized) noexcept;
double CoreEditControllerNormalizedParamToPlain(uintptr_t handle, uint32_t id, double value) noexcept;
double CoreEditControllerPlainParamToNormalized(uintptr_t handle, uint32_t id, double plain) noexcept;
double CoreEditControllerGetParamNormalized(uintptr_t handle, uint32_t id) noexcept;
abi::tresult CoreEditControllerSetParamNormalized(uintptr_t handle, uint32_t id, double value) noexcept;
abi::tresult CoreEditControllerSetComponentHandler(uintptr_t handle, abi::IComponentHandler* handler) noexcept;

// ---- IMidiMapping ----------------------------------------------------------------------

bool CoreHasMIDIControllerMapping(uintptr_t handle) noexcept;
abi::tresult CoreGetMIDIControllerAssignment(uintptr_t handle, int32_t busIndex, int32_t channel, int32_t controller,
                                             uint32_t* id) noexcept;

// ---- factory programs (IUnitInfo) ------------------------------------------------------

// 1 when the instance has factory programs, else 0.
int32_t CoreFactoryProgramListCount(uintptr_t handle) noexcept;
// Zero-fills `info`, then the list's ID, program count and name; kResultFalse without
// programs or a record.
abi::tresult CoreFactoryProgramListInfo(uintptr_t handle, abi::ProgramListInfo* info) noexcept;
// kInvalidArgument for a null `name`; kResultFalse without programs, for another list ID
// or a program outside the list.
abi::tresult CoreFactoryProgramName(uintptr_t handle, int32_t listId, int32_t programIndex, char16_t* name) noexcept;

}  // namespace vexkit::plugin
