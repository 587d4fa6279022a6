#include "tests/support/x11_client.hpp"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

template <class T>
struct reply {
  T* p;
  explicit reply(T* v) : p(v) {}
  ~reply() { std::free(p); }
  reply(const reply&) = delete;
  reply& operator=(const reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

xcb_screen_t* screenAt(xcb_connection_t* c, int n) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == n) return it.data;
  }
  return nullptr;
}

const xcb_visualtype_t* visualByID(xcb_connection_t* c, uint32_t id) {
  for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem > 0; xcb_screen_next(&s)) {
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == id) return v.data;
      }
    }
  }
  return nullptr;
}

}  // namespace

XClient::XClient(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  conn_ = c;
}

XClient::~XClient() {
  if (conn_ != nullptr) xcb_disconnect(conn_);
}

std::optional<XClient::ScreenInfo> XClient::Screen(int screen) const {
  xcb_screen_t* s = screenAt(conn_, screen);
  if (s == nullptr) return std::nullopt;
  return ScreenInfo{s->root, s->width_in_pixels, s->height_in_pixels, s->root_depth, s->root_visual};
}

uint32_t XClient::FindVisual(int screen, uint8_t depth, uint8_t visualClass) const {
  xcb_screen_t* s = screenAt(conn_, screen);
  if (s == nullptr) return 0;
  for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem > 0; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->_class == visualClass) return v.data->visual_id;
    }
  }
  return 0;
}

uint32_t XClient::CreateParent(int screen, int x, int y, int width, int height, uint8_t depth, uint32_t visual) {
  xcb_screen_t* s = screenAt(conn_, screen);
  if (s == nullptr) return 0;
  const uint32_t id = xcb_generate_id(conn_);
  xcb_void_cookie_t ck;
  if (depth == 0) {
    const uint32_t values[] = {s->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    ck = xcb_create_window_checked(conn_, XCB_COPY_FROM_PARENT, id, s->root, static_cast<int16_t>(x),
                                   static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                   0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                   XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  } else {
    const uint32_t cmap = xcb_generate_id(conn_);
    xcb_create_colormap(conn_, XCB_COLORMAP_ALLOC_NONE, cmap, s->root, visual);
    const uint32_t values[] = {0, 0, XCB_EVENT_MASK_STRUCTURE_NOTIFY, cmap};
    ck = xcb_create_window_checked(
        conn_, depth, id, s->root, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(width),
        static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
  }
  if (xcb_generic_error_t* e = xcb_request_check(conn_, ck); e != nullptr) {
    std::free(e);
    return 0;
  }
  xcb_map_window(conn_, id);
  Sync();
  return id;
}

uint32_t XClient::CreateInputOnly(int screen, int width, int height) {
  xcb_screen_t* s = screenAt(conn_, screen);
  if (s == nullptr) return 0;
  const uint32_t id = xcb_generate_id(conn_);
  xcb_create_window(conn_, 0, id, s->root, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(conn_, id);
  Sync();
  return id;
}

uint32_t XClient::CreateCover(int screen, int x, int y, int width, int height) {
  xcb_screen_t* s = screenAt(conn_, screen);
  if (s == nullptr) return 0;
  const uint32_t id = xcb_generate_id(conn_);
  const uint32_t values[] = {s->white_pixel, 1};
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id, s->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(conn_, id);
  Sync();
  return id;
}

void XClient::Destroy(uint32_t window) {
  xcb_destroy_window(conn_, window);
  Sync();
}

void XClient::SetMapped(uint32_t window, bool mapped) {
  if (mapped) {
    xcb_map_window(conn_, window);
  } else {
    xcb_unmap_window(conn_, window);
  }
  Sync();
}

std::vector<uint32_t> XClient::Children(uint32_t window) {
  reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
  if (!r) return {};
  const xcb_window_t* kids = xcb_query_tree_children(r.p);
  return std::vector<uint32_t>(kids, kids + xcb_query_tree_children_length(r.p));
}

bool XClient::Exists(uint32_t window) {
  reply<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr));
  return static_cast<bool>(r);
}

std::optional<XClient::Geometry> XClient::RootGeometry(uint32_t window) {
  reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
  if (!g) return std::nullopt;
  reply<xcb_translate_coordinates_reply_t> t(
      xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, window, g->root, 0, 0), nullptr));
  if (!t) return std::nullopt;
  return Geometry{t->dst_x, t->dst_y, g->width, g->height};
}

