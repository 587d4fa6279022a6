// The LV2 classes of quelbrand.lv2, registered while the shared object is being loaded: each
// edition as a mono and a stereo plug-in, the current edition first.
#include <memory>
#include <string>

#include "plugins/filter/quelbrand/lv2/vendor.hpp"
#include "plugins/filter/quelbrand/processor.hpp"
#include "vexkit/lv2/registry.hpp"

namespace {

void registerEdition(bool archive, const std::string& slug) {
  auto plugin = std::make_shared<quelbrand::humRemoval>(archive);
  std::string base(quelbrand::kLV2VendorURI);
  base += slug;
  const std::string name = plugin->GetInfo().Name;
  for (int channels : {1, 2}) {
    const std::string variant = channels == 1 ? "mono" : "stereo";
    std::string uri = base;
    uri += "/";
    uri += variant;
    vexkit::lv2::MustRegisterClass({
        .URI = uri,
        .StateURI = base,
        .Name = name + (channels == 1 ? " Mono" : " Stereo"),
        .File = slug + "_" + variant,  // NOLINT(performance-inefficient-string-concatenation): once, at load
        .Channels = channels,
        .UIURI = base + "/ui",
        .Plugin = plugin,
    });
  }
}

const bool registered = [] {
  registerEdition(false, "quelbrand");
  registerEdition(true, "quelbrand-2009");
  return true;
}();

}  // namespace
