// Writes seed inputs for the fuzz targets into <dir>/<target>/: the states the module
// saves for both editions (fresh, and after edits and a program change), their program
// bank payloads, and a few typed parameter texts.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_instance.hpp"

using namespace fuzzhost;

namespace {

void Write(const std::filesystem::path& dir, const std::string& name, uint8_t lead, const std::vector<uint8_t>& body) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.put(static_cast<char>(lead));
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

// The custom section's payload: the bytes after the 8-byte length that follows the records.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& state) {
  if (state.size() < 14) return {};
  uint32_t count = 0;
  std::memcpy(&count, state.data() + 10, 4);
  const size_t start = 14 + 12 * static_cast<size_t>(count) + 4 + 8;
  if (start > state.size()) return {};
  return {state.begin() + static_cast<long>(start), state.end()};
}

std::vector<uint8_t> Utf16(const std::string& text) {
  std::vector<uint8_t> out;
  for (unsigned char c : text) {
    out.push_back(c);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (int edition = 0; edition < 2; ++edition) {
    Instance inst(edition);
    if (!inst.Ok()) return 1;
    const std::vector<uint8_t> fresh = inst.State();
    vt(inst.controller)->setParamNormalized(inst.controller, 4, 0.75);
    vt(inst.controller)->setParamNormalized(inst.controller, 1, 1.0);
    vt(inst.controller)->setParamNormalized(inst.controller, 8, 1.0);
    const std::vector<uint8_t> edited = inst.State();
    const std::string tag = edition == 0 ? "current" : "archive";
    for (int entry = 0; entry < 3; ++entry) {
      const auto lead = static_cast<uint8_t>(edition | (entry << 1));
      Write(root / "component_state_fuzz", tag + "-fresh-" + std::to_string(entry), lead, fresh);
      Write(root / "component_state_fuzz", tag + "-edited-" + std::to_string(entry), lead, edited);
    }
    Write(root / "program_bank_fuzz", tag + "-fresh", static_cast<uint8_t>(edition), Payload(fresh));
    Write(root / "program_bank_fuzz", tag + "-edited", static_cast<uint8_t>(edition), Payload(edited));
  }
  const char* texts[][2] = {{"\x00\x02", "75"},           {"\x00\x03", "2"},    {"\x00\x04", "60.5"},
                            {"\x00\x01", "Chebyshev II"}, {"\x00\x06", "-3e2"}, {"\x00\x05", "0.1"},
                            {"\x00\x08", "60 Hz"},        {"\x00\x00", "1"}};
  int n = 0;
  for (const auto& t : texts) {
    std::vector<uint8_t> body = {static_cast<uint8_t>(t[0][1])};
    const auto u = Utf16(t[1]);
    body.insert(body.end(), u.begin(), u.end());
    Write(root / "param_text_fuzz", "text-" + std::to_string(n++), 0, body);
  }
  std::filesystem::create_directories(root / "process_fuzz");
  Write(root / "process_fuzz", "empty", 0, {});
  return 0;
}
