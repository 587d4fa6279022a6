// IEventList: the note events of one block, in either direction. Room is reserved up front,
// so the module's addEvent calls during a block never allocate; a full list refuses more.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "vexkit/host/face.hpp"

namespace vexkit::host {

// Events as a host fills them in (no note ID: -1).
abi::Event NoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity);
abi::Event NoteOff(int32_t offset, int16_t channel, int16_t pitch, float velocity = 0);

// Not counted: the object lives as long as its owner says. One thread at a time.
class EventList {
 public:
  explicit EventList(size_t capacity = 256);
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  abi::IEventList* Interface() { return reinterpret_cast<abi::IEventList*>(&face_); }

  void Clear() { events_.clear(); }
  // Adds for the module to read; grows the list when needed (between blocks).
  void Add(const abi::Event& e) { events_.push_back(e); }
  void AddNoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity) {
    Add(NoteOn(offset, channel, pitch, velocity));
  }
  void AddNoteOff(int32_t offset, int16_t channel, int16_t pitch) { Add(NoteOff(offset, channel, pitch)); }
  // What the list holds: what was added on either side.
  const std::vector<abi::Event>& Events() const { return events_; }

  // getEvent answers kResultFalse for these indices (events the host cannot give).
  std::set<int32_t> unreadable;

 private:
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static int32_t getEventCount(void* self);
  static abi::tresult getEvent(void* self, int32_t index, abi::Event* e);
  static abi::tresult addEvent(void* self, abi::Event* e);
  static const abi::IEventListVtbl kTable;

  Face<abi::IEventListVtbl, EventList> face_{&kTable, this};
  std::vector<abi::Event> events_;
};

}  // namespace vexkit::host
