// The test module loaded with dlopen and driven through its interface tables, as a host
// drives it: exports, factory, instances and their faces, life cycle, state, bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/host/host.hpp"
#include "tests/testeffect/testeffect.hpp"

namespace {

using namespace vexkit::abi;
using testhost::AudioBlock;
using testhost::ComponentHandler;
using testhost::Instance;
using testhost::MemoryStream;
using testhost::Module;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string text16(const char16_t* s) {
  std::string out;
  for (; *s != 0; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
  return out;
}

size_t units16(const char16_t* s, size_t n) {
  size_t k = 0;
  while (k < n && s[k] != 0) ++k;
  return k;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    module = Module::Load(VEXKIT_TEST_BUNDLE, &err);
    ASSERT_NE(module, nullptr) << err;
  }
  std::unique_ptr<Module> module;
};

TEST(ModuleExports, OnlyTheThreeEntryPointsAreExported) {
  const std::string so = testhost::BundleBinary(VEXKIT_TEST_BUNDLE);
  FILE* p = ::popen(("nm -D --defined-only '" + so + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    names.push_back(s.substr(s.find_last_of(' ') + 1));
  }
  ASSERT_EQ(::pclose(p), 0);
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("GetPluginFactory", "ModuleEntry", "ModuleExit"));
}

TEST(ModuleExports, EntryExitAndTheFactoryLifetime) {
  void* h = ::dlopen(testhost::BundleBinary(VEXKIT_TEST_BUNDLE).c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << ::dlerror();
  auto entry = reinterpret_cast<bool (*)(void*)>(::dlsym(h, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(::dlsym(h, "ModuleExit"));
  auto get = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(h, "GetPluginFactory"));
  ASSERT_TRUE(entry && exit && get);
  EXPECT_TRUE(entry(h));
  EXPECT_TRUE(entry(h)) << "hosts may enter more than once";

  IPluginFactory* a = get();
  IPluginFactory* b = get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Release(b), 1u);
  EXPECT_EQ(Release(a), 0u);
  // The last release freed it: the next call makes a fresh factory with one reference.
  IPluginFactory* c = get();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(AddRef(c), 2u);
  EXPECT_EQ(Release(c), 1u);
  EXPECT_EQ(c->vtbl->countClasses(c), 3) << "same content";
  EXPECT_EQ(Release(c), 0u);
  EXPECT_TRUE(exit());
  EXPECT_TRUE(exit());
  EXPECT_EQ(::dlclose(h), 0);
}

TEST(ModuleExports, BundleNamesItsBinaryAfterItself) {
  EXPECT_THAT(testhost::BundleBinary("/x/Name.vst3"), "/x/Name.vst3/Contents/x86_64-linux/Name.so");
  EXPECT_THAT(testhost::BundleBinary("/x/Name.vst3/"), "/x/Name.vst3/Contents/x86_64-linux/Name.so");
}

TEST_F(ModuleTest, FactoryInformation) {
  PFactoryInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(module->Factory()->vtbl->getFactoryInfo(module->Factory(), &info), kResultOk);
  EXPECT_STREQ(info.vendor, testeffect::kVendor);
  EXPECT_STREQ(info.url, testeffect::kURL);
  EXPECT_STREQ(info.email, testeffect::kEmail);
  EXPECT_EQ(info.flags, kUnicode);
  // Fixed fields are zero-filled to their end.
  EXPECT_EQ(info.vendor[63], 0);
  EXPECT_EQ(info.url[255], 0);
  EXPECT_EQ(module->Factory()->vtbl->getFactoryInfo(module->Factory(), nullptr), kInvalidArgument);
}

TEST_F(ModuleTest, ClassInformation) {
  ASSERT_EQ(module->ClassCount(), 3);
  struct Case {
    int32_t index;
    const char* name;
  };
  for (const Case& c : {Case{0, "Vexkit Test Gain"}, Case{1, "Vexkit Test Plain"}, Case{2, "Vexkit Test Broken"}}) {
    tresult r = kInternalError;
    const PClassInfo info = module->ClassInfo(c.index, &r);
    EXPECT_EQ(r, kResultOk);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_EQ(info.cardinality, kManyInstances);
    // Version nibble and variant bits of the derived class ID.
    EXPECT_EQ(static_cast<uint8_t>(info.cid[6]) & 0xF0, 0x40);
    EXPECT_EQ(static_cast<uint8_t>(info.cid[8]) & 0xC0, 0x80);
    // Unused bytes of the fixed fields are zero, not left as they were.
    EXPECT_EQ(info.category[31], 0);
    EXPECT_EQ(info.name[63], 0);
  }
  EXPECT_NE(module->ClassID(0), module->ClassID(1));

  for (int32_t bad : {-1, 3, 1000}) {
    tresult r = kResultOk;
    const PClassInfo info = module->ClassInfo(bad, &r);
    EXPECT_EQ(r, kResultFalse) << bad;
    const PClassInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << "record cleared for index " << bad;
  }
  EXPECT_EQ(module->Factory()->vtbl->getClassInfo(module->Factory(), 0, nullptr), kInvalidArgument);
}

TEST_F(ModuleTest, FactoryIsSharedAndRecreatedAfterItsLastRelease) {
  auto get = reinterpret_cast<IPluginFactory* (*)()>(module->Symbol("GetPluginFactory"));
  IPluginFactory* a = get();
  EXPECT_EQ(a, module->Factory());
  EXPECT_EQ(AddRef(a), 3u);  // the module's, ours, and this one
  EXPECT_EQ(Release(a), 2u);
  EXPECT_EQ(Release(a), 1u);

  // The factory answers only FUnknown and IPluginFactory.
  void* obj = &obj;
  EXPECT_EQ(QueryInterface(a, IPluginFactory2_iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(QueryInterface(a, FUnknown_iid, &obj), kResultOk);
  EXPECT_EQ(obj, a);
  Release(a);
  EXPECT_EQ(a->vtbl->queryInterface(a, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(a->vtbl->queryInterface(a, IPluginFactory_iid.data(), nullptr), kInvalidArgument);
}

TEST_F(ModuleTest, CreateInstanceResults) {
  void* obj = &obj;
  const IID unknownClass = MakeIID(1, 2, 3, 4);
  EXPECT_EQ(module->CreateRaw(unknownClass, IComponent_iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);

  for (const IID& iid : {IComponent_iid, IEditController_iid, IAudioProcessor_iid, FUnknown_iid}) {
    obj = nullptr;
    ASSERT_EQ(module->CreateRaw(module->ClassID(0), iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    // The caller holds the only reference.
    EXPECT_EQ(AddRef(obj), 2u);
    EXPECT_EQ(Release(obj), 1u);
    EXPECT_EQ(Release(obj), 0u);
  }

  obj = &obj;
  EXPECT_EQ(module->CreateRaw(module->ClassID(0), IPluginFactory_iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);

  IPluginFactory* f = module->Factory();
  EXPECT_EQ(f->vtbl->createInstance(f, nullptr, IComponent_iid.data(), &obj), kInvalidArgument);
  EXPECT_EQ(f->vtbl->createInstance(f, module->ClassID(0).data(), nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(f->vtbl->createInstance(f, module->ClassID(0).data(), IComponent_iid.data(), nullptr), kInvalidArgument);
}

TEST_F(ModuleTest, BrokenProgramListFailsCreationWithItsMessage) {
  void* obj = &obj;
  testing::internal::CaptureStderr();
  const tresult r = module->CreateRaw(module->ClassID(testeffect::kBrokenClass), IComponent_iid, &obj);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_THAT(err, HasSubstr("vexkit: empty name for factory program 1: invalid argument\n"));
}

TEST_F(ModuleTest, FacesShareOneCountAndAnswerTheSameQueries) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  // Instance holds component + audio + controller: three references.
  EXPECT_EQ(AddRef(inst->component), 4u);
  EXPECT_EQ(Release(inst->controller), 3u);

  // The same face comes back whichever face is asked.
  for (void* from : {static_cast<void*>(inst->component), static_cast<void*>(inst->audio),
                     static_cast<void*>(inst->controller)}) {
    for (const auto& [iid, expected] :
         {std::pair{IComponent_iid, static_cast<void*>(inst->component)},
          std::pair{FUnknown_iid, static_cast<void*>(inst->component)},
          std::pair{IPluginBase_iid, static_cast<void*>(inst->component)},
          std::pair{IAudioProcessor_iid, static_cast<void*>(inst->audio)},
          std::pair{IEditController_iid, static_cast<void*>(inst->controller)}}) {
      void* got = nullptr;
      ASSERT_EQ(QueryInterface(from, iid, &got), kResultOk);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(Release(got), 3u);
    }
  }

  // Interfaces the object does not have.
  for (const IID& iid : {IConnectionPoint_iid, IEditController2_iid, IPluginFactory_iid, IPlugView_iid,
                         IProcessContextRequirements_iid, IAudioPresentationLatency_iid, IBStream_iid}) {
    void* got = &got;
    EXPECT_EQ(QueryInterface(inst->audio, iid, &got), kNoInterface) << IIDToHex(iid);
    EXPECT_EQ(got, nullptr);
  }
  void* got = &got;
  EXPECT_EQ(inst->component->vtbl->queryInterface(inst->component, nullptr, &got), kInvalidArgument);
  EXPECT_EQ(inst->component->vtbl->queryInterface(inst->component, IComponent_iid.data(), nullptr),
            kInvalidArgument);
  EXPECT_EQ(AddRef(inst->component), 4u);
  Release(inst->component);
}

TEST_F(ModuleTest, UnitInfoAndMidiMappingDependOnTheEffect) {
  auto full = module->Create(testeffect::kGainClass);
  auto plain = module->Create(testeffect::kPlainClass);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Query(IUnitInfo_iid), nullptr);
  EXPECT_EQ(plain->Query(IMidiMapping_iid), nullptr);

  auto* units = static_cast<IUnitInfo*>(full->Query(IUnitInfo_iid));
  auto* midi = static_cast<IMidiMapping*>(full->Query(IMidiMapping_iid));
  ASSERT_NE(units, nullptr);
  ASSERT_NE(midi, nullptr);
  // The unit face's queries and counts are the owner's.
  void* back = nullptr;
  ASSERT_EQ(QueryInterface(units, IComponent_iid, &back), kResultOk);
  EXPECT_EQ(back, full->component);
  Release(back);

  EXPECT_EQ(units->vtbl->getUnitCount(units), 1);
  UnitInfo unit;
  std::memset(&unit, 0xAB, sizeof unit);
  ASSERT_EQ(units->vtbl->getUnitInfo(units, 0, &unit), kResultOk);
  EXPECT_EQ(unit.id, kRootUnitId);
  EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
  EXPECT_EQ(unit.programListId, testeffect::kProgramListID);
  EXPECT_EQ(text16(unit.name), testeffect::kProgramListName);
  EXPECT_EQ(units->vtbl->getUnitInfo(units, 1, &unit), kInvalidArgument);
  EXPECT_EQ(units->vtbl->getUnitInfo(units, 0, nullptr), kInvalidArgument);

  EXPECT_EQ(units->vtbl->getProgramListCount(units), 1);
  ProgramListInfo list;
  std::memset(&list, 0xAB, sizeof list);
  ASSERT_EQ(units->vtbl->getProgramListInfo(units, 0, &list), kResultOk);
  EXPECT_EQ(list.id, testeffect::kProgramListID);
  EXPECT_EQ(list.programCount, testeffect::kProgramCount);
  EXPECT_EQ(text16(list.name), testeffect::kProgramListName);
  EXPECT_EQ(list.name[127], 0);  // zero-filled after the text
  EXPECT_EQ(units->vtbl->getProgramListInfo(units, 1, &list), kInvalidArgument);
  EXPECT_EQ(units->vtbl->getProgramListInfo(units, 0, nullptr), kInvalidArgument);

  struct NameCase {
    int32_t list, index;
    tresult result;
    const char* name;
  };
  for (const NameCase& c : {NameCase{1, 0, kResultOk, "Unity"}, NameCase{1, 2, kResultOk, "Silent"},
                            NameCase{1, 3, kResultFalse, ""}, NameCase{1, -1, kResultFalse, ""},
                            NameCase{2, 0, kResultFalse, ""}}) {
    String128 name{};
    EXPECT_EQ(units->vtbl->getProgramName(units, c.list, c.index, name), c.result) << c.list << "/" << c.index;
    EXPECT_EQ(text16(name), c.name);
  }
  EXPECT_EQ(units->vtbl->getProgramName(units, 1, 0, nullptr), kInvalidArgument);
  String128 s{};
  EXPECT_EQ(units->vtbl->getProgramInfo(units, 1, 0, "x", s), kResultFalse);
  EXPECT_EQ(units->vtbl->hasProgramPitchNames(units, 1, 0), kResultFalse);
  EXPECT_EQ(units->vtbl->getProgramPitchName(units, 1, 0, 60, s), kResultFalse);
  EXPECT_EQ(units->vtbl->getSelectedUnit(units), kRootUnitId);
  EXPECT_EQ(units->vtbl->selectUnit(units, 0), kResultOk);
  EXPECT_EQ(units->vtbl->selectUnit(units, 1), kInvalidArgument);
  UnitID u = 7;
  EXPECT_EQ(units->vtbl->getUnitByBus(units, kAudio, kInput, 0, 0, &u), kResultFalse);
  MemoryStream data;
  EXPECT_EQ(units->vtbl->setUnitProgramData(units, 1, 0, data.Interface()), kNotImplemented);

  // MIDI controller mapping: CC 7 drives the gain; CC 1 names an unregistered parameter;
  // channel 16 and controller 130 are out of range; only event input bus 0 exists.
  struct MidiCase {
    int32_t bus;
    int16_t channel, controller;
    tresult result;
  };
  for (const MidiCase& c : {MidiCase{0, 0, 7, kResultOk}, MidiCase{0, 15, 7, kResultOk}, MidiCase{0, 0, 1, kResultFalse},
                            MidiCase{0, 0, 2, kResultFalse}, MidiCase{0, 16, 7, kResultFalse},
                            MidiCase{0, -1, 7, kResultFalse}, MidiCase{0, 0, 130, kResultFalse},
                            MidiCase{1, 0, 7, kResultFalse}, MidiCase{-1, 0, 7, kResultFalse}}) {
    ParamID id = 12345;
    EXPECT_EQ(midi->vtbl->getMidiControllerAssignment(midi, c.bus, c.channel, c.controller, &id), c.result)
        << c.bus << "/" << c.channel << "/" << c.controller;
    EXPECT_EQ(id, c.result == kResultOk ? testeffect::kGain : 12345u);
  }
  EXPECT_EQ(midi->vtbl->getMidiControllerAssignment(midi, 0, 0, 7, nullptr), kInvalidArgument);

  Release(units);
  Release(midi);
}

TEST_F(ModuleTest, FixedAnswersOfTheComponent) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  char cid[16] = {1};
  EXPECT_EQ(inst->component->vtbl->getControllerClassId(inst->component, cid), kNotImplemented);
  EXPECT_EQ(cid[0], 1);
  RoutingInfo in{}, out{};
  EXPECT_EQ(inst->component->vtbl->getRoutingInfo(inst->component, &in, &out), kNotImplemented);
  EXPECT_EQ(inst->controller->vtbl->initialize(inst->controller, nullptr), kResultOk);
  EXPECT_EQ(inst->controller->vtbl->terminate(inst->controller), kResultOk);
  // This effect has no editor: no view under any name.
  for (const char* name : {"editor", "Editor", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(inst->controller->vtbl->createView(inst->controller, name), nullptr);
}

TEST_F(ModuleTest, BusesAndArrangements) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->Initialize(), kResultOk);
  IComponent* c = inst->component;
  EXPECT_EQ(c->vtbl->getBusCount(c, kAudio, kInput), 1);
  EXPECT_EQ(c->vtbl->getBusCount(c, kAudio, kOutput), 1);
  EXPECT_EQ(c->vtbl->getBusCount(c, kEvent, kInput), 1);
  EXPECT_EQ(c->vtbl->getBusCount(c, kEvent, kOutput), 1);
  EXPECT_EQ(c->vtbl->getBusCount(c, 7, kInput), 0);

  BusInfo bus;
  std::memset(&bus, 0xAB, sizeof bus);
  ASSERT_EQ(c->vtbl->getBusInfo(c, kAudio, kOutput, 0, &bus), kResultOk);
  EXPECT_EQ(bus.mediaType, kAudio);
  EXPECT_EQ(bus.direction, kOutput);
  EXPECT_EQ(bus.channelCount, 2);
  EXPECT_EQ(text16(bus.name), "Stereo Out");
  EXPECT_EQ(bus.busType, kMain);
  EXPECT_EQ(bus.flags, kDefaultActive);
  ASSERT_EQ(c->vtbl->getBusInfo(c, kEvent, kInput, 0, &bus), kResultOk);
  EXPECT_EQ(text16(bus.name), "Notes In");
  EXPECT_EQ(c->vtbl->getBusInfo(c, kAudio, kOutput, 1, &bus), kResultFalse);
  EXPECT_EQ(c->vtbl->getBusInfo(c, kAudio, kOutput, -1, &bus), kResultFalse);
  EXPECT_EQ(c->vtbl->getBusInfo(c, kAudio, kOutput, 0, nullptr), kResultFalse);
  EXPECT_EQ(c->vtbl->activateBus(c, kEvent, kInput, 0, 0), kResultOk);
  EXPECT_EQ(c->vtbl->activateBus(c, kAudio, kInput, 3, 1), kResultFalse);
  EXPECT_EQ(c->vtbl->setIoMode(c, kAdvanced), kResultOk);

  IAudioProcessor* a = inst->audio;
  SpeakerArrangement arr = 0;
  ASSERT_EQ(a->vtbl->getBusArrangement(a, kOutput, 0, &arr), kResultOk);
  EXPECT_EQ(arr, SpeakerArr::kStereo);
  EXPECT_EQ(a->vtbl->getBusArrangement(a, kOutput, 1, &arr), kResultFalse);
  EXPECT_EQ(a->vtbl->getBusArrangement(a, kOutput, 0, nullptr), kResultFalse);

  SpeakerArrangement stereo[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
  SpeakerArrangement mono[1] = {SpeakerArr::kMono};
  struct ArrCase {
    SpeakerArrangement* in;
    int32_t numIn;
    SpeakerArrangement* out;
    int32_t numOut;
    tresult result;
  };
  for (const ArrCase& k : {ArrCase{stereo, 1, stereo, 1, kResultOk}, ArrCase{mono, 1, stereo, 1, kResultFalse},
                           ArrCase{stereo, 2, stereo, 1, kResultFalse}, ArrCase{stereo, 1, nullptr, 0, kResultFalse},
                           ArrCase{stereo, -1, stereo, 1, kResultFalse}, ArrCase{nullptr, 1, stereo, 1, kResultFalse},
                           ArrCase{stereo, 1, nullptr, 1, kResultFalse}}) {
    EXPECT_EQ(a->vtbl->setBusArrangements(a, k.in, k.numIn, k.out, k.numOut), k.result)
        << k.numIn << " in, " << k.numOut << " out";
  }
  EXPECT_EQ(a->vtbl->canProcessSampleSize(a, kSample32), kResultOk);
  EXPECT_EQ(a->vtbl->canProcessSampleSize(a, kSample64), kResultFalse);
  EXPECT_EQ(a->vtbl->getTailSamples(a), 0u);
}

TEST_F(ModuleTest, LifeCycleProcessesSampleAccurateGainAndEchoesNotes) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->Start(48000, 256), kResultOk);

  AudioBlock block(256);
  block.Fill(1.0f);
  // Gain normalized 0.25 (plain 0.5) from sample 64, 0 (plain 0) from sample 200.
  block.inputChanges.Add(testeffect::kGain, 64, 0.25);
  block.inputChanges.Add(testeffect::kGain, 200, 0.0);
  block.inputEvents.AddNoteOn(10, 0, 60, 1.0f);
  ASSERT_EQ(inst->Process(block, 256), kResultOk);
  for (size_t ch = 0; ch < 2; ++ch) {
    EXPECT_FLOAT_EQ(block.out[ch][0], 1.0f);
    EXPECT_FLOAT_EQ(block.out[ch][63], 1.0f);
    EXPECT_FLOAT_EQ(block.out[ch][64], 0.5f);
    EXPECT_FLOAT_EQ(block.out[ch][199], 0.5f);
    EXPECT_FLOAT_EQ(block.out[ch][200], 0.0f);
    EXPECT_FLOAT_EQ(block.out[ch][255], 0.0f);
  }
  EXPECT_DOUBLE_EQ(inst->GetParam(testeffect::kGain), 0.0);
  ASSERT_EQ(block.outputEvents.Events().size(), 1u);
  EXPECT_EQ(block.outputEvents.Events()[0].type, kNoteOnEvent);
  EXPECT_EQ(block.outputEvents.Events()[0].noteOn.pitch, 72);
  EXPECT_EQ(block.outputEvents.Events()[0].sampleOffset, 10);

  // A block of 0 samples and a block with no buffers are harmless.
  block.ClearHostData();
  EXPECT_EQ(inst->Process(block, 0), kResultOk);
  ProcessData empty{};
  EXPECT_EQ(inst->audio->vtbl->process(inst->audio, &empty), kResultOk);

  inst->Stop();
  EXPECT_EQ(inst->component->vtbl->terminate(inst->component), kResultOk);
  inst->Release();
}

TEST_F(ModuleTest, StateRoundTripAndStreamFaults) {
  auto a = module->Create(testeffect::kGainClass);
  auto b = module->Create(testeffect::kGainClass);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->Initialize(), kResultOk);
  ASSERT_EQ(b->Initialize(), kResultOk);
  ASSERT_EQ(a->SetParam(testeffect::kGain, 0.75), kResultOk);
  tresult r = kInternalError;
  const std::vector<uint8_t> saved = a->SaveState(&r);
  ASSERT_EQ(r, kResultOk);
  ASSERT_FALSE(saved.empty());
  ASSERT_EQ(b->LoadState(saved), kResultOk);
  EXPECT_DOUBLE_EQ(b->GetParam(testeffect::kGain), 0.75);

  // The controller side reads and writes the same stream.
  MemoryStream viaController;
  ASSERT_EQ(a->controller->vtbl->getState(a->controller, viaController.Interface()), kResultOk);
  EXPECT_EQ(viaController.Bytes(), saved);
  MemoryStream back(saved);
  EXPECT_EQ(b->controller->vtbl->setComponentState(b->controller, back.Interface()), kResultOk);
  MemoryStream back2(saved);
  EXPECT_EQ(b->controller->vtbl->setState(b->controller, back2.Interface()), kResultOk);

  IComponent* c = b->component;
  EXPECT_EQ(c->vtbl->setState(c, nullptr), kResultFalse);
  EXPECT_EQ(c->vtbl->getState(c, nullptr), kResultFalse);
  b->SetParam(testeffect::kGain, 0.1);
  struct Fault {
    const char* what;
    void (*arm)(MemoryStream&);
  };
  for (const Fault& f : {Fault{"read fails", [](MemoryStream& s) { s.failRead = kResultFalse; }},
                         Fault{"truncated", [](MemoryStream& s) { s.SetPosition(static_cast<int64_t>(s.Bytes().size() / 2)); }},
                         Fault{"read count beyond request", [](MemoryStream& s) {
                                 s.reportBogusRead = true;
                                 s.bogusReadCount = 1 << 30;
                               }},
                         Fault{"negative read count", [](MemoryStream& s) {
                                 s.reportBogusRead = true;
                                 s.bogusReadCount = -5;
                               }},
                         Fault{"length beyond the limit", [](MemoryStream& s) { s.lieAboutEnd = int64_t{1} << 40; }}}) {
    MemoryStream s(saved);
    f.arm(s);
    EXPECT_EQ(c->vtbl->setState(c, s.Interface()), kResultFalse) << f.what;
    // A failed load changes nothing.
    EXPECT_DOUBLE_EQ(b->GetParam(testeffect::kGain), 0.1) << f.what;
    EXPECT_EQ(s.References(), 1) << f.what << ": references balanced";
  }
  // Streams that cannot tell or seek are read in chunks and still load.
  for (auto arm : {+[](MemoryStream& s) { s.failTell = kResultFalse; }, +[](MemoryStream& s) { s.failSeek = kNotImplemented; }}) {
    MemoryStream s(saved);
    arm(s);
    EXPECT_EQ(c->vtbl->setState(c, s.Interface()), kResultOk);
    EXPECT_DOUBLE_EQ(b->GetParam(testeffect::kGain), 0.75);
    b->SetParam(testeffect::kGain, 0.1);
  }
  // Writes that fail or fall short.
  for (auto arm : {+[](MemoryStream& s) { s.failWrite = kResultFalse; }, +[](MemoryStream& s) { s.writeLimit = 0; }}) {
    MemoryStream s;
    arm(s);
    EXPECT_EQ(c->vtbl->getState(c, s.Interface()), kResultFalse);
  }
  // A stream that takes fewer bytes than offered is a failed save, not a truncated one.
  MemoryStream partial;
  partial.writeLimit = 3;
  EXPECT_EQ(a->component->vtbl->getState(a->component, partial.Interface()), kResultFalse);
  EXPECT_EQ(partial.writes, 1);
  // Garbage is refused.
  EXPECT_EQ(b->LoadState({1, 2, 3, 4, 5, 6, 7, 8}), kResultFalse);
  EXPECT_EQ(b->LoadState({}), kResultFalse);
}

TEST_F(ModuleTest, ComponentHandlerIsHeldOnceAndReleasedOnFinalRelease) {
  ComponentHandler first, second;
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  IEditController* ec = inst->controller;
  ASSERT_EQ(ec->vtbl->setComponentHandler(ec, first.Interface()), kResultOk);
  EXPECT_EQ(first.References(), 1);
  ASSERT_EQ(ec->vtbl->setComponentHandler(ec, second.Interface()), kResultOk);
  EXPECT_EQ(first.References(), 0);
  EXPECT_EQ(second.References(), 1);
  ASSERT_EQ(ec->vtbl->setComponentHandler(ec, nullptr), kResultOk);
  EXPECT_EQ(second.References(), 0);
  ASSERT_EQ(ec->vtbl->setComponentHandler(ec, first.Interface()), kResultOk);
  inst->Release();
  EXPECT_EQ(first.References(), 0);
  EXPECT_EQ(second.References(), 0);
}

TEST_F(ModuleTest, LatencyChangesReachTheHost) {
  ComponentHandler handler;
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->Initialize(), kResultOk);
  IEditController* ec = inst->controller;
  ASSERT_EQ(ec->vtbl->setComponentHandler(ec, handler.Interface()), kResultOk);
  const std::vector<uint8_t> zeroLatency = inst->SaveState();

  // The effect reports the change through its notifier.
  ASSERT_EQ(inst->SetParam(testeffect::kLatency, 32.0 / 64.0), kResultOk);
  EXPECT_EQ(inst->audio->vtbl->getLatencySamples(inst->audio), 32u);
  ASSERT_EQ(handler.CallsOf("restartComponent").size(), 1u);
  EXPECT_EQ(handler.CallsOf("restartComponent")[0].arg, kLatencyChanged);

  // Loading a state with another latency tells the host; the same latency does not.
  const std::vector<uint8_t> latency32 = inst->SaveState();
  handler.ClearCalls();
  ASSERT_EQ(inst->LoadState(zeroLatency), kResultOk);
  EXPECT_EQ(inst->audio->vtbl->getLatencySamples(inst->audio), 0u);
  EXPECT_EQ(handler.CallsOf("restartComponent").size(), 1u);
  handler.ClearCalls();
  ASSERT_EQ(inst->LoadState(zeroLatency), kResultOk);
  EXPECT_TRUE(handler.CallsOf("restartComponent").empty());
  ASSERT_EQ(inst->LoadState(latency32), kResultOk);
  EXPECT_EQ(handler.CallsOf("restartComponent").size(), 1u);
}

TEST_F(ModuleTest, ParameterQueriesAndTexts) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  IEditController* ec = inst->controller;
  const int32_t count = ec->vtbl->getParameterCount(ec);
  EXPECT_EQ(count, 7);  // six of the effect and the program-change parameter

  ParameterInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(ec->vtbl->getParameterInfo(ec, 0, &info), kResultOk);
  EXPECT_EQ(info.id, testeffect::kGain);
  EXPECT_EQ(text16(info.title), "Gain");
  EXPECT_EQ(text16(info.units), "x");
  EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
  EXPECT_EQ(info.flags & kCanAutomate, kCanAutomate);
  for (int32_t bad : {-1, count, 1 << 30}) EXPECT_EQ(ec->vtbl->getParameterInfo(ec, bad, &info), kResultFalse);
  EXPECT_EQ(ec->vtbl->getParameterInfo(ec, 0, nullptr), kResultFalse);

  // Long titles: 127 units and a terminator; a pair that would be split is dropped whole.
  for (int32_t i = 0; i < count; ++i) {
    ASSERT_EQ(ec->vtbl->getParameterInfo(ec, i, &info), kResultOk);
    if (info.id == testeffect::kLongTitle) {
      EXPECT_EQ(units16(info.title, 128), 127u);
    } else if (info.id == testeffect::kPairTitle) {
      EXPECT_EQ(units16(info.title, 128), 126u);
    } else if (info.id == testeffect::kProgram) {
      EXPECT_EQ(text16(info.title), "Program");
      EXPECT_EQ(info.flags, kCanAutomate | kIsList | kIsProgramChange);
      EXPECT_EQ(info.stepCount, 2);
    }
  }

  String128 s{};
  ASSERT_EQ(ec->vtbl->getParamStringByValue(ec, testeffect::kProgram, 1.0, s), kResultOk);
  EXPECT_EQ(text16(s), "Silent");
  EXPECT_EQ(ec->vtbl->getParamStringByValue(ec, 12345, 0.5, s), kResultFalse);
  EXPECT_EQ(ec->vtbl->getParamStringByValue(ec, testeffect::kGain, 0.5, nullptr), kResultOk);

  double v = -1;
  char16_t half[] = u"Half";
  ASSERT_EQ(ec->vtbl->getParamValueByString(ec, testeffect::kProgram, half, &v), kResultOk);
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_EQ(ec->vtbl->getParamValueByString(ec, testeffect::kProgram, half, nullptr), kResultFalse);
  char16_t nonsense[] = u"no such program";
  EXPECT_EQ(ec->vtbl->getParamValueByString(ec, testeffect::kProgram, nonsense, &v), kResultFalse);
  EXPECT_EQ(ec->vtbl->getParamValueByString(ec, 12345, half, &v), kResultFalse);
  EXPECT_EQ(ec->vtbl->getParamValueByString(ec, testeffect::kProgram, nullptr, &v), kResultFalse);

  EXPECT_DOUBLE_EQ(ec->vtbl->normalizedParamToPlain(ec, testeffect::kGain, 0.25), 0.5);
  EXPECT_DOUBLE_EQ(ec->vtbl->plainParamToNormalized(ec, testeffect::kGain, 1.5), 0.75);
  EXPECT_DOUBLE_EQ(ec->vtbl->normalizedParamToPlain(ec, 12345, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(ec->vtbl->plainParamToNormalized(ec, 12345, 7.0), 7.0);
  EXPECT_DOUBLE_EQ(ec->vtbl->getParamNormalized(ec, 12345), 0.0);

  struct SetCase {
    double value;
    tresult result;
    double stored;
  };
  for (const SetCase& k : {SetCase{1.5, kResultOk, 1.0}, SetCase{-0.2, kResultOk, 0.0}, SetCase{0.3, kResultOk, 0.3},
                           SetCase{std::nan(""), kResultOk, 0.3}, SetCase{INFINITY, kResultOk, 0.3}}) {
    EXPECT_EQ(ec->vtbl->setParamNormalized(ec, testeffect::kGain, k.value), k.result) << k.value;
    EXPECT_DOUBLE_EQ(ec->vtbl->getParamNormalized(ec, testeffect::kGain), k.stored) << k.value;
  }
  EXPECT_EQ(ec->vtbl->setParamNormalized(ec, 12345, 0.5), kResultFalse);
}

TEST_F(ModuleTest, PanicInProcessingIsContainedAndReported) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->Start(48000, 128), kResultOk);
  ASSERT_EQ(inst->SetParam(testeffect::kPanic, 1.0), kResultOk);
  AudioBlock block(128);
  block.Fill(1.0f);
  testing::internal::CaptureStderr();
  const tresult first = inst->Process(block, 128);
  const tresult second = inst->Process(block, 128);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, kResultOk);
  EXPECT_EQ(second, kResultOk);
  const std::string head = "vexkit: panic in CoreAudioProcess: test effect panic\n";
  ASSERT_THAT(err, HasSubstr(head));
  EXPECT_EQ(err.find(head, err.find(head) + 1) != std::string::npos, true) << "one report per call";
  // A stack trace follows the first line.
  const std::string afterHead = err.substr(err.find(head) + head.size());
  EXPECT_GT(std::count(afterHead.begin(), afterHead.end(), '\n'), 2);

  // The instance keeps working once the fault is gone.
  ASSERT_EQ(inst->SetParam(testeffect::kPanic, 0.0), kResultOk);
  block.Fill(1.0f);
  EXPECT_EQ(inst->Process(block, 128), kResultOk);
  EXPECT_FLOAT_EQ(block.out[0][0], 1.0f);
}

TEST_F(ModuleTest, ControllerProgramSelectionWaitsForTheNextBlockWhileProcessing) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->Start(48000, 64), kResultOk);
  // "Silent" (program 2) selected from the controller side while processing runs.
  ASSERT_EQ(inst->SetParam(testeffect::kProgram, 1.0), kResultOk);
  EXPECT_DOUBLE_EQ(inst->GetParam(testeffect::kGain), 0.5) << "not applied before the next block";
  AudioBlock block(64);
  block.Fill(1.0f);
  ASSERT_EQ(inst->Process(block, 64), kResultOk);
  EXPECT_DOUBLE_EQ(inst->GetParam(testeffect::kGain), 0.0);
  EXPECT_FLOAT_EQ(block.out[0][0], 0.0f);

  // With processing off it applies at once.
  ASSERT_EQ(inst->SetProcessing(false), kResultOk);
  ASSERT_EQ(inst->SetParam(testeffect::kProgram, 0.5), kResultOk);
  EXPECT_DOUBLE_EQ(inst->GetParam(testeffect::kGain), 0.25);
}

TEST_F(ModuleTest, HostCallsReachTheObserver) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->SetParam(testeffect::kTrace, 1.0), kResultOk);
  ComponentHandler handler;
  testing::internal::CaptureStderr();
  IEditController* ec = inst->controller;
  ec->vtbl->setComponentHandler(ec, handler.Interface());
  ec->vtbl->setComponentHandler(ec, nullptr);
  inst->component->vtbl->setActive(inst->component, 1);
  MemoryStream s(inst->SaveState());
  ec->vtbl->setComponentState(ec, s.Interface());
  inst->Release();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("trace: IEditController.setComponentHandler 1 0 0 0\n"));
  EXPECT_THAT(err, HasSubstr("trace: IEditController.setComponentHandler 0 0 0 0\n"));
  EXPECT_THAT(err, HasSubstr("trace: IComponent.setActive 1 0 0 0\n"));
  EXPECT_THAT(err, HasSubstr("trace: IEditController.setComponentState"));
  // The final release terminates the instance.
  EXPECT_THAT(err, HasSubstr("trace: IComponent.terminate"));
  EXPECT_THAT(err, HasSubstr("testeffect: Terminate\n"));
}

