// Class registration, class IDs and the factory's core side, in process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "internal/product/product.hpp"
#include "vexkit/abi/interfaces.hpp"
#include "vexkit/bridge/component.hpp"
#include "vexkit/bridge/factory.hpp"
#include "vexkit/plugin/wrapper_core.hpp"
#include "vexkit/plugin/wrapper_factory.hpp"

namespace {

namespace abi = vexkit::abi;
namespace core = vexkit::plugin;
using ::testing::HasSubstr;

std::string hex(const std::array<uint8_t, 16>& b) {
  abi::IID id;
  std::memcpy(id.bytes, b.data(), 16);
  return abi::IIDToHex(id);
}

// A processor with nothing but an event input bus and a MIDI mapping that counts its calls.
class mappingProcessor final : public core::Processor, public core::MIDIControllerMapper {
 public:
  mappingProcessor()
      : buses_(
            {vexkit::bus::Info::Shared(vexkit::bus::kAudio, vexkit::bus::kOutput, 2, "Out", vexkit::bus::kMain, true)},
            {vexkit::bus::Info::Shared(vexkit::bus::kEvent, vexkit::bus::kInput, 16, "In", vexkit::bus::kMain, true)}) {
    (void)registry_.Add({vexkit::param::Builder::New(3, "Level").Build()});
    ++alive;
  }
  ~mappingProcessor() override { --alive; }
  vexkit::bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return 0; }
  vexkit::param::Registry* GetParameters() override { return &registry_; }
  int32_t GetTailSamples() override { return 0; }
  base::Status Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(vexkit::process::Context&) override {}
  base::Status SetActive(bool) override { return {}; }
  std::optional<uint32_t> MIDIControllerAssignment(int32_t, int16_t, int16_t controller) override {
    ++asked;
    return controller == 7 ? std::optional<uint32_t>(3) : std::nullopt;
  }
  static inline int asked = 0;
  static inline int alive = 0;  // processors not yet destroyed

 private:
  vexkit::bus::Configuration buses_;
  vexkit::param::Registry registry_;
};

// What CreateProcessor does.
enum class makes { processor, nothing, exception };

class fakePlugin final : public product::Plugin {
 public:
  fakePlugin(std::string id, std::string name, makes m = makes::processor)
      : id_(std::move(id)), name_(std::move(name)), makes_(m) {}
  std::unique_ptr<core::Processor> CreateProcessor() override {
    if (makes_ == makes::exception) throw std::runtime_error("no room for a processor");
    if (makes_ == makes::nothing) return nullptr;
    return std::make_unique<mappingProcessor>();
  }
  vexkit::plugin::Info GetInfo() override { return {id_, name_, "1.0.0", "Kestrun", "Fx|Filter"}; }

 private:
  std::string id_, name_;
  makes makes_;
};

std::shared_ptr<product::Plugin> plugin(std::string id, std::string name = "P", makes m = makes::processor) {
  return std::make_shared<fakePlugin>(std::move(id), std::move(name), m);
}

TEST(DeterministicUID, IsTheDigestWithVersionAndVariantBits) {
  // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72; byte 6 0x4f -> 0x4f, byte 8 0xd6 -> 0x96.
  EXPECT_EQ(hex(product::generateDeterministicUID("abc")), "900150983CD24FB096963F7D28E17F72");
  // MD5("") = d41d8cd98f00b204e9800998ecf8427e; byte 6 0xb2 -> 0x42, byte 8 0xe9 -> 0xa9.
  EXPECT_EQ(hex(product::generateDeterministicUID("")), "D41D8CD98F004204A9800998ECF8427E");
  EXPECT_EQ(product::generateDeterministicUID("com.example.x"), product::generateDeterministicUID("com.example.x"));
  EXPECT_NE(product::generateDeterministicUID("com.example.x"), product::generateDeterministicUID("com.example.y"));
  EXPECT_EQ(product::ValidateUID("").error().Message(), "plugin ID cannot be empty");
  EXPECT_TRUE(product::ValidateUID("x"));
}

TEST(RegisterClasses, FailuresPublishNothing) {
  ASSERT_TRUE(product::RegisterClasses({plugin("keep.me", "Kept")}));
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<product::Plugin>> plugins;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, "register classes: at least one plugin is required"},
      {"nil plugin", {plugin("a"), nullptr}, "register class 1: plugin is nil"},
      {"empty ID", {plugin("")}, "register class 0: plugin ID cannot be empty"},
      {"duplicate", {plugin("same.id"), plugin("same.id")}, "register class 1: duplicate class ID for \"same.id\""},
  };
  for (const Case& c : cases) {
    const base::Status st = product::RegisterClasses(c.plugins);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(), c.message) << c.name;
    ASSERT_EQ(core::CoreCountClasses(), 1) << c.name << ": previous list kept";
    char name[64];
    ASSERT_EQ(core::CoreGetClassInfo(0, nullptr, nullptr, nullptr, name), abi::kResultOk);
    EXPECT_STREQ(name, "Kept");
  }
}

