// The module's classes, registered while the shared object is being loaded: the current
// edition first, the archive edition second.
#include <memory>

#include "internal/product/product.hpp"
#include "plugins/filter/quelbrand/processor.hpp"

namespace {

// Static initialisation of the module, before any exported function returns.
const bool registered = [] {
  product::Product quelbrand{
      .Name = "Quelbrand",
      .Factory = {.Vendor = "Kestrun", .URL = "https://www.kestrun.com", .Email = ""},
      .Classes = {std::make_shared<quelbrand::humRemoval>(false), std::make_shared<quelbrand::humRemoval>(true)},
  };
  quelbrand.MustRegister();
  return true;
}();

}  // namespace
