// dialstrip: writes the dial artwork.
//   dialstrip --png DIR   writes DIR/dial_strip.png and DIR/archive_dial_strip.png
//   dialstrip --cpp FILE  writes the C++ source that embeds both strips in the effect
#include <cstdio>
#include <string>
#include <string_view>

#include "draw2d/png.hpp"
#include "tools/dialstrip/dialart.hpp"

namespace {

// Returns the exit status as well as printing, so main can report an error and stop in one return
// statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "dialstrip: %s\n", message.c_str());
  return 1;
}

// Holds either the PNG bytes or an error, so a caller has to test it before dereferencing.
base::Result<std::vector<std::uint8_t>> encoded(dialstrip::style s) {
  return draw2d::EncodePNG(dialstrip::drawStrip(s), dialstrip::kStripWidth, dialstrip::kFrame);
}

void writeArray(std::FILE* f, const char* name, const std::vector<std::uint8_t>& bytes) {
  std::fprintf(f, "constexpr std::uint8_t %sBytes[%zu] = {\n", name, bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Rows hold 24 values, and the last byte also ends its row: 30 bytes give rows of 24 and 6,
    // while 48 give two full rows with no blank line after them.
    std::fprintf(f, "%s%u,%s", i % 24 == 0 ? "    " : "", bytes[i], i % 24 == 23 || i + 1 == bytes.size() ? "\n" : "");
  }
  std::fprintf(f, "};\n");
}

// Refers to the array writeArray emits for the same name, so that must be written first. The
// extern matters because a const object at namespace scope otherwise has internal linkage.
void writeSpan(std::FILE* f, const char* name) {
  std::fprintf(f, "extern const std::span<const std::uint8_t> %s(%sBytes);\n", name, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: dialstrip --png DIR | --cpp FILE");
  const std::string_view mode = argv[1];
  const std::string out = argv[2];
  // Both strips are encoded before the mode is looked at, so an encoding error ends the run before
  // any output file is opened.
  auto current = encoded(dialstrip::style::current);
  auto archive = encoded(dialstrip::style::archive);
  if (!current) return fail(current.error().Message());
  if (!archive) return fail(archive.error().Message());
  if (mode == "--png") {
    for (auto [name, style] : {std::pair{"/dial_strip.png", dialstrip::style::current},
                               std::pair{"/archive_dial_strip.png", dialstrip::style::archive}}) {
      if (auto st =
              draw2d::WritePNGFile(out + name, dialstrip::drawStrip(style), dialstrip::kStripWidth, dialstrip::kFrame);
          !st) {
        return fail(st.error().Message());
      }
    }
    return 0;
  }
  // Checked ahead of fopen, since mode "w" would truncate an existing file.
  if (mode != "--cpp") return fail("usage: dialstrip --png DIR | --cpp FILE");
  std::FILE* f = std::fopen(out.c_str(), "w");
  if (f == nullptr) return fail("cannot write " + out);
  std::fprintf(f,
               "// The dial artwork as PNG strips (65 frames of 36 x 36), written by tools/dialstrip.\n"
               "// Regenerate with: dialstrip --cpp plugins/filter/quelbrand/editor_paint_dialstrips.cpp\n"
               "#include <cstdint>\n#include <span>\n\nnamespace quelbrand {\nnamespace {\n\n");
  writeArray(f, "dialPNG", *current);
  std::fprintf(f, "\n");
  writeArray(f, "archiveDialPNG", *archive);
  // Closing the unnamed namespace here keeps the arrays local to the generated source while the
  // spans stay linkable from outside.
  std::fprintf(f, "\n}  // namespace\n\n");
  writeSpan(f, "dialPNG");
  writeSpan(f, "archiveDialPNG");
  std::fprintf(f, "\n}  // namespace quelbrand\n");
  // Closing flushes buffered output, so a write error that surfaces only now still gives exit
  // status 1.
  return std::fclose(f) == 0 ? 0 : fail("cannot write " + out);
}