TEST(ProductRegister, InstallsFactoryInformationAndWrapsErrors) {
  product::Product empty{"Nothing", {"V", "U", "E"}, {}};
  ASSERT_TRUE(product::RegisterClasses({plugin("before")}));
  ASSERT_TRUE(empty.Register());
  EXPECT_EQ(core::CoreCountClasses(), 1) << "an empty product changes nothing";

  product::Product p{
      "Quel", {"Kestrun", "https://kestrun.example", ""}, {plugin("a.b", "First"), plugin("a.b.2009", "Second")}};
  ASSERT_TRUE(p.Register());
  char vendor[64], url[256], email[128];
  int32_t flags = 0;
  std::memset(email, 'x', sizeof email);
  core::CoreGetFactoryInfo(vendor, url, email, &flags);
  EXPECT_STREQ(vendor, "Kestrun");
  EXPECT_STREQ(url, "https://kestrun.example");
  EXPECT_STREQ(email, "") << "an empty e-mail replaces the default";
  EXPECT_EQ(flags, 16);
  core::CoreGetFactoryInfo(nullptr, nullptr, nullptr, nullptr);  // nothing to fill

  char cid[16], category[32], name[64];
  int32_t cardinality = 0;
  ASSERT_EQ(core::CoreCountClasses(), 2);
  ASSERT_EQ(core::CoreGetClassInfo(1, cid, &cardinality, category, name), abi::kResultOk);
  EXPECT_STREQ(name, "Second");
  EXPECT_STREQ(category, "Audio Module Class");
  EXPECT_EQ(cardinality, 0x7FFFFFFF);
  EXPECT_EQ(std::memcmp(cid, product::generateDeterministicUID("a.b.2009").data(), 16), 0);
  std::memset(name, 'q', sizeof name);
  EXPECT_EQ(core::CoreGetClassInfo(2, cid, &cardinality, category, name), abi::kResultFalse);
  EXPECT_EQ(name[0], 'q') << "nothing written for a bad index";

  product::Product bad{"Quel", {}, {plugin("dup"), plugin("dup")}};
  const base::Status st = bad.Register();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Quel: register class 1: duplicate class ID for \"dup\"");
}

TEST(CreateInstance, FindsTheClassByItsIDBytes) {
  ASSERT_TRUE(product::RegisterClasses({plugin("makes.none", "None", makes::nothing), plugin("makes.one", "One"),
                                        plugin("makes.throw", "Throw", makes::exception)}));
  const auto none = product::generateDeterministicUID("makes.none");
  const auto one = product::generateDeterministicUID("makes.one");
  const auto other = product::generateDeterministicUID("unknown");
  EXPECT_EQ(core::CoreCreateInstance(reinterpret_cast<const char*>(none.data())), nullptr);
  EXPECT_EQ(core::CoreCreateInstance(reinterpret_cast<const char*>(other.data())), nullptr);
  EXPECT_EQ(core::CoreCreateInstance(nullptr), nullptr);
  // An effect that throws while being built gives no instance and a report.
  const auto throws = product::generateDeterministicUID("makes.throw");
  testing::internal::CaptureStderr();
  EXPECT_EQ(core::CoreCreateInstance(reinterpret_cast<const char*>(throws.data())), nullptr);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("vexkit: panic in CoreCreateInstance: no room for a processor\n"));

  void* obj = core::CoreCreateInstance(reinterpret_cast<const char*>(one.data()));
  ASSERT_NE(obj, nullptr);
  const uintptr_t handle = static_cast<vexkit::bridge::componentObject*>(obj)->handle;
  EXPECT_NE(handle, 0u);

  // MIDI controller mapping: the range checks come before the processor is asked.
  mappingProcessor::asked = 0;
  uint32_t id = 77;
  struct Case {
    int32_t bus, channel, controller;
    abi::tresult result;
    int asks;
  };
  for (const Case& c : {Case{0, 16, 7, abi::kResultFalse, 0}, Case{0, 0, 130, abi::kResultFalse, 0},
                        Case{1, 0, 7, abi::kResultFalse, 0}, Case{0, -1, 7, abi::kResultFalse, 0},
                        Case{0, 0, 8, abi::kResultFalse, 1}, Case{0, 15, 7, abi::kResultOk, 1}}) {
    mappingProcessor::asked = 0;
    EXPECT_EQ(core::CoreGetMIDIControllerAssignment(handle, c.bus, c.channel, c.controller, &id), c.result);
    EXPECT_EQ(mappingProcessor::asked, c.asks) << c.bus << "/" << c.channel << "/" << c.controller;
  }
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(core::CoreGetMIDIControllerAssignment(handle, 0, 0, 7, nullptr), abi::kResultFalse);
  EXPECT_TRUE(core::CoreHasMIDIControllerMapping(handle));
  EXPECT_EQ(core::CoreFactoryProgramListCount(handle), 0);

  EXPECT_EQ(abi::Release(obj), 0u);
  EXPECT_FALSE(core::CoreHasMIDIControllerMapping(handle)) << "handle retired by the final release";
}

TEST(CreateInstance, AnInterfaceTheInstanceDoesNotAnswerLeavesNoInstanceBehind) {
  ASSERT_TRUE(product::RegisterClasses({plugin("makes.one", "One")}));
  const auto cid = product::generateDeterministicUID("makes.one");
  abi::IPluginFactory* f = vexkit::bridge::bridgeGetPluginFactory();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(mappingProcessor::alive, 0);
  void* obj = &obj;
  EXPECT_EQ(f->vtbl->createInstance(f, reinterpret_cast<const char*>(cid.data()), abi::IPluginFactory_iid.data(), &obj),
            abi::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(mappingProcessor::alive, 0) << "the refused instance is destroyed";

  ASSERT_EQ(f->vtbl->createInstance(f, reinterpret_cast<const char*>(cid.data()), abi::IComponent_iid.data(), &obj),
            abi::kResultOk);
  EXPECT_EQ(mappingProcessor::alive, 1);
  EXPECT_EQ(abi::Release(obj), 0u) << "the caller held the only reference";
  EXPECT_EQ(mappingProcessor::alive, 0);
  abi::Release(f);
}

}  // namespace