std::optional<XClient::Pixels> XClient::Read(uint32_t window, int x, int y, int width, int height) {
  reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      conn_,
      xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
      nullptr));
  if (!r) return std::nullopt;
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  int bpp = 0;
  int pad = 32;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
    if (f.data->depth == r->depth) {
      bpp = f.data->bits_per_pixel;
      pad = f.data->scanline_pad;
    }
  }
  if (bpp == 0 || bpp % 8 != 0) return std::nullopt;
  Pixels px;
  px.width = width;
  px.height = height;
  px.depth = r->depth;
  reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr));
  if (a) {
    if (const xcb_visualtype_t* v = visualByID(conn_, a->visual); v != nullptr) {
      px.red = v->red_mask;
      px.green = v->green_mask;
      px.blue = v->blue_mask;
    }
  }
  const int bytes = bpp / 8;
  const size_t stride = static_cast<size_t>((width * bpp + pad - 1) / pad * pad / 8);
  const uint8_t* data = xcb_get_image_data(r.p);
  const size_t length = static_cast<size_t>(xcb_get_image_data_length(r.p));
  if (length < stride * static_cast<size_t>(height)) return std::nullopt;
  const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  px.values.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    const uint8_t* p = data + stride * static_cast<size_t>(row);
    for (int col = 0; col < width; ++col, p += bytes) {
      uint32_t v = 0;
      for (int i = 0; i < bytes; ++i) {
        const int shift = msb ? 8 * (bytes - 1 - i) : 8 * i;
        v |= uint32_t{p[i]} << shift;
      }
      px.values.push_back(v);
    }
  }
  return px;
}

void XClient::MoveTo(int screen, int x, int y) {
  xcb_screen_t* s = screenAt(conn_, screen);
  if (s == nullptr) return;
  xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, s->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 0);
  Sync();
}

void XClient::Button(int button, bool press) {
  xcb_test_fake_input(conn_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

void XClient::Key(uint8_t keycode, bool press) {
  xcb_test_fake_input(conn_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

uint8_t XClient::KeycodeOf(uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  const uint8_t first = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
  reply<xcb_get_keyboard_mapping_reply_t> r(
      xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, first, count), nullptr));
  if (!r) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.p);
  const int per = r->keysyms_per_keycode;
  for (int k = 0; k < count; ++k) {
    for (int col = 0; col < per && col < 2; ++col) {
      if (syms[k * per + col] == keysym) return static_cast<uint8_t>(first + k);
    }
  }
  return 0;
}

int XClient::GrabKeyboard(uint32_t window) {
  reply<xcb_grab_keyboard_reply_t> r(xcb_grab_keyboard_reply(
      conn_, xcb_grab_keyboard(conn_, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
  return r ? r->status : -1;
}

int XClient::GrabPointer(uint32_t window) {
  reply<xcb_grab_pointer_reply_t> r(
      xcb_grab_pointer_reply(conn_,
                             xcb_grab_pointer(conn_, 0, window, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                             nullptr));
  return r ? r->status : -1;
}

void XClient::UngrabAll() {
  xcb_ungrab_pointer(conn_, XCB_CURRENT_TIME);
  xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
  Sync();
}

uint32_t XClient::Atom(const std::string& name) {
  reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  return r ? r->atom : 0;
}

void XClient::SendClientMessage(uint32_t window, uint32_t type, const uint32_t (&data)[5]) {
  xcb_client_message_event_t msg;
  std::memset(&msg, 0, sizeof msg);
  msg.response_type = XCB_CLIENT_MESSAGE;
  msg.format = 32;
  msg.window = window;
  msg.type = type;
  std::memcpy(msg.data.data32, data, sizeof data);
  xcb_send_event(conn_, 0, window, 0, reinterpret_cast<const char*>(&msg));
  Sync();
}

void XClient::SetFocus(uint32_t window) {
  xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  Sync();
}

uint32_t XClient::FocusWindow() {
  reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  return r ? r->focus : 0;
}

void XClient::RemapKey(uint8_t keycode, const std::vector<uint32_t>& keysyms) {
  xcb_change_keyboard_mapping(conn_, 1, keycode, static_cast<uint8_t>(keysyms.size()), keysyms.data());
  Sync();
}

std::vector<std::vector<uint32_t>> XClient::TakeClientMessages(uint32_t type) {
  std::vector<std::vector<uint32_t>> out;
  Sync();
  while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
    if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
      if (m->type == type) out.emplace_back(m->data.data32, m->data.data32 + 5);
    }
    std::free(ev);
  }
  return out;
}

void XClient::Sync() {
  reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

}  // namespace testsupport
