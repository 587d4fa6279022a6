// The LV2 classes of quelbrand-studio.lv2, registered while the shared object is being loaded:
// "Quelbrand Studio" as a mono and a stereo plug-in.
#include <memory>

#include "plugins/filter/quelbrand/lv2/vendor.hpp"
#include "plugins/filter/studio/plugin/processor.hpp"

namespace {

const bool registered = [] {
  quelbrand::RegisterLV2MonoAndStereo(std::make_shared<studio::StudioPlugin>(), "quelbrand-studio");
  return true;
}();

}  // namespace
