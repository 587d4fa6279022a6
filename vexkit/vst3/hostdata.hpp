// Accessors for the host's per-block data. Each tolerates a missing object, a missing
// table or a missing table entry and then answers a neutral value, so a sloppy host
// cannot crash the audio path. None allocates, locks or waits.
// Thread: the audio thread during process (or any thread holding the objects).
#pragma once

#include "vexkit/abi/interfaces.hpp"

namespace vexkit::vst3 {

int32_t getParameterChangeCount(abi::IParameterChanges* changes) noexcept;
abi::IParamValueQueue* getParameterData(abi::IParameterChanges* changes, int32_t index) noexcept;
abi::ParamID getParameterId(abi::IParamValueQueue* queue) noexcept;
int32_t getPointCount(abi::IParamValueQueue* queue) noexcept;
// Stores the point only when the host answered kResultOk; kResultFalse when anything
// needed is missing.
abi::tresult getPoint(abi::IParamValueQueue* queue, int32_t index, int32_t* sampleOffset,
                      abi::ParamValue* value) noexcept;

// Appends a point to the host's queue for `id` (one is added when the block has none yet);
// kResultFalse when anything needed is missing or the host refused.
abi::tresult addParameterPoint(abi::IParameterChanges* changes, abi::ParamID id, int32_t sampleOffset,
                               abi::ParamValue value) noexcept;

int32_t getEventCount(abi::IEventList* events) noexcept;
abi::tresult getEvent(abi::IEventList* events, int32_t index, abi::Event* event) noexcept;

inline uint16_t getEventType(const abi::Event& event) noexcept { return event.type; }
inline const abi::NoteOnEvent& getNoteOnEvent(const abi::Event& event) noexcept { return event.noteOn; }
inline const abi::NoteOffEvent& getNoteOffEvent(const abi::Event& event) noexcept { return event.noteOff; }

inline abi::Sample32** getChannelBuffers32(const abi::AudioBusBuffers& bus) noexcept { return bus.channelBuffers32; }
inline abi::Sample64** getChannelBuffers64(const abi::AudioBusBuffers& bus) noexcept { return bus.channelBuffers64; }

}  // namespace vexkit::vst3
