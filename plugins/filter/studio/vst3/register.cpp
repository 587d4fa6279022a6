// The module's one class, registered while the shared object is being loaded.
#include <memory>

#include "internal/product/product.hpp"
#include "plugins/filter/studio/plugin/processor.hpp"

namespace {

// Static initialisation of the module, before any exported function returns.
const bool registered = [] {
  product::Product studio{
      .Name = "Quelbrand Studio",
      .Factory = {.Vendor = "Kestrun", .URL = "https://www.kestrun.com", .Email = ""},
      .Classes = {std::make_shared<studio::StudioPlugin>()},
  };
  studio.MustRegister();
  return true;
}();

}  // namespace
