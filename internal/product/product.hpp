// A product: the classes a module registers and the vendor block its factory reports.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "vexkit/plugin/plugin.hpp"
#include "vexkit/plugin/wrapper_factory.hpp"

namespace product {

using FactoryInfo = vexkit::plugin::FactoryInfo;
using Plugin = vexkit::plugin::Plugin;

struct Product {
  std::string Name;
  FactoryInfo Factory;
  std::vector<std::shared_ptr<Plugin>> Classes;

  // Installs the factory information (unless all three texts are empty) and registers
  // the classes; nothing at all for an empty class list. Module start-up.
  base::Status Register() const;
  // Register, with a failure being fatal: it is a programming error of the product.
  void MustRegister() const;
};

// Validates and registers `plugins` in order and publishes them as the factory's class
// list; on failure nothing is published.
base::Status RegisterClasses(const std::vector<std::shared_ptr<Plugin>>& plugins);

// The class ID of a text ID: its MD5 digest with the version nibble (byte 6) set to 4 and
// the variant bits (byte 8) to 10, bytes in digest order.
std::array<uint8_t, 16> generateDeterministicUID(std::string_view id);

// An empty ID fails with "plugin ID cannot be empty".
base::Status ValidateUID(std::string_view id);

}  // namespace product
