// The vendor's address, under which every LV2 URI of ours lives, and how each of our classes
// becomes LV2 plug-ins. Published URIs never change.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vexkit/lv2/registry.hpp"
#include "vexkit/plugin/plugin.hpp"

namespace quelbrand {

inline constexpr std::string_view kLV2VendorURI = "https://www.kestrun.com/lv2/";

// Module start-up: `plugin` as a mono and a stereo LV2 plug-in, <vendor>/<slug>/mono and
// /stereo, named after the class with " Mono" or " Stereo", in the Turtle files <slug>_mono and
// <slug>_stereo; both share the state keys under <vendor>/<slug> and the editor <vendor>/<slug>/ui.
inline void RegisterLV2MonoAndStereo(const std::shared_ptr<vexkit::plugin::Plugin>& plugin, const std::string& slug) {
  std::string base(kLV2VendorURI);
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

}  // namespace quelbrand
