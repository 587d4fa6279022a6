// The LV2 classes of quelbrand-studio.lv2, registered while the shared object is being loaded:
// "Quelbrand Studio" as a mono and a stereo plug-in.
#include <memory>
#include <string>

#include "plugins/filter/quelbrand/lv2/vendor.hpp"
#include "plugins/filter/studio/plugin/processor.hpp"
#include "vexkit/lv2/registry.hpp"

namespace {

const bool registered = [] {
  auto plugin = std::make_shared<studio::StudioPlugin>();
  std::string base(quelbrand::kLV2VendorURI);
  base += "quelbrand-studio";
  for (int channels : {1, 2}) {
    const std::string variant = channels == 1 ? "mono" : "stereo";
    std::string uri = base;
    uri += "/";
    uri += variant;
    vexkit::lv2::MustRegisterClass({
        .URI = uri,
        .StateURI = base,
        .Name = std::string("Quelbrand Studio ") + (channels == 1 ? "Mono" : "Stereo"),
        .File = "quelbrand-studio_" + variant,
        .Channels = channels,
        .UIURI = base + "/ui",
        .Plugin = plugin,
    });
  }
  return true;
}();

}  // namespace
