// A module loaded as a host loads it: dlopen of the shared object, ModuleEntry, then the
// factory from GetPluginFactory; unloaded in the reverse order. Host's main thread.
#pragma once

#include <memory>
#include <string>

#include "base/error.hpp"
#include "vexkit/abi/interfaces.hpp"

namespace vexkit::host {

namespace abi = vexkit::abi;

inline const base::Error ErrDlopen = base::Error::New("dlopen failed");
inline const base::Error ErrEntryPoints = base::Error::New("missing module entry points");
inline const base::Error ErrModuleEntry = base::Error::New("ModuleEntry failed");
inline const base::Error ErrNoFactory = base::Error::New("GetPluginFactory returned null");

// <bundle>/Contents/x86_64-linux/<Name>.so for <bundle> = .../<Name>.vst3 (a trailing slash
// allowed); a text operation, nothing is looked up.
std::string BundleBinary(const std::string& bundleDir);
// The shared object of `path`: its bundle binary when `path` is a folder, else `path` itself.
std::string SharedObjectOf(const std::string& path);

class Module {
 public:
  // `path` is a bundle folder or the shared object. `dlopenFlags` add to RTLD_LOCAL (RTLD_LAZY
  // or RTLD_NOW). A failure is one of the errors above, with the shared object's path and,
  // for dlopen, the loader's text.
  static base::Result<std::unique_ptr<Module>> Load(const std::string& path, int dlopenFlags);
  // Releases the factory, calls ModuleExit and unloads.
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& Path() const noexcept { return path_; }
  void* Symbol(const char* name) const;
  abi::IPluginFactory* Factory() const noexcept { return factory_; }

 private:
  Module() = default;
  std::string path_;
  void* handle_ = nullptr;
  abi::IPluginFactory* factory_ = nullptr;
  bool (*exit_)() = nullptr;
};

}  // namespace vexkit::host
