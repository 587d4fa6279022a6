// One plug-in class: its description and a way to make the effect of a new instance.
#pragma once

#include <memory>

#include "vexkit/framework/plugin/info.hpp"
#include "vexkit/plugin/component.hpp"

namespace vexkit::plugin {

class Plugin {
 public:
  virtual ~Plugin() = default;
  // A new effect for one instance (null: no instance). Host thread that creates instances.
  virtual std::unique_ptr<Processor> CreateProcessor() = 0;
  virtual plugin::Info GetInfo() = 0;
};

}  // namespace vexkit::plugin
