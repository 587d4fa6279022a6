// The bundle's Turtle files, written by the generator program at build time from the
// registered classes and their parameter tables: manifest.ttl, and per class <File>.ttl
// (plug-in and ports) and <File>_presets.ttl (factory programs as plain presets).
#pragma once

#include <string>

#include "base/error.hpp"
#include "vexkit/lv2/registry.hpp"

namespace vexkit::lv2 {

struct BundleNames {
  std::string Binary;    // the plug-in shared object's file name inside the bundle
  std::string UIBinary;  // the UI shared object's file name; empty: no UI
};

// Host-free: creates each class's effect to read its parameters and programs. Allocates.
base::Result<std::string> ManifestTurtle(const BundleNames& names);
base::Result<std::string> PluginTurtle(const Class& cls, const BundleNames& names);
base::Result<std::string> PresetTurtle(const Class& cls);

// Writes every file into `dir` (which must exist).
base::Status WriteBundle(const std::string& dir, const BundleNames& names);

}  // namespace vexkit::lv2
