// The test module loaded with dlopen and driven through its interface tables, as a host
// drives it: exports, factory, instances and their faces, life cycle, state, bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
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
using testhost::Text;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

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
  for (void* from :
       {static_cast<void*>(inst->component), static_cast<void*>(inst->audio), static_cast<void*>(inst->controller)}) {
    for (const auto& [iid, expected] : {std::pair{IComponent_iid, static_cast<void*>(inst->component)},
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
  EXPECT_EQ(inst->component->vtbl->queryInterface(inst->component, IComponent_iid.data(), nullptr), kInvalidArgument);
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
  EXPECT_EQ(Text(unit.name), testeffect::kProgramListName);
  EXPECT_EQ(units->vtbl->getUnitInfo(units, 1, &unit), kInvalidArgument);
  EXPECT_EQ(units->vtbl->getUnitInfo(units, 0, nullptr), kInvalidArgument);

  EXPECT_EQ(units->vtbl->getProgramListCount(units), 1);
  ProgramListInfo list;
  std::memset(&list, 0xAB, sizeof list);
  ASSERT_EQ(units->vtbl->getProgramListInfo(units, 0, &list), kResultOk);
  EXPECT_EQ(list.id, testeffect::kProgramListID);
  EXPECT_EQ(list.programCount, testeffect::kProgramCount);
  EXPECT_EQ(Text(list.name), testeffect::kProgramListName);
  EXPECT_EQ(list.name[127], 0);  // zero-filled after the text
  EXPECT_EQ(units->vtbl->getProgramListInfo(units, 1, &list), kInvalidArgument);
  EXPECT_EQ(units->vtbl->getProgramListInfo(units, 0, nullptr), kInvalidArgument);

  struct NameCase {
    int32_t list, index;
    tresult result;
    const char* name;
  };
  for (const NameCase& c :
       {NameCase{1, 0, kResultOk, "Unity"}, NameCase{1, 2, kResultOk, "Silent"}, NameCase{1, 3, kResultFalse, ""},
        NameCase{1, -1, kResultFalse, ""}, NameCase{2, 0, kResultFalse, ""}}) {
    String128 name{};
    EXPECT_EQ(units->vtbl->getProgramName(units, c.list, c.index, name), c.result) << c.list << "/" << c.index;
    EXPECT_EQ(Text(name), c.name);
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
  for (const MidiCase& c :
       {MidiCase{0, 0, 7, kResultOk}, MidiCase{0, 15, 7, kResultOk}, MidiCase{0, 0, 1, kResultFalse},
        MidiCase{0, 0, 2, kResultFalse}, MidiCase{0, 16, 7, kResultFalse}, MidiCase{0, -1, 7, kResultFalse},
        MidiCase{0, 0, 130, kResultFalse}, MidiCase{1, 0, 7, kResultFalse}, MidiCase{-1, 0, 7, kResultFalse}}) {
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

  // A view only under the exact name "editor"; it holds a reference on the instance.
  IEditController* ec = inst->controller;
  IPlugView* view = ec->vtbl->createView(ec, "editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(AddRef(ec), 5u) << "the instance's three, the view's and this one";
  Release(ec);
  EXPECT_EQ(Release(view), 0u);
  EXPECT_EQ(AddRef(ec), 4u) << "the view gave its reference back";
  Release(ec);
  for (const char* name : {"Editor", "EDITOR", "editor ", "edit", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(ec->vtbl->createView(ec, name), nullptr) << (name != nullptr ? name : "null");
  // An effect without an editor has no view under any name.
  auto plain = module->Create(testeffect::kPlainClass);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->controller->vtbl->createView(plain->controller, "editor"), nullptr);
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
  EXPECT_EQ(Text(bus.name), "Stereo Out");
  EXPECT_EQ(bus.busType, kMain);
  EXPECT_EQ(bus.flags, kDefaultActive);
  ASSERT_EQ(c->vtbl->getBusInfo(c, kEvent, kInput, 0, &bus), kResultOk);
  EXPECT_EQ(Text(bus.name), "Notes In");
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
  for (const Fault& f :
       {Fault{"read fails", [](MemoryStream& s) { s.failRead = kResultFalse; }},
        Fault{"truncated", [](MemoryStream& s) { s.SetPosition(static_cast<int64_t>(s.Bytes().size() / 2)); }},
        Fault{"read count beyond request",
              [](MemoryStream& s) {
                s.reportBogusRead = true;
                s.bogusReadCount = 1 << 30;
              }},
        Fault{"negative read count",
              [](MemoryStream& s) {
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
  for (auto arm :
       {+[](MemoryStream& s) { s.failTell = kResultFalse; }, +[](MemoryStream& s) { s.failSeek = kNotImplemented; }}) {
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
  EXPECT_EQ(Text(info.title), "Gain");
  EXPECT_EQ(Text(info.units), "x");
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
      EXPECT_EQ(Text(info.title), "Program");
      EXPECT_EQ(info.flags, kCanAutomate | kIsList | kIsProgramChange);
      EXPECT_EQ(info.stepCount, 2);
    }
  }

  String128 s{};
  ASSERT_EQ(ec->vtbl->getParamStringByValue(ec, testeffect::kProgram, 1.0, s), kResultOk);
  EXPECT_EQ(Text(s), "Silent");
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

TEST_F(ModuleTest, EveryKnownInterfaceIDGetsItsAnswerAndBalancedCounts) {
  // All interface IDs a host may ask for; the instance answers exactly its own faces.
  struct Known {
    const char* name;
    const char* hex;
  };
  static const Known known[] = {
      {"FUnknown", "0000000000000000C000000000000046"},
      {"IBStream", "C3BF6EA2309947529B6BF9901EE33E9B"},
      {"ISizeableStream", "04F9549EE02F4E6E87E86A8747F4E17F"},
      {"ICloneable", "D45406B93A2D44439DAD9BA985A1454B"},
      {"IErrorContext", "12BCD07B7C694336B7DA77C3444A0CD0"},
      {"IPersistent", "BA1A46373C9F46D0A65DBA0EB85DA829"},
      {"IAttributes", "FA1E32F9CA6D46F5A982F956B1191B58"},
      {"IAttributes2", "1382126AFECA487197D52A45B042AE99"},
      {"IPluginBase", "22888DDB156E45AE8358B34808190625"},
      {"IPluginFactory", "7A4D811C52114A1FAED9D2EE0B43BF9F"},
      {"IPluginFactory2", "0007B650F24B4C0BA464EDB9F00B2ABB"},
      {"IPluginFactory3", "4555A2ABC1234E579B12291036878931"},
      {"IPluginCompatibility", "4AFD4B6A35D7C240A5C31414FB7D15E6"},
      {"IStringResult", "550798BC872049DB84920A153B50B7A8"},
      {"IString", "F99DB7A30FC14821800B0CF98E348EDF"},
      {"IUpdateHandler", "F5246D5686544D60B026AFB57B697B37"},
      {"IDependent", "F52B7AAEDE72416D8AF18ACE9DD7BD5E"},
      {"IPlugView", "5BC32507D06049EAA6151B522B755B29"},
      {"IPlugFrame", "367FAF01AFA946938D4DA2A0ED0882A3"},
      {"IEventHandler", "561E65C913A0496F813A2C35654D7983"},
      {"ITimerHandler", "10BDD94F41424774821FAD8FECA72CA9"},
      {"IRunLoop", "18C3536697764F1A9C5B83857A871389"},
      {"IPlugViewContentScaleSupport", "65ED96908AC445258AADEF7A72EA703F"},
      {"IAttributeList", "1E5F0AEBCC7F4533A254401138AD5EE4"},
      {"IStreamAttributes", "D6CE2FFCEFAF4B8C9E74F1BB12DA44B4"},
      {"IAudioProcessor", "42043F99B7DA453CA569E79D9AAEC33D"},
      {"IAudioPresentationLatency", "309ECE78EB7D4FAE8B2225D909FD08B6"},
      {"IProcessContextRequirements", "2A654303EF764E3D95B5FE83730EF6D0"},
      {"IAutomationState", "B4E8287F1BB346AA83A4666768937BAB"},
      {"IInfoListener", "0F1947818D984ADABBA0C1EFC011D8D0"},
      {"IComponent", "E831FF31F2D54301928EBBEE25697802"},
      {"IComponentHandler3", "69F11617D26B400DA4B6B9647B6EBBAB"},
      {"IContextMenuTarget", "3CDF2E7585D34144BF86D36BD7C4894D"},
      {"IContextMenu", "2E93C8630C9C458897DBECF5AD17817D"},
      {"IDataExchangeHandler", "36D551BD6FF54F08B48E830D8BD5A03B"},
      {"IDataExchangeReceiver", "45A759DC84FA4907ABCB61752FC786B6"},
      {"IComponentHandler", "93A0BEA30BD045DB8E890B0CC1E46AC6"},
      {"IComponentHandler2", "F040B4B3A36045ECABCDC045B4D5A2CC"},
      {"IComponentHandlerBusActivation", "067D02C15B4E274DA92D90FD6EAF7240"},
      {"IProgress", "00C9DC5B9D90425491A388C8B4E91B69"},
      {"IEditController", "DCD7BBE37742448DA874AACC979C759E"},
      {"IEditController2", "7F4EFE59F3204967AC27A3AEAFB63038"},
      {"IMidiMapping", "DF0FF9F749B74669B63AB7327ADBF5E5"},
      {"IEditControllerHostEditing", "C127120870594098B9DD34B36BB0195E"},
      {"IComponentHandlerSystemTime", "F9E53056D1554CD5B7695E1B7B0F7745"},
      {"IEventList", "3A2C4214346349FEB2C4F397B9695A44"},
      {"IHostApplication", "58E595CCDB2D49698B6AAF8C36A664E5"},
      {"IVst3ToVst2Wrapper", "29633AEC1D1C47E2BB85B97BD36EAC61"},
      {"IVst3ToAUWrapper", "A3B8C6C5C0954688B0916F0BB697AA44"},
      {"IVst3ToAAXWrapper", "6D319DC660C56242B32C951B93BEF4C6"},
      {"IVst3WrapperMPESupport", "4414906742CF4BF98800B750F7359FE3"},
      {"IInterAppAudioHost", "0CE5743D68DF415EAE285BD4E2CDC8FD"},
      {"IInterAppAudioConnectionNotification", "6020C72D5FC24AA1B0950DB5D7D6D5CF"},
      {"IInterAppAudioPresetManager", "ADE6FCC446C94E1DB3B49A80C93FEFDD"},
      {"IMessage", "936F033BC6C047DBBB0882F813C1E613"},
      {"IConnectionPoint", "70A4156F6E6E4026989148BFAA60D8D1"},
      {"IMidiLearn", "6B2449CC419740B5AB3C79DAC5FE5C86"},
      {"INoteExpressionController", "B7F8F85941234872911695814F3721A3"},
      {"IKeyswitchController", "1F2F76D3BFFB4B96B99527A55EBCCEF4"},
      {"IParamValueQueue", "01263A18ED074F6F98C9D3564686F9BA"},
      {"IParameterChanges", "A47796630BB64A56B44384A8466FEB9D"},
      {"IParameterFunctionName", "6D21E1DC91199D4BA2A02FEF6C1AE55C"},
      {"INoteExpressionPhysicalUIMapping", "B03078FF94D24AC890CCD303D4133324"},
      {"IPlugInterfaceSupport", "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"},
      {"IParameterFinder", "0F618302215D4587A512073C77B9D383"},
      {"IPrefetchableSupport", "8AE54FDAE93046B9A28555BCDC98E21E"},
      {"IRemapParamID", "2B88021E6286B646B49DF76A5663061C"},
      {"IXmlRepresentationController", "A81A047148C34DC4AC30C9E13C8393D5"},
      {"ITestPlugProvider", "86BE70EE4E99430F978F1E6ED68FB5BA"},
      {"ITestPlugProvider2", "C7C753647B8343ACA4495B0A3E5A46C7"},
      {"IUnitHandler", "4B5147F84654486B8DAB30BA163A3C56"},
      {"IUnitHandler2", "F89F8CDF699E4BA596AAC9A481452B01"},
      {"IUnitInfo", "3D4BD6B5913A4FD2A886E768A5EB92C1"},
      {"IProgramListData", "8683B01F7B354F70A2651DEC353AF4FF"},
      {"IUnitData", "6C389611D391455DB870B83394A0EFDD"},
  };
  const std::set<std::string> answered = {"FUnknown",        "IPluginBase", "IComponent",  "IAudioProcessor",
                                          "IEditController", "IUnitInfo",   "IMidiMapping"};
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(std::size(known), 75u);
  for (const Known& k : known) {
    IID iid{};
    for (int i = 0; i < 16; ++i)
      iid.bytes[i] = static_cast<uint8_t>(std::stoi(std::string(k.hex + 2 * i, 2), nullptr, 16));
    for (void* face :
         {static_cast<void*>(inst->component), static_cast<void*>(inst->audio), static_cast<void*>(inst->controller)}) {
      void* got = &got;
      const tresult r = QueryInterface(face, iid, &got);
      if (answered.count(k.name) != 0) {
        EXPECT_EQ(r, kResultOk) << k.name;
        ASSERT_NE(got, nullptr) << k.name;
        Release(got);
      } else {
        EXPECT_EQ(r, kNoInterface) << k.name;
        EXPECT_EQ(got, nullptr) << k.name;
      }
    }
  }
  // Three references held by the Instance, and nothing else left over.
  EXPECT_EQ(AddRef(inst->component), 4u);
  Release(inst->component);
}

TEST_F(ModuleTest, DamagedStatesAreRefusedWithoutPartialChanges) {
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->Initialize(), kResultOk);
  ASSERT_EQ(inst->SetParam(testeffect::kGain, 0.8), kResultOk);
  ASSERT_EQ(inst->SetParam(testeffect::kLatency, 0.5), kResultOk);
  const std::vector<uint8_t> good = inst->SaveState();
  ASSERT_GT(good.size(), 8u);
  auto reset = [&] {
    inst->SetParam(testeffect::kGain, 0.1);
    inst->SetParam(testeffect::kLatency, 0.0);
  };
  // Every truncation is refused and changes nothing.
  for (size_t n = 0; n < good.size(); ++n) {
    reset();
    EXPECT_EQ(inst->LoadState(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(n))),
              kResultFalse)
        << "prefix of " << n << " bytes";
    EXPECT_DOUBLE_EQ(inst->GetParam(testeffect::kGain), 0.1) << n;
    EXPECT_DOUBLE_EQ(inst->GetParam(testeffect::kLatency), 0.0) << n;
  }
  // Any single damaged byte either loads or is refused whole: never a crash, never a
  // half-applied state.
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bad = good;
      bad[i] ^= flip;
      reset();
      if (inst->LoadState(bad) == kResultFalse) {
        EXPECT_DOUBLE_EQ(inst->GetParam(testeffect::kGain), 0.1) << "byte " << i;
        EXPECT_DOUBLE_EQ(inst->GetParam(testeffect::kLatency), 0.0) << "byte " << i;
      }
    }
  }
  reset();
  ASSERT_EQ(inst->LoadState(good), kResultOk);
  EXPECT_DOUBLE_EQ(inst->GetParam(testeffect::kGain), 0.8);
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
      {"more samples than set up",
       [](ProcessData& d) {
         d.numSamples = 1 << 20;
         d.outputs = nullptr;
         d.inputs = nullptr;
       }},
      {"bus counts without bus arrays",
       [](ProcessData& d) {
         d.inputs = nullptr;
         d.outputs = nullptr;
       }},
      {"negative bus counts",
       [](ProcessData& d) {
         d.numInputs = -1;
         d.numOutputs = -3;
       }},
      {"null channel pointer arrays",
       [](ProcessData& d) {
         static AudioBusBuffers none[1] = {};
         none[0].numChannels = 2;
         d.inputs = none;
         d.outputs = none;
       }},
      {"64-bit samples", [](ProcessData& d) { d.symbolicSampleSize = kSample64; }},
      {"no host objects",
       [](ProcessData& d) {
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
