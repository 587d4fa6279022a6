// Records passed by pointer across the VST3 binary interface (Linux x86-64, GCC).
//
// Natural alignment, no packing: no member needs more than 8 bytes, so the
// interface's 16-byte packing equals the default. Sizes and offsets are asserted.
#pragma once

#include <cstddef>
#include <type_traits>

#include "vexkit/abi/types.hpp"

namespace vexkit::abi {

struct PFactoryInfo {
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

struct PClassInfo {
  char8 cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

struct PClassInfo2 {
  char8 cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

struct PClassInfoW {
  char8 cid[16];
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  uint64 silenceFlags;
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct IParameterChanges;
struct IEventList;
struct ProcessContext;

struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct ProcessContext {
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};

struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

// Members of the Event union.
struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  int32 noteId;
};

struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};

struct DataEvent {
  uint32 size;
  uint32 type;
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 noteId;
};

struct NoteExpressionValueEvent {
  NoteExpressionTypeID typeId;
  int32 noteId;
  NoteExpressionValue value;
};

struct NoteExpressionTextEvent {
  NoteExpressionTypeID typeId;
  int32 noteId;
  uint32 textLen;
  const TChar* text;
};

struct ChordEvent {
  int16 root;
  int16 bassNote;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};

struct ScaleEvent {
  int16 root;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};

struct LegacyMIDICCOutEvent {
  uint8 controlNumber;
  int8 channel;
  int8 value;
  int8 value2;
};

struct Event {
  int32 busIndex;
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;  // selects the union member (kNoteOnEvent ...)
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    NoteExpressionValueEvent noteExpressionValue;
    NoteExpressionTextEvent noteExpressionText;
    ChordEvent chord;
    ScaleEvent scale;
    LegacyMIDICCOutEvent midiCCOut;
  };
};

// ---- layout checks -------------------------------------------------------------

#define VEXKIT_ABI_LAYOUT(T, size, align)                \
  static_assert(sizeof(T) == (size), #T " size");        \
  static_assert(alignof(T) == (align), #T " alignment"); \
  static_assert(std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>, #T " must be a plain record")
#define VEXKIT_ABI_AT(T, field, off) static_assert(offsetof(T, field) == (off), #T "." #field " offset")

VEXKIT_ABI_LAYOUT(PFactoryInfo, 452, 4);
VEXKIT_ABI_AT(PFactoryInfo, url, 64);
VEXKIT_ABI_AT(PFactoryInfo, email, 320);
VEXKIT_ABI_AT(PFactoryInfo, flags, 448);

VEXKIT_ABI_LAYOUT(PClassInfo, 116, 4);
VEXKIT_ABI_AT(PClassInfo, cardinality, 16);
VEXKIT_ABI_AT(PClassInfo, category, 20);
VEXKIT_ABI_AT(PClassInfo, name, 52);

VEXKIT_ABI_LAYOUT(PClassInfo2, 440, 4);
VEXKIT_ABI_AT(PClassInfo2, classFlags, 116);
VEXKIT_ABI_AT(PClassInfo2, subCategories, 120);
VEXKIT_ABI_AT(PClassInfo2, vendor, 248);
VEXKIT_ABI_AT(PClassInfo2, version, 312);
VEXKIT_ABI_AT(PClassInfo2, sdkVersion, 376);

VEXKIT_ABI_LAYOUT(PClassInfoW, 696, 4);
VEXKIT_ABI_AT(PClassInfoW, name, 52);
VEXKIT_ABI_AT(PClassInfoW, classFlags, 180);
VEXKIT_ABI_AT(PClassInfoW, subCategories, 184);
VEXKIT_ABI_AT(PClassInfoW, vendor, 312);
VEXKIT_ABI_AT(PClassInfoW, version, 440);
VEXKIT_ABI_AT(PClassInfoW, sdkVersion, 568);

VEXKIT_ABI_LAYOUT(BusInfo, 276, 4);
VEXKIT_ABI_AT(BusInfo, channelCount, 8);
VEXKIT_ABI_AT(BusInfo, name, 12);
VEXKIT_ABI_AT(BusInfo, busType, 268);
VEXKIT_ABI_AT(BusInfo, flags, 272);

VEXKIT_ABI_LAYOUT(RoutingInfo, 12, 4);
VEXKIT_ABI_AT(RoutingInfo, channel, 8);

VEXKIT_ABI_LAYOUT(ProcessSetup, 24, 8);
VEXKIT_ABI_AT(ProcessSetup, maxSamplesPerBlock, 8);
VEXKIT_ABI_AT(ProcessSetup, sampleRate, 16);

VEXKIT_ABI_LAYOUT(AudioBusBuffers, 24, 8);
VEXKIT_ABI_AT(AudioBusBuffers, silenceFlags, 8);
VEXKIT_ABI_AT(AudioBusBuffers, channelBuffers32, 16);
VEXKIT_ABI_AT(AudioBusBuffers, channelBuffers64, 16);

VEXKIT_ABI_LAYOUT(ProcessData, 80, 8);
VEXKIT_ABI_AT(ProcessData, numSamples, 8);
VEXKIT_ABI_AT(ProcessData, numInputs, 12);
VEXKIT_ABI_AT(ProcessData, numOutputs, 16);
VEXKIT_ABI_AT(ProcessData, inputs, 24);
VEXKIT_ABI_AT(ProcessData, outputs, 32);
VEXKIT_ABI_AT(ProcessData, inputParameterChanges, 40);
VEXKIT_ABI_AT(ProcessData, outputParameterChanges, 48);
VEXKIT_ABI_AT(ProcessData, inputEvents, 56);
VEXKIT_ABI_AT(ProcessData, outputEvents, 64);
VEXKIT_ABI_AT(ProcessData, processContext, 72);

VEXKIT_ABI_LAYOUT(FrameRate, 8, 4);
VEXKIT_ABI_LAYOUT(Chord, 4, 2);
VEXKIT_ABI_AT(Chord, chordMask, 2);

VEXKIT_ABI_LAYOUT(ProcessContext, 112, 8);
VEXKIT_ABI_AT(ProcessContext, sampleRate, 8);
VEXKIT_ABI_AT(ProcessContext, projectTimeSamples, 16);
VEXKIT_ABI_AT(ProcessContext, systemTime, 24);
VEXKIT_ABI_AT(ProcessContext, continousTimeSamples, 32);
VEXKIT_ABI_AT(ProcessContext, projectTimeMusic, 40);
VEXKIT_ABI_AT(ProcessContext, barPositionMusic, 48);
VEXKIT_ABI_AT(ProcessContext, cycleStartMusic, 56);
VEXKIT_ABI_AT(ProcessContext, cycleEndMusic, 64);
VEXKIT_ABI_AT(ProcessContext, tempo, 72);
VEXKIT_ABI_AT(ProcessContext, timeSigNumerator, 80);
VEXKIT_ABI_AT(ProcessContext, timeSigDenominator, 84);
VEXKIT_ABI_AT(ProcessContext, chord, 88);
VEXKIT_ABI_AT(ProcessContext, smpteOffsetSubframes, 92);
VEXKIT_ABI_AT(ProcessContext, frameRate, 96);
VEXKIT_ABI_AT(ProcessContext, samplesToNextClock, 104);

VEXKIT_ABI_LAYOUT(ParameterInfo, 792, 8);
VEXKIT_ABI_AT(ParameterInfo, title, 4);
VEXKIT_ABI_AT(ParameterInfo, shortTitle, 260);
VEXKIT_ABI_AT(ParameterInfo, units, 516);
VEXKIT_ABI_AT(ParameterInfo, stepCount, 772);
VEXKIT_ABI_AT(ParameterInfo, defaultNormalizedValue, 776);
VEXKIT_ABI_AT(ParameterInfo, unitId, 784);
VEXKIT_ABI_AT(ParameterInfo, flags, 788);

VEXKIT_ABI_LAYOUT(UnitInfo, 268, 4);
VEXKIT_ABI_AT(UnitInfo, name, 8);
VEXKIT_ABI_AT(UnitInfo, programListId, 264);

VEXKIT_ABI_LAYOUT(ProgramListInfo, 264, 4);
VEXKIT_ABI_AT(ProgramListInfo, name, 4);
VEXKIT_ABI_AT(ProgramListInfo, programCount, 260);

VEXKIT_ABI_LAYOUT(ViewRect, 16, 4);
VEXKIT_ABI_AT(ViewRect, bottom, 12);

VEXKIT_ABI_LAYOUT(NoteOnEvent, 20, 4);
VEXKIT_ABI_AT(NoteOnEvent, tuning, 4);
VEXKIT_ABI_AT(NoteOnEvent, velocity, 8);
VEXKIT_ABI_AT(NoteOnEvent, length, 12);
VEXKIT_ABI_AT(NoteOnEvent, noteId, 16);
VEXKIT_ABI_LAYOUT(NoteOffEvent, 16, 4);
VEXKIT_ABI_AT(NoteOffEvent, velocity, 4);
VEXKIT_ABI_AT(NoteOffEvent, noteId, 8);
VEXKIT_ABI_AT(NoteOffEvent, tuning, 12);
VEXKIT_ABI_LAYOUT(DataEvent, 16, 8);
VEXKIT_ABI_AT(DataEvent, bytes, 8);
VEXKIT_ABI_LAYOUT(PolyPressureEvent, 12, 4);
VEXKIT_ABI_AT(PolyPressureEvent, noteId, 8);
VEXKIT_ABI_LAYOUT(NoteExpressionValueEvent, 16, 8);
VEXKIT_ABI_AT(NoteExpressionValueEvent, value, 8);
VEXKIT_ABI_LAYOUT(NoteExpressionTextEvent, 24, 8);
VEXKIT_ABI_AT(NoteExpressionTextEvent, textLen, 8);
VEXKIT_ABI_AT(NoteExpressionTextEvent, text, 16);
VEXKIT_ABI_LAYOUT(ChordEvent, 16, 8);
VEXKIT_ABI_AT(ChordEvent, textLen, 6);
VEXKIT_ABI_AT(ChordEvent, text, 8);
VEXKIT_ABI_LAYOUT(ScaleEvent, 16, 8);
VEXKIT_ABI_AT(ScaleEvent, textLen, 4);
VEXKIT_ABI_AT(ScaleEvent, text, 8);
VEXKIT_ABI_LAYOUT(LegacyMIDICCOutEvent, 4, 1);
VEXKIT_ABI_AT(LegacyMIDICCOutEvent, value2, 3);

VEXKIT_ABI_LAYOUT(Event, 48, 8);
VEXKIT_ABI_AT(Event, sampleOffset, 4);
VEXKIT_ABI_AT(Event, ppqPosition, 8);
VEXKIT_ABI_AT(Event, flags, 16);
VEXKIT_ABI_AT(Event, type, 18);
VEXKIT_ABI_AT(Event, noteOn, 24);
VEXKIT_ABI_AT(Event, noteExpressionText, 24);
VEXKIT_ABI_AT(Event, midiCCOut, 24);

#undef VEXKIT_ABI_AT
#undef VEXKIT_ABI_LAYOUT

}  // namespace vexkit::abi
