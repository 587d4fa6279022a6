// The LV2 classes of quelbrand.lv2, registered while the shared object is being loaded: each
// edition as a mono and a stereo plug-in, the current edition first.
#include <memory>

#include "plugins/filter/quelbrand/lv2/vendor.hpp"
#include "plugins/filter/quelbrand/processor.hpp"

namespace {

const bool registered = [] {
  quelbrand::RegisterLV2MonoAndStereo(std::make_shared<quelbrand::humRemoval>(false), "quelbrand");
  quelbrand::RegisterLV2MonoAndStereo(std::make_shared<quelbrand::humRemoval>(true), "quelbrand-2009");
  return true;
}();

}  // namespace
