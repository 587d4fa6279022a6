/*
 * Builds note events and serves a list of them to the module through a table of static functions.
 * Each table function gets the face pointer back as `self` and reaches its EventList through
 * listOf. The owner's Add and the module's addEvent append to the same vector, so getEvent indices
 * run over both in the order they arrived.
 */
#include "vexkit/host/events.hpp"

namespace vexkit::host {

namespace {
EventList* listOf(void* self) { return OwnerOf<EventList, abi::IEventListVtbl>(self); }
}  // namespace

abi::Event NoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity) {
  abi::Event e{};
  e.sampleOffset = offset;
  e.type = abi::kNoteOnEvent;
  e.noteOn.channel = channel;
  e.noteOn.pitch = pitch;
  e.noteOn.velocity = velocity;
  e.noteOn.noteId = -1;
  return e;
}

abi::Event NoteOff(int32_t offset, int16_t channel, int16_t pitch, float velocity) {
  abi::Event e{};
  e.sampleOffset = offset;
  e.type = abi::kNoteOffEvent;
  e.noteOff.channel = channel;
  e.noteOff.pitch = pitch;
  e.noteOff.velocity = velocity;
  e.noteOff.noteId = -1;
  return e;
}

const abi::IEventListVtbl EventList::kTable = {queryInterface, UncountedReference, UncountedReference,
                                               getEventCount,  getEvent,           addEvent};

// addEvent measures against the vector's actual capacity, so this is a lower bound on the room,
// and growth through Add raises the module's limit too.
EventList::EventList(size_t capacity) { events_.reserve(capacity); }

abi::tresult EventList::queryInterface(void* self, const char* iid, void** obj) {
  return QuerySingle(self, iid, obj, abi::IEventList_iid);
}

int32_t EventList::getEventCount(void* self) { return static_cast<int32_t>(listOf(self)->events_.size()); }

abi::tresult EventList::getEvent(void* self, int32_t index, abi::Event* e) {
  EventList* l = listOf(self);
  if (e == nullptr || index < 0 || static_cast<size_t>(index) >= l->events_.size()) return abi::kInvalidArgument;
  // Checked after the range, so an index past the end stays an invalid argument even when it is
  // listed as unreadable.
  if (l->unreadable.contains(index)) return abi::kResultFalse;
  *e = l->events_[static_cast<size_t>(index)];
  return abi::kResultOk;
}

abi::tresult EventList::addEvent(void* self, abi::Event* e) {
  EventList* l = listOf(self);
  if (e == nullptr) return abi::kInvalidArgument;
  if (l->events_.size() == l->events_.capacity()) return abi::kResultFalse;  // never grow during a block
  l->events_.push_back(*e);
  return abi::kResultOk;
}

}  // namespace vexkit::host
