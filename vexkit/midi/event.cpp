#include "vexkit/midi/event.hpp"

#include <algorithm>
#include <array>

#include "base/format.hpp"

namespace vexkit::midi {

std::string EventTypeName(EventType t) {
  static constexpr std::array<const char*, 14> kNames = {
      "NoteOff", "NoteOn", "PolyPressure", "ControlChange", "ProgramChange", "ChannelPressure", "PitchBend",
      "SysEx",   "Clock",  "Start",        "Stop",          "Continue",      "Reset",           "ActiveSensing"};
  const auto v = static_cast<uint8_t>(t);
  if (v < kNames.size()) return kNames[v];
  return base::Sprintf("EventType(%d)", v);
}

uint8_t Event::Note() const noexcept {
  switch (Type) {
    case EventType::NoteOff:
    case EventType::NoteOn:
    case EventType::PolyPressure:
      return Data1;
    default:
      return 0;
  }
}

uint8_t Event::Velocity() const noexcept { return Type == EventType::NoteOff || Type == EventType::NoteOn ? Data2 : 0; }

std::string Event::String() const {
  std::string detail;
  switch (Type) {
    case EventType::PolyPressure:
      detail = base::Sprintf("ch:%d, note:%d, pressure:%d, ", Channel, Data1, Data2);
      break;
    case EventType::ControlChange:
      detail = base::Sprintf("ch:%d, ctrl:%d, val:%d, ", Channel, Data1, Data2);
      break;
    case EventType::ProgramChange:
      detail = base::Sprintf("ch:%d, prog:%d, ", Channel, Data1);
      break;
    case EventType::ChannelPressure:
      detail = base::Sprintf("ch:%d, pressure:%d, ", Channel, Data2);
      break;
    case EventType::PitchBend:
      detail = base::Sprintf("ch:%d, val:%d, ", Channel, Bend);
      break;
    case EventType::SysEx:
      detail = base::Sprintf("bytes:%d, ", SysEx.size());
      break;
    default:
      if (static_cast<uint8_t>(Type) < 8) detail = base::Sprintf("ch:%d, note:%d, vel:%d, ", Channel, Data1, Data2);
      break;
  }
  return EventTypeName(Type) + "{" + detail + base::Sprintf("offset:%d}", Offset);
}

void EventQueue::Reserve(size_t n) { events_.reserve(n); }

bool EventQueue::Add(const Event& e) noexcept {
  if (events_.size() >= events_.capacity()) {
    ++dropped_;
    return false;
  }
  auto at = std::upper_bound(events_.begin(), events_.end(), e.Offset,
                             [](int32_t offset, const Event& queued) { return offset < queued.Offset; });
  events_.insert(at, e);  // within capacity: no allocation
  return true;
}

void EventQueue::AppendAllEvents(std::vector<Event>& list) const {
  list.insert(list.end(), events_.begin(), events_.end());
}

void EventQueue::Clear() noexcept {
  std::fill(events_.begin(), events_.end(), Event{});
  events_.clear();
}

}  // namespace vexkit::midi
