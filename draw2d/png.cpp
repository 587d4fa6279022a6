// libpng's simplified interface: it handles every colour type and bit depth on reading.
#include "draw2d/png.hpp"

#include <png.h>

#include <cstdio>
#include <memory>

#include "base/format.hpp"

namespace draw2d {

base::Result<RGBAPicture> DecodePNG(std::span<const std::uint8_t> data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
    return base::Fail(base::Errorf("decode PNG: %s", image.message));
  }
  image.format = PNG_FORMAT_RGBA;
  RGBAPicture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    return base::Fail(base::Errorf("decode PNG: %s", message));
  }
  return picture;
}

base::Result<std::vector<std::uint8_t>> EncodePNG(std::span<const std::uint8_t> rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) {
    return base::Fail(base::Errorf("encode PNG: %d x %d pixels need %d bytes, have %d", width, height,
                                   width * height * 4, static_cast<int>(rgba.size())));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) == 0) {
    return base::Fail(base::Errorf("encode PNG: %s", image.message));
  }
  std::vector<std::uint8_t> out(size);
  if (png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr) == 0) {
    return base::Fail(base::Errorf("encode PNG: %s", image.message));
  }
  out.resize(size);
  return out;
}

base::Status WritePNGFile(const std::string& path, std::span<const std::uint8_t> rgba, int width, int height) {
  auto encoded = EncodePNG(rgba, width, height);
  if (!encoded) return base::Fail(encoded.error());
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return base::Fail(base::Errorf("write %q: cannot open for writing", path));
  if (std::fwrite(encoded->data(), 1, encoded->size(), f.get()) != encoded->size()) {
    return base::Fail(base::Errorf("write %q: short write", path));
  }
  if (std::fclose(f.release()) != 0) return base::Fail(base::Errorf("write %q: close failed", path));
  return {};
}

}  // namespace draw2d
