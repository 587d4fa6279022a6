// The factory's core side: the process-wide class list and factory information that
// product registration installs and the factory entry points read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexkit/plugin/plugin.hpp"

namespace vexkit::plugin {

// The vendor block reported by getFactoryInfo.
struct FactoryInfo {
  std::string Vendor;
  std::string URL;
  std::string Email;
};

// The framework's own defaults, reported until a product installs its own.
FactoryInfo defaultFactoryInfo();

// One registered class.
struct factoryClass {
  std::shared_ptr<Plugin> plugin;
  std::array<uint8_t, 16> cid{};
  std::string name;
};

// Publishes a complete class list with one atomic store, replacing the previous one.
// Lists are immutable once published and are never freed, so a reader that loaded the
// previous list keeps a valid one. Registration happens during static initialisation
// (and in tests), never concurrently with itself.
void publishFactoryClasses(std::vector<factoryClass> classes);
// The current list, or null when nothing was registered. Lock-free; any thread.
const std::vector<factoryClass>* factoryClasses() noexcept;

// Installs `info` as the process-wide factory information (same publication rule).
void setGlobalFactoryInfo(FactoryInfo info);
const FactoryInfo& globalFactoryInfo() noexcept;

}  // namespace vexkit::plugin
