// Scalar types, result codes and constants of the VST3 binary interface on Linux x86-64.
//
// Declared by hand from the interface's published layout: the names follow the
// interface's own so that code and documentation talk about the same things.
#pragma once

#include <cstdint>

namespace vexkit::abi {

using int8 = char;
using uint8 = unsigned char;
using int16 = short;
using uint16 = unsigned short;
using int32 = int;
using uint32 = unsigned int;
using int64 = long;
using uint64 = unsigned long;

using tresult = int32;
using TBool = uint8;  // one byte, not an int
using TSize = int64;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char8*;
using CString = const char8*;

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using ParamID = uint32;
using ParamValue = double;
using CtrlNumber = int16;
using KnobMode = int32;
using TQuarterNotes = double;
using TSamples = int64;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;
using TimerInterval = uint64;
using FileDescriptor = int;
using ScaleFactor = float;

static_assert(sizeof(TBool) == 1 && sizeof(TChar) == 2 && sizeof(int64) == 8 && sizeof(String128) == 256);
static_assert(static_cast<char>(-1) < 0, "char8/int8 are signed on this platform");

// Result codes: the small numbering used on Linux, not the COM one.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// Media types, bus directions and types.
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr MediaType kNumMediaTypes = 2;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;

// BusInfo.flags.
inline constexpr uint32 kDefaultActive = 0x1;
inline constexpr uint32 kIsControlVoltage = 0x2;

// I/O modes, process modes, symbolic sample sizes.
inline constexpr IoMode kSimple = 0;
inline constexpr IoMode kAdvanced = 1;
inline constexpr IoMode kOfflineProcessing = 2;
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;

// Tail values.
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// PClassInfo2.classFlags.
inline constexpr uint32 kDistributable = 1;
inline constexpr uint32 kSimpleModeSupported = 2;

// IBStream seek modes.
inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

// IEditController2 knob modes.
inline constexpr KnobMode kCircularMode = 0;
inline constexpr KnobMode kRelativCircularMode = 1;
inline constexpr KnobMode kLinearMode = 2;

// ParameterInfo.flags.
inline constexpr int32 kNoFlags = 0;
inline constexpr int32 kCanAutomate = 0x1;
inline constexpr int32 kIsReadOnly = 0x2;
inline constexpr int32 kIsWrapAround = 0x4;
inline constexpr int32 kIsList = 0x8;
inline constexpr int32 kIsHidden = 0x10;
inline constexpr int32 kIsProgramChange = 0x8000;
inline constexpr int32 kIsBypass = 0x10000;

// ProcessContext.state.
inline constexpr uint32 kPlaying = 0x2;
inline constexpr uint32 kCycleActive = 0x4;
inline constexpr uint32 kRecording = 0x8;
inline constexpr uint32 kSystemTimeValid = 0x100;
inline constexpr uint32 kProjectTimeMusicValid = 0x200;
inline constexpr uint32 kTempoValid = 0x400;
inline constexpr uint32 kBarPositionValid = 0x800;
inline constexpr uint32 kCycleValid = 0x1000;
inline constexpr uint32 kTimeSigValid = 0x2000;
inline constexpr uint32 kSmpteValid = 0x4000;
inline constexpr uint32 kClockValid = 0x8000;
inline constexpr uint32 kContTimeValid = 0x20000;
inline constexpr uint32 kChordValid = 0x40000;

// FrameRate.flags and Chord.chordMask.
inline constexpr uint32 kPullDownRate = 1;
inline constexpr uint32 kDropRate = 2;
inline constexpr int16 kChordMask = 0xFFF;

// Event.flags and Event.type.
inline constexpr uint16 kIsLive = 0x1;
inline constexpr uint16 kUserReserved1 = 0x4000;
inline constexpr uint16 kUserReserved2 = 0x8000;
inline constexpr uint16 kNoteOnEvent = 0;
inline constexpr uint16 kNoteOffEvent = 1;
inline constexpr uint16 kDataEvent = 2;
inline constexpr uint16 kPolyPressureEvent = 3;
inline constexpr uint16 kNoteExpressionValueEvent = 4;
inline constexpr uint16 kNoteExpressionTextEvent = 5;
inline constexpr uint16 kChordEvent = 6;
inline constexpr uint16 kScaleEvent = 7;
inline constexpr uint16 kLegacyMIDICCOutEvent = 65535;
inline constexpr uint32 kMidiSysEx = 0;

// IComponentHandler::restartComponent flags.
inline constexpr int32 kReloadComponent = 0x1;
inline constexpr int32 kIoChanged = 0x2;
inline constexpr int32 kParamValuesChanged = 0x4;
inline constexpr int32 kLatencyChanged = 0x8;
inline constexpr int32 kParamTitlesChanged = 0x10;
inline constexpr int32 kMidiCCAssignmentChanged = 0x20;
inline constexpr int32 kNoteExpressionChanged = 0x40;
inline constexpr int32 kIoTitlesChanged = 0x80;
inline constexpr int32 kPrefetchableSupportChanged = 0x100;
inline constexpr int32 kRoutingInfoChanged = 0x200;
inline constexpr int32 kKeyswitchChanged = 0x400;
inline constexpr int32 kParamIDMappingChanged = 0x800;

// Factory and class registration.
inline constexpr int32 kFactoryNoFlags = 0;
inline constexpr int32 kClassesDiscardable = 0x1;
inline constexpr int32 kLicenseCheck = 0x2;
inline constexpr int32 kComponentNonDiscardable = 0x8;
inline constexpr int32 kUnicode = 0x10;
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
inline constexpr const char* kVstVersionString = "VST 3.7.14";

// Editor.
inline constexpr const char* kEditorViewType = "editor";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// IDs and ranges.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr ParamID kMinParamId = 0;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFF;
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;
inline constexpr int32 kNoteIDUserRangeLowerBound = -10000;
inline constexpr int32 kNoteIDUserRangeUpperBound = -1000;

// IProcessContextRequirements flags.
inline constexpr uint32 kNeedSystemTime = 0x1;
inline constexpr uint32 kNeedContinousTimeSamples = 0x2;
inline constexpr uint32 kNeedProjectTimeMusic = 0x4;
inline constexpr uint32 kNeedBarPositionMusic = 0x8;
inline constexpr uint32 kNeedCycleMusic = 0x10;
inline constexpr uint32 kNeedSamplesToNextClock = 0x20;
inline constexpr uint32 kNeedTempo = 0x40;
inline constexpr uint32 kNeedTimeSignature = 0x80;
inline constexpr uint32 kNeedChord = 0x100;
inline constexpr uint32 kNeedFrameRate = 0x200;
inline constexpr uint32 kNeedTransportState = 0x400;

// MIDI controller numbers (IMidiMapping).
inline constexpr CtrlNumber kCtrlModWheel = 1;
inline constexpr CtrlNumber kCtrlVolume = 7;
inline constexpr CtrlNumber kAfterTouch = 128;
inline constexpr CtrlNumber kPitchBend = 129;
inline constexpr CtrlNumber kCountCtrlNumber = 130;
inline constexpr CtrlNumber kCtrlProgramChange = 130;
inline constexpr CtrlNumber kCtrlPolyPressure = 131;
inline constexpr CtrlNumber kCtrlQuarterFrame = 132;

// Speakers: bit k of an arrangement is speaker k; channel index = set bits below it.
inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerC = 1ull << 2;
inline constexpr Speaker kSpeakerLfe = 1ull << 3;
inline constexpr Speaker kSpeakerLs = 1ull << 4;
inline constexpr Speaker kSpeakerRs = 1ull << 5;
inline constexpr Speaker kSpeakerLc = 1ull << 6;
inline constexpr Speaker kSpeakerRc = 1ull << 7;
inline constexpr Speaker kSpeakerS = 1ull << 8;
inline constexpr Speaker kSpeakerSl = 1ull << 9;
inline constexpr Speaker kSpeakerSr = 1ull << 10;
inline constexpr Speaker kSpeakerTc = 1ull << 11;
inline constexpr Speaker kSpeakerTfl = 1ull << 12;
inline constexpr Speaker kSpeakerTfc = 1ull << 13;
inline constexpr Speaker kSpeakerTfr = 1ull << 14;
inline constexpr Speaker kSpeakerTrl = 1ull << 15;
inline constexpr Speaker kSpeakerTrc = 1ull << 16;
inline constexpr Speaker kSpeakerTrr = 1ull << 17;
inline constexpr Speaker kSpeakerLfe2 = 1ull << 18;
inline constexpr Speaker kSpeakerM = 1ull << 19;
inline constexpr Speaker kSpeakerLw = 1ull << 59;
inline constexpr Speaker kSpeakerRw = 1ull << 60;

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0x0;
inline constexpr SpeakerArrangement kMono = 0x80000;
inline constexpr SpeakerArrangement kStereo = 0x3;
inline constexpr SpeakerArrangement k30Cine = 0x7;
inline constexpr SpeakerArrangement k31Cine = 0xF;
inline constexpr SpeakerArrangement k40Music = 0x33;
inline constexpr SpeakerArrangement k41Music = 0x3B;
inline constexpr SpeakerArrangement k50 = 0x37;
inline constexpr SpeakerArrangement k51 = 0x3F;
inline constexpr SpeakerArrangement k70Cine = 0xF7;
inline constexpr SpeakerArrangement k71Cine = 0xFF;
inline constexpr SpeakerArrangement k70Music = 0x637;
inline constexpr SpeakerArrangement k71Music = 0x63F;
}  // namespace SpeakerArr

static_assert(SpeakerArr::kMono == kSpeakerM);
static_assert(SpeakerArr::kStereo == (kSpeakerL | kSpeakerR));
static_assert(SpeakerArr::k51 == (kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLfe | kSpeakerLs | kSpeakerRs));
static_assert(SpeakerArr::k71Music == (SpeakerArr::k51 | kSpeakerSl | kSpeakerSr));

// Number of channels of an arrangement.
constexpr int32 SpeakerCount(SpeakerArrangement arr) noexcept { return __builtin_popcountll(arr); }

}  // namespace vexkit::abi
