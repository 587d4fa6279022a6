// MIDI-style events between the host and an effect, and the queues that carry them.
//
// Queues are fixed-capacity: their storage is reserved when processing is set up, and an event
// that finds a queue full is dropped (and counted), so the audio thread never allocates or locks.
// A queue belongs to one thread at a time (the audio thread while processing runs).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vexkit::midi {

enum class EventType : uint8_t {
  NoteOff = 0,
  NoteOn = 1,
  PolyPressure = 2,
  ControlChange = 3,
  ProgramChange = 4,
  ChannelPressure = 5,
  PitchBend = 6,
  SysEx = 7,
  Clock = 8,
  Start = 9,
  Stop = 10,
  Continue = 11,
  Reset = 12,
  ActiveSensing = 13,
};

// "NoteOn" ..., or "EventType(%d)" for any other value.
std::string EventTypeName(EventType t);

struct Event {
  std::span<const uint8_t> SysEx;  // payload of a SysEx event; not owned
  int32_t Offset = 0;              // sample offset inside the current block
  int16_t Bend = 0;
  EventType Type = EventType::NoteOff;
  uint8_t Channel = 0;
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;

  // Data1 for NoteOff, NoteOn and PolyPressure, else 0.
  uint8_t Note() const noexcept;
  // Data2 for NoteOff and NoteOn, else 0.
  uint8_t Velocity() const noexcept;
  std::string String() const;
};

// Events in ascending Offset order (equal offsets in arrival order).
class EventQueue {
 public:
  static constexpr size_t kDefaultCapacity = 128;
  EventQueue() { events_.reserve(kDefaultCapacity); }

  // Set-up only: room for at least n events without allocating later.
  void Reserve(size_t n);
  size_t Capacity() const noexcept { return events_.capacity(); }

  // Inserts after the last event whose Offset <= e.Offset. Returns false (and counts a drop)
  // when the queue is full. Never allocates.
  bool Add(const Event& e) noexcept;
  // Appends the queued events to `list` in order; the queue is unchanged.
  void AppendAllEvents(std::vector<Event>& list) const;
  std::span<const Event> Events() const noexcept { return events_; }
  size_t Size() const noexcept { return events_.size(); }
  // Empties the queue, zeroing the entries so that no payload view survives.
  void Clear() noexcept;
  uint64_t Dropped() const noexcept { return dropped_; }

 private:
  std::vector<Event> events_;
  uint64_t dropped_ = 0;
};

// The effect's input queue (events of the current chunk) and its output queue.
class EventBuffer {
 public:
  EventQueue& Input() noexcept { return input_; }
  EventQueue& Output() noexcept { return output_; }
  const EventQueue& Input() const noexcept { return input_; }
  const EventQueue& Output() const noexcept { return output_; }

  // Set-up only: grows the output capacity to at least n, keeping the contents.
  void ReserveOutputEvents(size_t n) { output_.Reserve(n); }
  void ClearAll() noexcept {
    input_.Clear();
    output_.Clear();
  }

 private:
  EventQueue input_;
  EventQueue output_;
};

}  // namespace vexkit::midi