TEST_F(ModuleTest, TheLastOfSeveralReferencesDestroysTheInstanceOnce) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->SetParam(testeffect::kTrace, 1.0), kResultOk);
  auto* units = static_cast<IUnitInfo*>(inst->Query(IUnitInfo_iid));
  ASSERT_NE(units, nullptr);
  testing::internal::CaptureStderr();
  Release(inst->component);
  inst->component = nullptr;
  Release(inst->audio);
  inst->audio = nullptr;
  Release(inst->controller);
  inst->controller = nullptr;
  const std::string before = testing::internal::GetCapturedStderr();
  EXPECT_EQ(before.find("testeffect: Terminate"), std::string::npos) << "still referenced by its unit face";
  testing::internal::CaptureStderr();
  EXPECT_EQ(Release(units), 0u);
  const std::string after = testing::internal::GetCapturedStderr();
  const std::string line = "testeffect: Terminate\n";
  ASSERT_NE(after.find(line), std::string::npos);
  EXPECT_EQ(after.find(line, after.find(line) + 1), std::string::npos) << "terminated once";
}

TEST_F(ModuleTest, CallsInAnyOrderTheInterfaceAllows) {
  // Process before any set-up, set-up while processing, deactivate twice, terminate
  // before initialize: answers, never a crash.
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  AudioBlock block(512);
  block.Fill(1.0f);
  EXPECT_EQ(inst->component->vtbl->terminate(inst->component), kResultOk);
  inst->Process(block, 512);
  EXPECT_EQ(inst->SetProcessing(true), kResultOk);
  inst->Process(block, 512);
  EXPECT_EQ(inst->Setup(44100, 512), kResultOk);
  EXPECT_EQ(inst->Process(block, 512), kResultOk);
  EXPECT_EQ(inst->Setup(96000, 32), kResultOk);
  // More samples than the set-up allowed.
  inst->Process(block, 512);
  EXPECT_EQ(inst->SetActive(false), kResultOk);
  EXPECT_EQ(inst->SetActive(false), kResultOk);
  EXPECT_EQ(inst->audio->vtbl->setupProcessing(inst->audio, nullptr), kResultFalse);
  EXPECT_EQ(inst->Initialize(), kResultOk);
  EXPECT_EQ(inst->Initialize(), kResultOk);
}

