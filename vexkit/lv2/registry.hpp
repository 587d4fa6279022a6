// The LV2 classes of one shared object: each pairs a framework plug-in class with a fixed
// channel count (LV2 ports are fixed, so a mono and a stereo variant are two LV2 plug-ins)
// and a URI. The list is filled by the product's start-up registration, before the host calls
// lv2_descriptor; the generator program reads the same list to write the Turtle files.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error.hpp"
#include "vexkit/plugin/plugin.hpp"

namespace vexkit::lv2 {

struct Class {
  std::string URI;       // the plug-in's URI, stable across releases
  std::string StateURI;  // the base of the state keys, shared by the variants of one class
  std::string Name;      // doap:name
  std::string File;      // Turtle file name stem inside the bundle, e.g. "quelbrand_stereo"
  int32_t Channels = 2;  // 1 or 2
  std::string UIURI;     // empty: no UI
  std::shared_ptr<plugin::Plugin> Plugin;
};

// Module start-up: appends a class. Fails for an empty URI, a duplicate URI or a channel
// count other than 1 or 2.
base::Status RegisterClass(Class c);
// Register, with a failure being fatal (a programming error of the product).
void MustRegisterClass(Class c);
// The registered classes in registration order. Any thread after start-up.
std::span<const Class> Classes();
// The class with that URI, or null.
const Class* FindClass(std::string_view uri);

// Inside a catch block at the host boundary: tells stderr what escaped `where` (nothing may
// reach the host as an exception). Any thread; allocates only for the message.
void ReportException(const char* where) noexcept;

}  // namespace vexkit::lv2
