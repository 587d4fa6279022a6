// The bundle generator: linked with a module's registration, writes its Turtle files.
//   <generator> DIR BINARY [UI_BINARY]
#include <cstdio>

#include "vexkit/lv2/turtle.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s DIR BINARY [UI_BINARY]\n", argv[0]);
    return 2;
  }
  vexkit::lv2::BundleNames names{.Binary = argv[2], .UIBinary = argc == 4 ? argv[3] : ""};
  if (base::Status st = vexkit::lv2::WriteBundle(argv[1], names); !st) {
    std::fprintf(stderr, "%s: %s\n", argv[0], st.error().Message().c_str());
    return 1;
  }
  return 0;
}
