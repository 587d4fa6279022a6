// What a plug-in class says about itself.
#pragma once

#include <string>

namespace vexkit::plugin {

struct Info {
  std::string ID;  // stable text ID; the class ID is derived from it; never empty
  std::string Name;
  std::string Version;
  std::string Vendor;
  std::string Category;
};

}  // namespace vexkit::plugin
