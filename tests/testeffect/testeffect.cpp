/*
 * Registers a product of three effect classes, all built on one stereo gain, for tests that load
 * it through a host. gainProcessor holds the buses, the parameters and the audio path;
 * fullProcessor adds the optional capability interfaces, and brokenProcessor adds only a program
 * list. testPlugin creates the processor that belongs to each class, and a static initializer
 * hands all three to the product registry. Diagnostics pass through tracing(), which reads the
 * Trace parameter, so nothing is printed until that parameter is on.
 */
#include "tests/testeffect/testeffect.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "internal/product/product.hpp"
#include "vexkit/framework/bus/configuration.hpp"
#include "vexkit/framework/param/parameter.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/framework/process/context.hpp"
#include "vexkit/framework/state/stream.hpp"
#include "vexkit/plugin/component.hpp"
#include "vexkit/plugin/editor.hpp"
#include "vexkit/plugin/plugin.hpp"

namespace testeffect {
namespace {

using namespace vexkit;

// Diagnostics without allocation (the observer also runs on the audio thread).
template <class... A>
void say(const char* fmt, A... args) {
  char line[256];
  // snprintf returns the length it wanted to write, which can exceed the buffer. The write below
  // is therefore capped at 255 bytes, and a negative result, a formatting error, prints nothing.
  const int n = std::snprintf(line, sizeof line, fmt, args...);
  if (n > 0) [[maybe_unused]]
    ssize_t w = ::write(STDERR_FILENO, line, std::min<size_t>(n, sizeof line - 1));
}

// The stereo gain that both full and plain classes share.
class gainProcessor : public plugin::Processor {
 public:
  explicit gainProcessor(bool withEvents) {
    buses_ = withEvents
                 ? bus::Configuration({bus::Info::Shared(bus::kAudio, bus::kInput, 2, "Stereo In", bus::kMain, true),
                                       bus::Info::Shared(bus::kAudio, bus::kOutput, 2, "Stereo Out", bus::kMain, true)},
                                      {bus::Info::Shared(bus::kEvent, bus::kInput, 16, "Notes In", bus::kMain, true),
                                       bus::Info::Shared(bus::kEvent, bus::kOutput, 16, "Notes Out", bus::kMain, true)})
                 : bus::Stereo();
    gain_ = param::Builder::New(kGain, "Gain").Range(0, 2).Default(1).Unit("x").Build();
    // 64 steps over a range of 64 put the stops exactly one sample apart.
    latency_ = param::Builder::New(kLatency, "Latency").Range(0, 64).Steps(64).Default(0).Unit("samples").Build();
    panic_ = param::Builder::New(kPanic, "Panic").Toggle().Build();
    trace_ = param::Builder::New(kTrace, "Trace").Toggle().Build();
    // Both titles are too long for a 128-unit string with its terminator. In the second, a plain
    // cut after 127 units would keep the high surrogate at unit 126 and lose the low one at 127,
    // leaving half a character.
    auto longTitle = param::Builder::New(kLongTitle, std::string(200, 'L')).Build();
    // 126 units, then U+1F600 as a surrogate pair starting at unit 126.
    auto pairTitle = param::Builder::New(kPairTitle, std::string(126, 'P') + "\xF0\x9F\x98\x80tail").Build();
    (void)registry_.Add({gain_, latency_, panic_, trace_, longTitle, pairTitle});
  }

  bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return static_cast<int32_t>(latency_->GetPlain()); }
  param::Registry* GetParameters() override { return &registry_; }
  int32_t GetTailSamples() override { return 0; }

  base::Status Initialize(double sampleRate, int32_t maxBlockSize) override {
    if (tracing()) say("testeffect: Initialize %g %d\n", sampleRate, maxBlockSize);
    return {};
  }

