// A small offline VST3 host: loads a bundle with dlopen and drives one effect instance
// through the interfaces a host uses (IPluginFactory, IComponent, IAudioProcessor,
// IEditController, IUnitInfo). Everything runs on the calling thread, which plays both
// the host's UI thread and its audio thread, never at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "vexkit/abi/abi.hpp"

namespace quelbrand_batch {

inline const base::Error ErrModule = base::Error::New("plug-in module does not load");
inline const base::Error ErrUnknownClass = base::Error::New("no such plug-in class");
inline const base::Error ErrUnknownParameter = base::Error::New("unknown parameter");
inline const base::Error ErrUnknownProgram = base::Error::New("unknown program");
inline const base::Error ErrBadValue = base::Error::New("value not accepted");
inline const base::Error ErrHostCall = base::Error::New("plug-in call failed");

std::string ToUTF8(const char16_t* text, size_t max);
std::u16string ToUTF16(const std::string& text);

struct ClassEntry {
  vexkit::abi::IID cid;
  std::string name;
  std::string category;
};

struct ParameterEntry {
  uint32_t id = 0;
  std::string title;
  std::string units;
  int32_t stepCount = 0;
  double defaultNormalized = 0;
  int32_t flags = 0;
};

class Instance;

class Module {
 public:
  Module();
  ~Module();
  Module(Module&&) noexcept;
  Module& operator=(Module&&) noexcept;

  // `path` is a .vst3 bundle folder or the shared object itself.
  static base::Result<Module> Load(const std::string& path);

  const std::string& Path() const noexcept;
  std::vector<ClassEntry> Classes() const;
  // Creates and initialises an instance of the audio class called `className`.
  base::Result<Instance> Create(const std::string& className) const;

 private:
  friend class Instance;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

class Instance {
 public:
  Instance();
  ~Instance();
  Instance(Instance&&) noexcept;
  Instance& operator=(Instance&&) noexcept;

  const std::string& ClassName() const noexcept;
  const std::vector<ParameterEntry>& Parameters() const noexcept;
  // The parameter whose title is `title` (exact match first, then ignoring case).
  base::Result<ParameterEntry> FindParameter(const std::string& title) const;

  double Get(uint32_t id) const;
  base::Status Set(uint32_t id, double normalized);
  std::string Text(uint32_t id, double normalized) const;
  // Text to normalized value through the plug-in's own parser (getParamValueByString).
  base::Result<double> Parse(uint32_t id, const std::string& text) const;
  // Sets `title` from `text`, as a host's text entry does.
  base::Status SetByText(const std::string& title, const std::string& text);

  // Factory program names (IUnitInfo), empty when the plug-in offers none.
  std::vector<std::string> Programs() const;
  // Selects a factory program by name through the program-change parameter.
  base::Status SelectProgram(const std::string& name);

  // Copies every automatable parameter value (not the program selector) from `other`.
  base::Status CopyParameters(const Instance& other);

  // setBusArrangements, activateBus, setupProcessing, setActive, setProcessing.
  base::Status Start(double sampleRate, int maxBlock);
  // One processing call on a stereo bus; n <= the maxBlock given to Start.
  base::Status Process(const float* inL, const float* inR, float* outL, float* outR, int n);
  base::Status Stop();

 private:
  friend class Module;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Where the bundle is looked for when no --plugin is given: ~/.vst3/Quelbrand.vst3,
// then the one this program was built next to.
std::string DefaultPluginPath();

}  // namespace quelbrand_batch