TEST_F(ModuleTest, InconsistentProcessDataIsRefusedOrToleratedNeverFollowed) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->Start(48000, 64), kResultOk);
  AudioBlock block(64);
  struct Case {
    const char* what;
    void (*spoil)(ProcessData&);
  };
  const Case cases[] = {
      {"negative sample count", [](ProcessData& d) { d.numSamples = -5; }},
      {"more samples than set up", [](ProcessData& d) { d.numSamples = 1 << 20; d.outputs = nullptr; d.inputs = nullptr; }},
      {"bus counts without bus arrays", [](ProcessData& d) { d.inputs = nullptr; d.outputs = nullptr; }},
      {"negative bus counts", [](ProcessData& d) { d.numInputs = -1; d.numOutputs = -3; }},
      {"null channel pointer arrays", [](ProcessData& d) {
         static AudioBusBuffers none[1] = {};
         none[0].numChannels = 2;
         d.inputs = none;
         d.outputs = none;
       }},
      {"64-bit samples", [](ProcessData& d) { d.symbolicSampleSize = kSample64; }},
      {"no host objects", [](ProcessData& d) {
         d.inputParameterChanges = nullptr;
         d.outputParameterChanges = nullptr;
         d.inputEvents = nullptr;
         d.outputEvents = nullptr;
         d.processContext = nullptr;
       }},
  };
  for (const Case& c : cases) {
    block.Fill(1.0f);
    ProcessData& d = block.Data(64);
    c.spoil(d);
    const tresult r = inst->audio->vtbl->process(inst->audio, &d);
    EXPECT_TRUE(r == kResultOk || r == kResultFalse) << c.what;
  }
  EXPECT_EQ(inst->audio->vtbl->process(inst->audio, nullptr), kResultFalse);
  // Still healthy afterwards.
  block.Fill(1.0f);
  EXPECT_EQ(inst->Process(block, 64), kResultOk);
  EXPECT_FLOAT_EQ(block.out[1][63], 1.0f);
}

}  // namespace
