/*
 * Finds a module's shared object, loads it and takes it through its entry calls. Load fills in the
 * Module step by step, and each early return destroys the partly built object. The destructor
 * therefore undoes exactly the steps whose fields were set, in reverse order.
 */
#include "vexkit/host/module.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include "base/format.hpp"

namespace vexkit::host {

std::string BundleBinary(const std::string& bundleDir) {
  std::string dir = bundleDir;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // Without a slash, find_last_of gives npos and the +1 wraps to 0, so the whole text is the name.
  // "/p/Foo.vst3/" becomes "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
  std::string name = dir.substr(dir.find_last_of('/') + 1);
  if (name.size() > 5 && name.ends_with(".vst3")) name.resize(name.size() - 5);
  return dir + "/Contents/x86_64-linux/" + name + ".so";
}

std::string SharedObjectOf(const std::string& path) {
  struct stat st{};
  // A path that cannot be examined is returned as it is, leaving the error to dlopen.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return BundleBinary(path);
  return path;
}

base::Result<std::unique_ptr<Module>> Module::Load(const std::string& path, int dlopenFlags) {
  std::unique_ptr<Module> m(new Module());
  m->path_ = SharedObjectOf(path);
  ::dlerror();
  m->handle_ = ::dlopen(m->path_.c_str(), dlopenFlags | RTLD_LOCAL);
  if (m->handle_ == nullptr) {
    const char* why = ::dlerror();
    return base::Fail(base::Errorf("%w: %s", ErrDlopen, why != nullptr ? why : m->path_.c_str()));
  }
  // From here on the destructor unloads what was loaded.
  auto entry = reinterpret_cast<bool (*)(void*)>(::dlsym(m->handle_, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(::dlsym(m->handle_, "ModuleExit"));
  auto get = reinterpret_cast<abi::IPluginFactory* (*)()>(::dlsym(m->handle_, "GetPluginFactory"));
  if (entry == nullptr || exit == nullptr || get == nullptr) {
    return base::Fail(base::Errorf("%s: %w", m->path_, ErrEntryPoints));
  }
  // When entry fails, exit_ is still null, so the object is unloaded without calling ModuleExit.
  if (!entry(m->handle_)) return base::Fail(base::Errorf("%s: %w", m->path_, ErrModuleEntry));
  m->exit_ = exit;  // entered: the destructor exits
  m->factory_ = get();
  if (m->factory_ == nullptr) return base::Fail(base::Errorf("%s: %w", m->path_, ErrNoFactory));
  return m;
}

Module::~Module() {
  // The factory's code lives in the shared object, so its release has to come before the exit call
  // and dlclose.
  if (factory_ != nullptr) factory_->vtbl->release(factory_);
  if (exit_ != nullptr) exit_();
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* Module::Symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace vexkit::host
