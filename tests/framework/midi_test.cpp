#include <gtest/gtest.h>

#include "vexkit/midi/event.hpp"

namespace {

using vexkit::midi::Event;
using vexkit::midi::EventQueue;
using vexkit::midi::EventType;

Event at(int32_t offset, uint8_t tag) {
  Event e;
  e.Type = EventType::NoteOn;
  e.Offset = offset;
  e.Data1 = tag;
  return e;
}

TEST(EventQueue, KeepsOffsetOrderAndArrivalOrderForTies) {
  EventQueue q;
  for (Event e : {at(5, 1), at(3, 2), at(5, 3), at(0, 4)}) ASSERT_TRUE(q.Add(e));
  std::vector<Event> list = {at(99, 9)};
  q.AppendAllEvents(list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].Data1, 9);  // appended after what the list held
  std::vector<uint8_t> tags;
  for (size_t i = 1; i < list.size(); ++i) tags.push_back(list[i].Data1);
  EXPECT_EQ(tags, (std::vector<uint8_t>{4, 2, 1, 3}));
  EXPECT_EQ(q.Size(), 4u);  // unchanged by AppendAllEvents
  q.Clear();
  EXPECT_EQ(q.Size(), 0u);
}

TEST(EventQueue, FullQueueDropsInsteadOfGrowing) {
  EventQueue q;
  const size_t capacity = q.Capacity();
  ASSERT_GE(capacity, EventQueue::kDefaultCapacity);
  for (size_t i = 0; i < capacity; ++i) ASSERT_TRUE(q.Add(at(static_cast<int32_t>(i), 0)));
  EXPECT_FALSE(q.Add(at(0, 1)));
  EXPECT_EQ(q.Dropped(), 1u);
  EXPECT_EQ(q.Capacity(), capacity);
  EXPECT_EQ(q.Events().front().Data1, 0);

  vexkit::midi::EventBuffer buffer;
  buffer.Output().Add(at(1, 7));
  buffer.ReserveOutputEvents(1000);
  EXPECT_GE(buffer.Output().Capacity(), 1000u);
  EXPECT_EQ(buffer.Output().Events().front().Data1, 7);  // contents kept
  buffer.Input().Add(at(2, 8));
  buffer.ClearAll();
  EXPECT_EQ(buffer.Input().Size() + buffer.Output().Size(), 0u);
}

TEST(Event, AccessorsAndText) {
  auto make = [](EventType t, uint8_t ch, uint8_t d1, uint8_t d2, int32_t offset) {
    Event e;
    e.Type = t;
    e.Channel = ch;
    e.Data1 = d1;
    e.Data2 = d2;
    e.Offset = offset;
    return e;
  };
  const uint8_t payload[] = {0xF0, 1, 2, 0xF7};
  Event sysex = make(EventType::SysEx, 0, 0, 0, 4);
  sysex.SysEx = payload;
  Event bend = make(EventType::PitchBend, 2, 0, 0, 1);
  bend.Bend = -8192;
  struct Case {
    Event e;
    std::string text;
    uint8_t note, velocity;
  } cases[] = {
      {make(EventType::NoteOn, 0, 60, 100, 12), "NoteOn{ch:0, note:60, vel:100, offset:12}", 60, 100},
      {make(EventType::NoteOff, 3, 61, 0, 0), "NoteOff{ch:3, note:61, vel:0, offset:0}", 61, 0},
      {make(EventType::PolyPressure, 1, 62, 33, 5), "PolyPressure{ch:1, note:62, pressure:33, offset:5}", 62, 0},
      {make(EventType::ControlChange, 1, 7, 99, 2), "ControlChange{ch:1, ctrl:7, val:99, offset:2}", 0, 0},
      {make(EventType::ProgramChange, 4, 12, 0, 3), "ProgramChange{ch:4, prog:12, offset:3}", 0, 0},
      {make(EventType::ChannelPressure, 5, 0, 70, 6), "ChannelPressure{ch:5, pressure:70, offset:6}", 0, 0},
      {bend, "PitchBend{ch:2, val:-8192, offset:1}", 0, 0},
      {sysex, "SysEx{bytes:4, offset:4}", 0, 0},
      {make(EventType::Clock, 0, 0, 0, 9), "Clock{offset:9}", 0, 0},
      {make(EventType::ActiveSensing, 0, 0, 0, 9), "ActiveSensing{offset:9}", 0, 0},
      {make(static_cast<EventType>(20), 0, 0, 0, 1), "EventType(20){offset:1}", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.String(), c.text);
    EXPECT_EQ(c.e.Note(), c.note) << c.text;
    EXPECT_EQ(c.e.Velocity(), c.velocity) << c.text;
  }
}

}  // namespace
