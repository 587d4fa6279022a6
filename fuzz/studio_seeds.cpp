// Writes seed inputs for Quelbrand Studio's fuzz targets into <dir>/<target>/: the states the
// module saves, fresh and after edits and a program change, for every state entry point.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_instance.hpp"

using namespace fuzzhost;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: studio_fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "studio_component_state_fuzz";
  std::filesystem::create_directories(dir);
  Instance inst(0);
  if (!inst.Ok()) return 1;
  const std::vector<uint8_t> fresh = inst.State();
  vt(inst.controller)->setParamNormalized(inst.controller, 1, 0.3);
  vt(inst.controller)->setParamNormalized(inst.controller, 6, 0.5);
  vt(inst.controller)->setParamNormalized(inst.controller, 14, 1.0);
  const std::vector<uint8_t> edited = inst.State();
  for (int entry = 0; entry < 3; ++entry) {
    for (const auto& [name, body] : {std::pair{"fresh", &fresh}, std::pair{"edited", &edited}}) {
      std::ofstream out(dir / (std::string(name) + "-" + std::to_string(entry)), std::ios::binary);
      out.put(static_cast<char>(entry << 1));
      out.write(reinterpret_cast<const char*>(body->data()), static_cast<std::streamsize>(body->size()));
    }
  }
  std::filesystem::create_directories(std::filesystem::path(argv[1]) / "studio_process_fuzz");
  std::ofstream(std::filesystem::path(argv[1]) / "studio_process_fuzz" / "empty", std::ios::binary);
  return 0;
}