  void ProcessAudio(process::Context& ctx) override {
    // Thrown before anything is written, so a failing block leaves the output buffers and output
    // events untouched by this method.
    if (panic_->GetNormalized() > 0.5) throw std::runtime_error("test effect panic");
    const float g = static_cast<float>(gain_->GetPlain());
    const size_t n = static_cast<size_t>(ctx.NumSamples());
    for (size_t c = 0; c < ctx.Output.size(); ++c) {
      std::span<float> out = ctx.Output[c];
      // An output channel with no matching input gets an empty span, and the loop below then fills
      // it with zeros. A short input is padded the same way, and a short output ends the loop
      // early.
      const std::span<float> in = c < ctx.Input.size() ? ctx.Input[c] : std::span<float>();
      for (size_t i = 0; i < n && i < out.size(); ++i) out[i] = (i < in.size() ? in[i] : 0.0f) * g;
    }
    // Echo notes an octave up.
    for (const midi::Event& e : ctx.Events().Input().Events()) {
      midi::Event echo = e;
      // Note 60 becomes 72, while 120 would become 132 and is held at 127. The sum is an int, so
      // it cannot wrap before the cap. On and off events are shifted alike so that they still
      // match, and other events pass unchanged.
      if (echo.Type == midi::EventType::NoteOn || echo.Type == midi::EventType::NoteOff)
        echo.Data1 = static_cast<uint8_t>(std::min(127, echo.Data1 + 12));
      ctx.Events().Output().Add(echo);
    }
  }

  base::Status SetActive(bool active) override {
    if (tracing()) say("testeffect: SetActive %d\n", active ? 1 : 0);
    return {};
  }

 protected:
  bool tracing() const noexcept { return trace_->GetNormalized() > 0.5; }

