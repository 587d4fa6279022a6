// Shared pieces of the window tests: a recording handler, patterned frames and the
// comparison of server pixels with RGBA frames.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/x11_client.hpp"
#include "tests/support/xvfb.hpp"
#include "vexkit/ui/native/native.hpp"

namespace nativetest {

namespace native = vexkit::native;
using testsupport::XClient;

// Collects the events a window delivers.
struct recorder {
  std::vector<native::Event> events;
  native::Handler handler() {
    return [this](native::Window&, const native::Event& e) {
      events.push_back(e);
      return true;
    };
  }
  std::vector<native::Event> take() { return std::exchange(events, {}); }
  std::vector<native::Event> ofKind(native::EventKind kind) const {
    std::vector<native::Event> out;
    for (const auto& e : events) {
      if (e.Kind == kind) out.push_back(e);
    }
    return out;
  }
};

// An RGBA frame whose pixels depend on position and a seed, so rows of two frames differ.
inline std::vector<uint8_t> patternFrame(int width, int height, int seed) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      p[0] = static_cast<uint8_t>(x * 7 + seed * 31);
      p[1] = static_cast<uint8_t>(y * 5 + seed * 17);
      p[2] = static_cast<uint8_t>((x + y) * 3 + seed * 101);
      p[3] = 255;
    }
  }
  return px;
}

inline native::Image imageOf(const std::vector<uint8_t>& px, int width, int height) {
  return native::Image{.Pix = px, .Stride = width * 4, .Rect = native::Rect{{0, 0}, {width, height}}};
}

// The value a channel of 8 bits takes in a colour field of `mask`, rounded to its width.
inline uint32_t fieldValue(uint32_t mask, uint8_t v) {
  const uint32_t max = mask >> std::countr_zero(mask);
  return (max * v + 127) / 255;
}
inline uint32_t fieldOf(uint32_t mask, uint32_t pixel) { return (pixel & mask) >> std::countr_zero(mask); }

// Counts the pixels of rows [y0, y1) whose colour fields differ from the frame's pixels.
inline int mismatches(const XClient::Pixels& got, const std::vector<uint8_t>& frame, int frameWidth, int y0, int y1) {
  int wrong = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < got.width; ++x) {
      const uint8_t* p =
          &frame[(static_cast<size_t>(y) * static_cast<size_t>(frameWidth) + static_cast<size_t>(x)) * 4];
      const uint32_t v = got.At(x, y);
      if (fieldOf(got.red, v) != fieldValue(got.red, p[0]) || fieldOf(got.green, v) != fieldValue(got.green, p[1]) ||
          fieldOf(got.blue, v) != fieldValue(got.blue, p[2])) {
        ++wrong;
      }
    }
  }
  return wrong;
}

// A parent window of the test client, 40 pixels wider and higher than the child opened in
// it so that the child can grow.
struct embedded {
  uint32_t parent = 0;
  std::shared_ptr<native::Window> window;
  recorder events;
};

inline std::unique_ptr<embedded> openEmbedded(XClient& host, int screen, int x, int y, int width, int height,
                                              native::InputMask input, uint8_t depth = 0, uint32_t visual = 0) {
  auto e = std::make_unique<embedded>();
  e->parent = host.CreateParent(screen, x, y, width + 40, height + 40, depth, visual);
  if (e->parent == 0) return nullptr;
  native::Options options;
  options.Size = {width, height};
  options.Title = "Window Test";
  options.Input = input;
  options.Handler = e->events.handler();
  auto opened = native::Open(native::kPlatformX11, e->parent, std::move(options));
  if (!opened) {
    ADD_FAILURE() << opened.error().Message();
    return nullptr;
  }
  e->window = std::move(*opened);
  host.Sync();
  return e;
}

inline native::PopupOptions popupOptions(native::Size size, bool atPointer, native::Point at = {}) {
  native::PopupOptions o;
  o.Size = size;
  o.AtPointer = atPointer;
  o.At = at;
  return o;
}

// Our requests are unchecked and travel on a connection of their own: one round trip on
// it makes sure the server has carried them out before the host looks.
inline void settle(native::Window& w) { (void)w.Alive(); }

// Pumps until the server has delivered everything generated so far.
inline int pumpAll(native::Window& w, XClient& host) {
  host.Sync();
  return w.Pump(1000);
}

}  // namespace nativetest
