/*
 * Holds the process-wide list of LV2 classes and prints fatal registration errors and escaped
 * exceptions to stderr. RegisterClass checks before it appends, so each entry has its own URI, one
 * or two channels, a plug-in and a filled StateURI. Spans and pointers given out refer into the
 * vector, so a later registration can invalidate them.
 */
#include "vexkit/lv2/registry.hpp"

#include "base/format.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace vexkit::lv2 {

namespace {

std::vector<Class>& classes() {
  // Built on first use, so static initialisers in other files can register in whatever order they
  // run.
  static std::vector<Class> list;
  return list;
}

}  // namespace

base::Status RegisterClass(Class c) {
  if (c.URI.empty()) return base::Fail(base::Error::New("lv2: class URI cannot be empty"));
  if (c.Channels != 1 && c.Channels != 2) {
    return base::Fail(base::Errorf("lv2: %s: channel count must be 1 or 2", c.URI));
  }
  if (c.Plugin == nullptr) return base::Fail(base::Errorf("lv2: %s: no plug-in class", c.URI));
  if (FindClass(c.URI) != nullptr) return base::Fail(base::Errorf("lv2: %s registered twice", c.URI));
  if (c.StateURI.empty()) c.StateURI = c.URI;
  classes().push_back(std::move(c));
  return {};
}

void MustRegisterClass(Class c) {
  if (base::Status st = RegisterClass(std::move(c)); !st) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    std::abort();
  }
}

std::span<const Class> Classes() { return classes(); }

const Class* FindClass(std::string_view uri) {
  for (const Class& c : classes()) {
    if (c.URI == uri) return &c;
  }
  return nullptr;
}

void ReportException(const char* where) noexcept {
  try {
    // Rethrows the exception being handled to learn its type; with none active this would call
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lv2: %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "lv2: %s: unknown exception\n", where);
  }
}

}  // namespace vexkit::lv2
