// One initialised instance of a module's class with a recording component handler, for the
// editor tests: what the plug-in's editor edits, the test reads back from the handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/host.hpp"
#include "tests/host/host_objects.hpp"
#include "tests/host/x11_view_host.hpp"

namespace testhost {

struct EditedInstance {
  // Loads the bundle and creates class `cls`; a failure is a test failure, and leaves
  // `instance` (or `module`) null.
  EditedInstance(const std::string& bundle, int32_t cls);

  // The edit calls the handler received since the last call, as text ("begin 3", "perform 3",
  // "end 3"); with a host, first ticks until at least `atLeast` of them arrived (input reaches
  // the editor asynchronously).
  std::vector<std::string> TakeEdits(EditorHost* host = nullptr, size_t atLeast = 0);

  ComponentHandler handler;
  std::unique_ptr<Module> module;
  std::unique_ptr<Instance> instance;
};

}  // namespace testhost
