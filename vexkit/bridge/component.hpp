// The interface object of one instance: the IComponent, IAudioProcessor, IEditController,
// IMidiMapping and IUnitInfo faces over one shared reference count. It holds no plug-in
// state: every method forwards the instance handle to a core entry point.
#pragma once

#include <atomic>
#include <cstdint>

#include "vexkit/abi/interfaces.hpp"

namespace vexkit::bridge {

struct componentObject;

// A secondary face: its table and the way back to the whole object.
template <class Vtbl>
struct componentFace {
  const Vtbl* vtbl;
  componentObject* object;
};

// The IUnitInfo face: its owner is the object's primary face, and it carries its own
// copy of the handle.
struct unitInfoFace {
  const abi::IUnitInfoVtbl* vtbl;
  void* owner;
  uintptr_t handle;
};

struct componentObject {
  const abi::IComponentVtbl* vtbl;  // primary face: FUnknown, IPluginBase, IComponent
  componentFace<abi::IAudioProcessorVtbl> audio;
  componentFace<abi::IEditControllerVtbl> controller;
  componentFace<abi::IMidiMappingVtbl> midi;
  unitInfoFace unitInfo;
  std::atomic<int32_t> references;
  uintptr_t handle;
};

// A new object for instance `handle` with count 1, or null when memory is short.
// Host's main thread (instance creation).
void* createComponent(uintptr_t handle) noexcept;

// The one query routine every face shares. Any thread.
abi::tresult componentQueryInterface(componentObject* object, const char* iid, void** obj) noexcept;
abi::uint32 componentAddRef(componentObject* object) noexcept;
abi::uint32 componentRelease(componentObject* object) noexcept;

}  // namespace vexkit::bridge