  bus::Configuration buses_;
  param::Registry registry_;
  // The same objects are handed to registry_, so the code here reads parameter values without
  // looking them up by ID.
  std::shared_ptr<param::Parameter> gain_, latency_, panic_, trace_;
};

// An editor without a window: views can be made and sized, never attached.
class blankEditor final : public plugin::EditorView {
 public:
  base::Status Attach(plugin::EditorPlatform, uintptr_t) override {
    return base::Fail(base::Error::New("test effect: the editor has no window"));
  }
  plugin::EditorSize InitialSize() override { return {64, 32}; }
  void Remove() override {}
  base::Status Resize(plugin::EditorSize) override { return {}; }
  bool SupportsPlatform(plugin::EditorPlatform) override { return false; }
};

class fullProcessor final : public gainProcessor,
                            public plugin::StatefulProcessor,
                            public plugin::TerminatingProcessor,
                            public plugin::ProcessingStateProcessor,
                            public plugin::ControllerParameterProcessor,
                            public plugin::AutomationParameterProcessor,
                            public plugin::LatencyChangeProcessor,
                            public plugin::MIDIControllerMapper,
                            public plugin::FactoryProgramProvider,
                            public plugin::EditorProvider,
                            public plugin::HostCallObserver {
 public:
  fullProcessor() : gainProcessor(true) {}

  std::unique_ptr<plugin::EditorView> CreateEditor(plugin::EditorContext) override {
    return std::make_unique<blankEditor>();
  }

  // The custom state is a four-byte tag with no payload. Loading checks it: too little data
  // returns the reader's error, and four wrong bytes return the effect's own message.
  base::Status SaveCustomState(state::Writer& w) override {
    static constexpr uint8_t kMagic[4] = {'T', 'E', 'S', 'T'};
    return state::WriteAll(w, kMagic);
  }
  base::Status LoadCustomState(state::Reader& r) override {
    uint8_t magic[4];
    if (base::Status st = state::ReadFull(r, magic); !st) return st;
    if (std::memcmp(magic, "TEST", 4) != 0) return base::Fail(base::Error::New("test effect: bad custom state"));
    return {};
  }

  base::Status Terminate() override {
    if (tracing()) say("testeffect: Terminate\n");
    return {};
  }
  base::Status SetProcessing(bool state) override {
    if (tracing()) say("testeffect: SetProcessing %d\n", state ? 1 : 0);
    return {};
  }
  void ControllerParameterChanged(uint32_t id, double value) override {
    if (tracing()) say("testeffect: ControllerParameterChanged %u %g\n", id, value);
    // Only a controller-side change of Latency calls the notifier; the automation hook below just
    // traces. notify_ is empty until SetLatencyChangeNotifier is called, and calling an empty
    // std::function would throw.
    if (id == kLatency && notify_) notify_();
  }
  void AutomationParameterChanged(uint32_t id, double value) override {
    if (tracing()) say("testeffect: AutomationParameterChanged %u %g\n", id, value);
  }
  void SetLatencyChangeNotifier(std::function<void()> notify) override { notify_ = std::move(notify); }

  std::optional<uint32_t> MIDIControllerAssignment(int32_t, int16_t, int16_t controller) override {
    if (tracing()) say("testeffect: MIDIControllerAssignment %d\n", controller);
    // Controller 7 is assigned to Gain and controller 1 to an ID that is not in the registry, so
    // both a usable and a dangling assignment can be tested. Any other controller has none.
    if (controller == 7) return kGain;
    if (controller == 1) return kUnmapped;
    return std::nullopt;
  }

  plugin::FactoryProgramList FactoryPrograms() override {
    // The names here and kGains in ApplyFactoryProgram share one order, and kProgramCount must
    // equal the length of both.
    return {kProgramListID, kProgramListName, kProgram, {"Unity", "Half", "Silent"}, 0};
  }
  void ApplyFactoryProgram(int32_t index) override {
    if (tracing()) say("testeffect: ApplyFactoryProgram %d\n", index);
    static constexpr double kGains[] = {1.0, 0.5, 0.0};
    // Index 1 sets the gain to 0.5. An index outside 0 to 2 is ignored, which also keeps the table
    // access in bounds.
    if (index >= 0 && index < kProgramCount) gain_->SetPlain(kGains[index]);
  }

  void ObserveHostCall(const plugin::HostCall& call) override {
    if (!tracing()) return;
    // The method name is printed with an explicit length, so it need not end in a null character.
    // The casts make the integers match %lld.
    say("trace: %.*s %lld %lld %lld %g\n", static_cast<int>(call.Method.size()), call.Method.data(),
        static_cast<long long>(call.Int[0]), static_cast<long long>(call.Int[1]), static_cast<long long>(call.Int[2]),
        call.Float);
  }

 private:
  std::function<void()> notify_;
};

class brokenProcessor final : public gainProcessor, public plugin::FactoryProgramProvider {
 public:
  brokenProcessor() : gainProcessor(false) {}
  plugin::FactoryProgramList FactoryPrograms() override { return {1, "Broken", 20, {"One", ""}, 0}; }
  void ApplyFactoryProgram(int32_t) override {}
};

template <class P>
class testPlugin final : public plugin::Plugin {
 public:
  testPlugin(const char* id, const char* name) : id_(id), name_(name) {}
  std::unique_ptr<plugin::Processor> CreateProcessor() override {
    // gainProcessor has no default constructor, so make_unique<P>() would not compile for it; if
    // constexpr drops that branch for this type.
    if constexpr (std::is_same_v<P, gainProcessor>)
      return std::make_unique<gainProcessor>(false);
    else
      return std::make_unique<P>();
  }
  plugin::Info GetInfo() override { return {id_, name_, "0.0.1", kVendor, "Fx"}; }

 private:
  std::string id_;
  std::string name_;
};

// The module's start-up registration.
const bool registered = [] {
  product::Product p;
  p.Name = "VexkitTest";
  p.Factory = {kVendor, kURL, kEmail};
  // The position in this list is the class index that the header publishes: 0 for the full class,
  // 1 for the plain one and 2 for the broken one. Reordering the entries means changing those
  // constants too.
  p.Classes = {std::make_shared<testPlugin<fullProcessor>>(kGainID, "Vexkit Test Gain"),
               std::make_shared<testPlugin<gainProcessor>>(kPlainID, "Vexkit Test Plain"),
               std::make_shared<testPlugin<brokenProcessor>>(kBrokenID, "Vexkit Test Broken")};
  p.MustRegister();
  return true;
}();

}  // namespace
}  // namespace testeffect
