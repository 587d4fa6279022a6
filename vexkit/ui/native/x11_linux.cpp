// The X11 back end of the window layer, over libxcb.
//
// libxcb reads the socket itself whenever a reply is awaited or the event queue is polled,
// so no reader thread is needed: Pump makes one round trip and then polls without
// blocking. Every reply wait returns as soon as the connection breaks (a vanished server
// closes the socket), so a dead server never hangs the host's UI thread.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "vexkit/ui/native/keysym.hpp"
#include "vexkit/ui/native/native.hpp"
#include "vexkit/ui/native/pixfmt/pixfmt.hpp"
#include "vexkit/ui/native/x11_open.hpp"

namespace vexkit::native {

namespace {

constexpr uint32_t kAtomWMName = 39;
constexpr uint32_t kAtomString = 31;

// The input and passive masks differ by 0x73: the key, enter, leave and free pointer motion bits.
// The passive mask keeps buttons, motion with a button held, exposure, structure and focus
// changes.
constexpr uint32_t kEventMaskPopup = 0x804f;
constexpr uint32_t kEventMaskInput = 0x22a07f;
constexpr uint32_t kEventMaskPassive = 0x22a00c;

// Message codes found in data32[1] of an _XEMBED client message; handle reads them and Focus sends
// one.
constexpr uint32_t kXEmbedEmbeddedNotify = 0;
constexpr uint32_t kXEmbedWindowDeactivate = 2;
constexpr uint32_t kXEmbedRequestFocus = 3;
constexpr uint32_t kXEmbedFocusIn = 4;
constexpr uint32_t kXEmbedFocusOut = 5;

// A popup's mask is fixed, so its input setting has no effect on what the server reports.
uint32_t eventMask(bool popup, InputMask input) {
  if (popup) return kEventMaskPopup;
  return input != 0 ? kEventMaskInput : kEventMaskPassive;
}

// Owns one xcb reply or error.
template <class T>
struct owned {
  // libxcb hands out replies, errors and events as malloc'ed memory, which is why the destructor
  // uses free. A null pointer is fine and means that no reply or error came.
  T* p = nullptr;
  owned() = default;
  explicit owned(T* v) : p(v) {}
  owned(const owned&) = delete;
  owned& operator=(const owned&) = delete;
  ~owned() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// With no error object to quote, the failure is reported as a lost connection.
base::Error requestError(std::string_view request, const owned<xcb_generic_error_t>& err) {
  if (err) return base::Errorf("native: X11 %s failed (error %d)", request, int{err->error_code});
  return base::Errorf("native: X11 %s failed: connection lost", request);
}

}  // namespace

// One connection, shared by a window and its popups.
struct x11Display {
  xcb_connection_t* conn = nullptr;
  // setup and screen point into memory owned by the connection, so disconnect clears them together
  // with conn.
  const xcb_setup_t* setup = nullptr;
  xcb_screen_t* screen = nullptr;
  pixfmt::Visual visual;
  uint32_t visualID = 0;
  uint8_t depth = 0;
  uint32_t colormap = 0;
  // Holds bytes, not rows: the pixel data that fits in one PutImage request. upload divides it by
  // the stride to get a row count.
  size_t maxRows = 0;
  x11Keymap keymap;
  struct {
    uint32_t embed = 0;
    uint32_t embedInfo = 0;
    uint32_t wmName = kAtomWMName;
  } atoms;
  // Looks up the target of an event by X window id. The pointers do not own anything, so an entry
  // must be erased before its x11Window is freed; Window::Close does this.
  std::unordered_map<uint32_t, x11Window*> windows;

  x11Display() = default;
  x11Display(const x11Display&) = delete;
  x11Display& operator=(const x11Display&) = delete;
  ~x11Display() { disconnect(); }

  // May be called repeatedly: Close calls it for the main window and the destructor calls it
  // again.
  void disconnect() {
    if (conn != nullptr) xcb_disconnect(conn);
    conn = nullptr;
    setup = nullptr;
    screen = nullptr;
  }
  // Also true after disconnect, so popups that still share this object see a closed connection
  // instead of using a null pointer.
  bool broken() const { return conn == nullptr || xcb_connection_has_error(conn) != 0; }
  void flush() {
    if (!broken()) xcb_flush(conn);
  }
  // One GetInputFocus round trip: everything the server generated before it has arrived.
  void roundTrip() {
    if (broken()) return;
    owned<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  }

  base::Status loadKeymap();
};

// (Re)loads the keyboard map. A failing keyboard-mapping request keeps the previous map; a
// failing modifier-mapping request leaves the new keysyms with the old modifier settings.
base::Status x11Display::loadKeymap() {
  if (broken()) return base::Fail(base::Error::New("native: X11 connection lost"));
  const uint8_t first = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  // Both requests go out before either reply is awaited, which costs one round trip instead of
  // two.
  const auto kc = xcb_get_keyboard_mapping(conn, first, count);
  const auto mc = xcb_get_modifier_mapping(conn);
  xcb_generic_error_t* e = nullptr;
  owned<xcb_get_keyboard_mapping_reply_t> kr(xcb_get_keyboard_mapping_reply(conn, kc, &e));
  owned<xcb_generic_error_t> kerr(e);
  if (!kr) {
    // The second reply will not be read, so libxcb is told to drop it; otherwise it would stay
    // queued in the connection.
    xcb_discard_reply(conn, mc.sequence);
    return base::Fail(requestError("GetKeyboardMapping", kerr));
  }
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(kr.p);
  const int n = xcb_get_keyboard_mapping_keysyms_length(kr.p);
  keymap.minKeycode = first;
  keymap.perCode = kr->keysyms_per_keycode;
  keymap.syms.assign(syms, syms + std::max(n, 0));

  e = nullptr;
  owned<xcb_get_modifier_mapping_reply_t> mr(xcb_get_modifier_mapping_reply(conn, mc, &e));
  owned<xcb_generic_error_t> merr(e);
  if (!mr) return base::Fail(requestError("GetModifierMapping", merr));
  const uint8_t* codes = xcb_get_modifier_mapping_keycodes(mr.p);
  const int ncodes = xcb_get_modifier_mapping_keycodes_length(mr.p);
  keymap.applyModifiers(std::span<const uint8_t>(codes, static_cast<size_t>(std::max(ncodes, 0))),
                        mr->keycodes_per_modifier);
  return {};
}

// One X window: the embedded child or a popup.
struct x11Window {
  // Shared so that a popup still referenced after its owner has closed finds a valid x11Display,
  // with conn null, rather than freed memory.
  std::shared_ptr<x11Display> d;
  Window* w = nullptr;
  uint32_t id = 0;
  uint32_t gc = 0;
  int width = 0;
  int height = 0;
  InputMask input = 0;
  // Set when the X window is gone on the server or the connection broke. This is separate from
  // Window::closed_: a dead window stays open for its owner until Close is called.
  bool dead = false;
  bool popup = false;
  // Strong references that keep open popups alive until they close, even if the caller drops its
  // own.
  std::vector<std::shared_ptr<Window>> popups;
  // The last converted picture in the server's pixel format, with padded rows. It is kept so that
  // an Expose can be answered without asking the owner to draw again.
  std::vector<uint8_t> frame;
  // True while frame holds a complete picture for the current size. Partial presents and Expose
  // uploads depend on it.
  bool frameOK = false;
  // The embedder's window id, taken from the embedded-notify message; 0 until that arrives. Focus
  // chooses its method by it.
  uint32_t embedder = 0;

  // The connection broke: the server and with it the window are gone.
  bool checkBroken() {
    if (d->broken()) dead = true;
    return dead;
  }

  void setTitle(const std::string& title) {
    if (title.empty()) return;
    xcb_change_property(d->conn, XCB_PROP_MODE_REPLACE, id, d->atoms.wmName, kAtomString, 8,
                        static_cast<uint32_t>(title.size()), title.data());
  }

  // The checked request waits for the server, so a failure is known here. gc goes back to 0 on
  // failure, which makes upload do nothing and keeps Close from freeing an id that was never
  // created.
  base::Status makeGC() {
    gc = xcb_generate_id(d->conn);
    if (gc == static_cast<uint32_t>(-1)) {
      gc = 0;
      return base::Fail(base::Error::New("native: X11 could not allocate a resource id"));
    }
    const uint32_t off = 0;
    owned<xcb_generic_error_t> err(
        xcb_request_check(d->conn, xcb_create_gc_checked(d->conn, gc, id, XCB_GC_GRAPHICS_EXPOSURES, &off)));
    if (err || d->broken()) {
      gc = 0;
      return base::Fail(requestError("CreateGC", err));
    }
    return {};
  }

  // Sends rows [y0, y1) of frame in full width, split to respect the request limit. Example: with
  // 262116 bytes per request and a stride of 3200, 81 rows fit, so 600 rows take eight requests,
  // the last with 33 rows.
  void upload(int y0, int y1) {
    if (d->broken() || gc == 0) return;
    const size_t stride = static_cast<size_t>(d->visual.Stride(width));
    if (stride == 0) return;
    // At least one row per request, since a step of 0 would keep the loop from advancing.
    const int perRequest = std::max<int>(1, static_cast<int>(d->maxRows / stride));
    for (int y = y0; y < y1; y += perRequest) {
      const int rows = std::min(perRequest, y1 - y);
      xcb_put_image(d->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, d->depth,
                    static_cast<uint32_t>(stride * static_cast<size_t>(rows)),
                    frame.data() + stride * static_cast<size_t>(y));
    }
    d->flush();
  }

  // Converts and uploads either the whole window or just the rows touched by r. Only the vertical
  // extent of r matters, because rows are handled in full width.
  base::Status present(const Image& image, Rect r) {
    if (dead || checkBroken()) return base::Fail(ErrParentGone);
    const size_t stride = static_cast<size_t>(d->visual.Stride(width));
    const size_t need = stride * static_cast<size_t>(height);
    if (frame.size() != need) {
      frame.assign(need, 0);
      frameOK = false;
    }
    int y0 = 0;
    int y1 = height;
    // A partial update needs an unscaled image and a complete earlier frame; otherwise the rows
    // outside r would show stale or zeroed pixels.
    if (image.Width() == width && image.Height() == height && frameOK && !(r == image.Rect)) {
      // r is in the image's coordinates, so an image starting at Y 10 with r from 30 to 50 updates
      // rows 20 to 40. Clamping y1 to at least y0 turns a rectangle outside the image into an
      // empty range.
      y0 = std::clamp(r.Min.Y - image.Rect.Min.Y, 0, height);
      y1 = std::clamp(r.Max.Y - image.Rect.Min.Y, y0, height);
    }
    // Convert checks its arguments before writing, so after a failure the earlier frame and
    // frameOK still hold.
    if (auto st = d->visual.Convert(frame, image, width, height, y0, y1); !st) return st;
    frameOK = true;
    upload(y0, y1);
    return {};
  }

  base::Status resize(Size size) {
    if (dead || checkBroken()) return base::Fail(ErrParentGone);
    if (size.Width == width && size.Height == height) return {};
    width = size.Width;
    height = size.Height;
    // The stored rows were laid out for the old size. Clearing this keeps an Expose from uploading
    // them and makes the next present convert everything, even if the new size needs the same
    // number of bytes.
    frameOK = false;
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(d->conn, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    d->flush();
    return {};
  }

  void deliver(const Event& e) {
    if (w == nullptr) return;
    // A handler may close this window or drop the last reference to it.
    auto keep = w->shared_from_this();
    w->deliver(e);
  }

  // The X state field describes the moment just before the event, so a button press does not yet
  // include the button being pressed.
  void pointerFields(Event& e, int16_t x, int16_t y, uint16_t state) {
    e.X = x;
    e.Y = y;
    e.Buttons = buttonsOf(state);
    e.Mods = modifiersOf(state);
  }

  // Translates one X event and delivers it; a return inside the switch drops the event. Delivery
  // must stay the last step, because the handler may close a popup and release its last reference,
  // which frees this object.
  void handle(const xcb_generic_event_t* ev) {
    Event e;
    // The top bit marks events sent by another client through SendEvent. It is masked off because
    // XEMBED messages arrive that way.
    switch (ev->response_type & 0x7f) {
      case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
        e.Kind = KindMotion;
        pointerFields(e, m->event_x, m->event_y, m->state);
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<const xcb_button_press_event_t*>(ev);
        const bool press = (ev->response_type & 0x7f) == XCB_BUTTON_PRESS;
        pointerFields(e, b->event_x, b->event_y, b->state);
        e.Clicks = 1;
        // X reports wheel notches as presses of buttons 4 to 7, each followed by a release.
        // Dropping the release leaves one wheel event per notch.
        if (b->detail >= 4 && b->detail <= 7) {
          if (!press) return;
          e.Kind = KindWheel;
          if (b->detail == 4) e.WheelY = 1;
          if (b->detail == 5) e.WheelY = -1;
          if (b->detail == 6) e.WheelX = -1;
          if (b->detail == 7) e.WheelX = 1;
        } else {
          e.Kind = press ? KindButtonDown : KindButtonUp;
          e.Button = buttonOf(b->detail);
        }
        break;
      }
      case XCB_ENTER_NOTIFY:
      case XCB_LEAVE_NOTIFY: {
        auto* c = reinterpret_cast<const xcb_enter_notify_event_t*>(ev);
        e.Kind = (ev->response_type & 0x7f) == XCB_ENTER_NOTIFY ? KindEnter : KindLeave;
        pointerFields(e, c->event_x, c->event_y, c->state);
        break;
      }
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        auto* k = reinterpret_cast<const xcb_key_press_event_t*>(ev);
        const uint32_t sym = d->keymap.lookup(k->detail, k->state);
        e.Kind = (ev->response_type & 0x7f) == XCB_KEY_PRESS ? KindKeyDown : KindKeyUp;
        e.Key = keysymKey(sym);
        e.Mods = modifiersOf(k->state);
        e.Symbol = keysymRune(sym);
        // With Control held no text is produced, while Symbol still names the character so that
        // shortcuts can be matched.
        e.Rune = (k->state & kStateControl) != 0 ? 0 : e.Symbol;
        e.Scancode = k->detail;
        break;
      }
      case XCB_EXPOSE: {
        auto* x = reinterpret_cast<const xcb_expose_event_t*>(ev);
        // The server sends exposed areas as a series, with count telling how many follow. Acting
        // on the last one repaints once per series.
        if (x->count != 0) return;
        // The stored frame goes out at once, so the window is filled before the owner reacts to
        // the paint event.
        if (frameOK) upload(0, height);
        e.Kind = KindPaint;
        break;
      }
      case XCB_FOCUS_IN: {
        auto* f = reinterpret_cast<const xcb_focus_in_event_t*>(ev);
        // Focus changes caused by a grab carry another mode, so the keyboard grab of a popup is
        // not mistaken for a real change. The inferior and pointer details do not mean that this
        // window itself gained the focus.
        if (input == 0 || f->mode != XCB_NOTIFY_MODE_NORMAL || f->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
            f->detail == XCB_NOTIFY_DETAIL_POINTER) {
          return;
        }
        e.Kind = KindFocusIn;
        break;
      }
      case XCB_FOCUS_OUT: {
        auto* f = reinterpret_cast<const xcb_focus_out_event_t*>(ev);
        // Unlike FocusIn, focus loss is reported with input 0 as well, and then even for the
        // pointer detail.
        if (f->mode != XCB_NOTIFY_MODE_NORMAL || f->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
            (input != 0 && f->detail == XCB_NOTIFY_DETAIL_POINTER)) {
          return;
        }
        e.Kind = KindFocusOut;
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        auto* u = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
        // Accepts only the main window's own unmapping, reported to itself. A hidden window counts
        // as having lost the focus.
        if (u->event != u->window || u->window != id || popup) return;
        e.Kind = KindFocusOut;
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        auto* x = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
        if (x->window != id) return;
        // Marked dead and unregistered before delivery, so a handler that calls Close from here
        // does not destroy the X window a second time. dispatch does not touch its map iterator
        // after handle returns, so erasing the entry is allowed.
        dead = true;
        d->windows.erase(id);
        e.Kind = KindDestroyed;
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* c = reinterpret_cast<const xcb_client_message_event_t*>(ev);
        // The atom is 0 if it could not be interned; the extra test keeps a message of type 0 from
        // matching then.
        if (c->type != d->atoms.embed || d->atoms.embed == 0 || c->format != 32) return;
        switch (c->data.data32[1]) {
          // Only recorded, with no event delivered: from now on Focus asks this window instead of
          // setting the focus directly.
          case kXEmbedEmbeddedNotify:
            embedder = c->data.data32[3];
            return;
          case kXEmbedWindowDeactivate:
          case kXEmbedFocusOut:
            e.Kind = KindFocusOut;
            break;
          case kXEmbedFocusIn:
            // Same rule as for FocusIn: a window without input does not report gaining the focus.
            if (input == 0) return;
            e.Kind = KindFocusIn;
            break;
          default:
            return;
        }
        break;
      }
      default:
        return;
    }
    deliver(e);
  }
};

namespace {

// The X window an event is about, or 0 for events that name none we track.
uint32_t eventWindow(const xcb_generic_event_t* ev) {
  switch (ev->response_type & 0x7f) {
    case XCB_MOTION_NOTIFY:
      return reinterpret_cast<const xcb_motion_notify_event_t*>(ev)->event;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
      return reinterpret_cast<const xcb_button_press_event_t*>(ev)->event;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
      return reinterpret_cast<const xcb_enter_notify_event_t*>(ev)->event;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      return reinterpret_cast<const xcb_key_press_event_t*>(ev)->event;
    case XCB_EXPOSE:
      return reinterpret_cast<const xcb_expose_event_t*>(ev)->window;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      return reinterpret_cast<const xcb_focus_in_event_t*>(ev)->event;
    // For unmap and destroy this is the window the event was reported to, which can differ from
    // the one affected. handle compares the latter with its own id.
    case XCB_UNMAP_NOTIFY:
      return reinterpret_cast<const xcb_unmap_notify_event_t*>(ev)->event;
    case XCB_DESTROY_NOTIFY:
      return reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->event;
    case XCB_CLIENT_MESSAGE:
      return reinterpret_cast<const xcb_client_message_event_t*>(ev)->window;
    default:
      return 0;
  }
}

void dispatch(x11Display& d, const xcb_generic_event_t* ev) {
  const uint8_t type = ev->response_type & 0x7f;
  if (type == 0) return;  // an X error of an unchecked request: counted, otherwise ignored
  // Keyboard map changes name no window and concern the whole connection, so they are handled
  // before the lookup. A failed reload is ignored here and the previous keysyms stay in use.
  if (type == XCB_MAPPING_NOTIFY) {
    auto* m = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev);
    if (m->request == XCB_MAPPING_MODIFIER || m->request == XCB_MAPPING_KEYBOARD) (void)d.loadKeymap();
    return;
  }
  // Events still queued for a popup that has closed find no entry and are dropped.
  const auto it = d.windows.find(eventWindow(ev));
  if (it == d.windows.end()) return;
  it->second->handle(ev);
}

}  // namespace

// ---- Window ----

Window::~Window() { Close(); }

void Window::deliver(const Event& event) {
  if (closed_ || !handler_) return;
  // Copy: the handler may replace or clear itself by closing the window.
  auto handler = handler_;
  handler(*this, event);
}

uint32_t Window::Id() const { return closed_ || !backend_ ? 0 : backend_->id; }

base::Status Window::Resize(Size size) {
  if (closed_) return base::Fail(ErrClosed);
  if (size.Width <= 0 || size.Height <= 0) return base::Fail(base::Error::New("native: invalid size"));
  return backend_->resize(size);
}

// A closed window gives ErrClosed, while an open one whose X window has gone gives ErrParentGone
// from present.
base::Status Window::PresentRect(const Image& image, Rect changed) {
  if (closed_) return base::Fail(ErrClosed);
  return backend_->present(image, changed);
}

// Makes one round trip so that events generated so far are in the queue, then dispatches until the
// queue is empty or limit is reached. Popups share the connection, so their events are delivered
// from here too. The result also counts events that dispatch drops.
int Window::Pump(int limit) {
  if (closed_ || backend_->popup) return 0;
  // A handler may release the owner's last reference; this one keeps the window, and the display
  // behind d, alive until the loop has ended.
  auto keep = shared_from_this();
  x11Display& d = *backend_->d;
  if (backend_->checkBroken()) return 0;
  d.roundTrip();
  int taken = 0;
  // A handler can close the window in mid-loop, which disconnects and sets conn to null, so both
  // are tested before each poll.
  while (taken < limit && !closed_ && d.conn != nullptr) {
    owned<xcb_generic_event_t> ev(xcb_poll_for_event(d.conn));
    if (!ev) break;
    ++taken;
    dispatch(d, ev.p);
  }
  // Records a connection lost during the loop, so that later calls see the window as dead.
  if (!closed_) backend_->checkBroken();
  return taken;
}

int Window::ConnectionFd() const {
  if (closed_ || backend_->popup || backend_->d->broken()) return -1;
  return xcb_get_file_descriptor(backend_->d->conn);
}

// Waits for the server's answer. The grab reports only button release and motion with a button
// held, with coordinates relative to this window even when the pointer is outside it.
bool Window::Capture() {
  if (closed_ || backend_->dead || backend_->checkBroken()) return false;
  x11Display& d = *backend_->d;
  owned<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(
      d.conn,
      xcb_grab_pointer(d.conn, 0, backend_->id, XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr));
  return r && r->status == XCB_GRAB_STATUS_SUCCESS;
}

void Window::ReleaseCapture() {
  // dead is not tested separately, since checkBroken returns it too.
  if (closed_ || backend_->checkBroken()) return;
  xcb_ungrab_pointer(backend_->d->conn, XCB_CURRENT_TIME);
  backend_->d->flush();
}

void Window::Focus() {
  if (closed_ || backend_->dead || backend_->checkBroken()) return;
  x11Display& d = *backend_->d;
  // Without a known embedder the focus is set directly. Once embedded, XEMBED leaves the focus to
  // the embedder, so the window sends it a request and learns the outcome from a later focus-in
  // message.
  if (backend_->embedder == 0) {
    xcb_set_input_focus(d.conn, XCB_INPUT_FOCUS_PARENT, backend_->id, XCB_CURRENT_TIME);
  } else {
    xcb_client_message_event_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = backend_->embedder;
    msg.type = d.atoms.embed;
    msg.data.data32[0] = XCB_CURRENT_TIME;
    msg.data.data32[1] = kXEmbedRequestFocus;
    xcb_send_event(d.conn, 0, backend_->embedder, 0, reinterpret_cast<const char*>(&msg));
  }
  d.flush();
}

void Window::SetInput(InputMask mask) {
  if (closed_) return;
  // Stored even for a dead window. handle reads this value to filter focus events, so it must
  // change along with the server-side event mask.
  backend_->input = mask;
  if (backend_->dead || backend_->checkBroken()) return;
  const uint32_t value = eventMask(backend_->popup, mask);
  xcb_change_window_attributes(backend_->d->conn, backend_->id, XCB_CW_EVENT_MASK, &value);
  backend_->d->flush();
}

// Asks the server with a round trip: a destroyed window yields an error instead of a reply, and
// that reads as false.
bool Window::Alive() {
  if (closed_ || backend_->dead || backend_->checkBroken()) return false;
  x11Display& d = *backend_->d;
  owned<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(d.conn, xcb_get_window_attributes(d.conn, backend_->id), nullptr));
  return static_cast<bool>(r);
}

// Queries the server rather than remembering the last event, so the answer holds even when motion
// events are off.
PointerState Window::Pointer() {
  if (closed_ || backend_->dead || backend_->checkBroken()) return {};
  x11Display& d = *backend_->d;
  owned<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(d.conn, xcb_query_pointer(d.conn, backend_->id), nullptr));
  if (!r) return {};
  return PointerState{.Mods = modifiersOf(r->mask), .Buttons = buttonsOf(r->mask)};
}

// Closes a popup by itself, or the main window with its popups and the connection. Repeated calls,
// including the one from the destructor, return at once.
void Window::Close() {
  if (closed_) return;
  // Set before anything else, so deliver passes on no more events and a nested Close returns
  // immediately.
  closed_ = true;
  x11Window& b = *backend_;
  x11Display& d = *b.d;
  if (b.popup) {
    // The owner's list may hold the last reference to an open popup; dropping it below must
    // not free this window before the close has finished.
    const auto keep = weak_from_this().lock();
    if (!d.broken()) {
      // Undoes the grabs made by OpenPopup. This path also runs when a grab was refused, where the
      // ungrab has no effect on another client's grab.
      xcb_ungrab_keyboard(d.conn, XCB_CURRENT_TIME);
      xcb_ungrab_pointer(d.conn, XCB_CURRENT_TIME);
      if (b.gc != 0) xcb_free_gc(d.conn, b.gc);
      xcb_destroy_window(d.conn, b.id);
    }
    // Unregistered before the owner's reference is dropped, so the map does not keep a pointer to
    // freed memory.
    d.windows.erase(b.id);
    // The owner may already be gone, or may be closing and have moved its list away; in the latter
    // case the erase finds nothing.
    if (auto owner = owner_.lock(); owner && owner->backend_) {
      auto& list = owner->backend_->popups;
      std::erase_if(list, [this](const std::shared_ptr<Window>& p) { return p.get() == this; });
    }
    // Pushes the requests out and waits until the server has handled them, so the popup and its
    // grabs are gone on return.
    d.roundTrip();
    b.dead = true;
    return;
  }
  // The list is moved out first, because each popup's Close edits the owner's list and would upset
  // a loop running over it. Popups go before the disconnect, since they need the connection to
  // destroy their windows.
  auto open = std::move(b.popups);
  b.popups.clear();
  for (auto& p : open) p->Close();
  // After a DestroyNotify the X window no longer exists, so there is nothing left to destroy.
  if (!b.dead && !d.broken()) {
    xcb_destroy_window(d.conn, b.id);
    d.roundTrip();
  }
  d.windows.erase(b.id);
  b.dead = true;
  // Ending the connection also makes the server free what this client still holds, such as the
  // graphics context, so gc is not freed separately here.
  d.disconnect();
}

// Creates the window, then the graphics context, then maps it and grabs the pointer and keyboard.
// A failure after creation closes the popup again, so the caller gets either a popup holding both
// grabs or an error.
base::Result<std::shared_ptr<Window>> Window::OpenPopup(const PopupOptions& options) {
  if (closed_) return base::Fail(ErrClosed);
  if (options.Size.Width <= 0 || options.Size.Height <= 0) {
    return base::Fail(base::Error::New("native: invalid popup size"));
  }
  x11Window& b = *backend_;
  if (b.dead || b.checkBroken()) return base::Fail(ErrParentGone);
  x11Display& d = *b.d;
  xcb_connection_t* c = d.conn;

  int x = 0;
  int y = 0;
  xcb_generic_error_t* e = nullptr;
  // The popup is a child of the root window, so its position must be in root coordinates: either
  // read from the pointer or translated from the owner's.
  if (options.AtPointer) {
    owned<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, b.id), &e));
    owned<xcb_generic_error_t> err(e);
    if (!r) return base::Fail(requestError("QueryPointer", err));
    x = r->root_x;
    y = r->root_y;
  } else {
    owned<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, b.id, d.screen->root, static_cast<int16_t>(options.At.X),
                                  static_cast<int16_t>(options.At.Y)),
        &e));
    owned<xcb_generic_error_t> err(e);
    if (!r) return base::Fail(requestError("TranslateCoordinates", err));
    x = r->dst_x;
    y = r->dst_y;
  }
  // Keeps the popup on the screen. Example: a 300-pixel-wide popup asked for at x 1800 on a
  // 1920-pixel screen moves to 1620. One wider than the screen starts at 0.
  x = std::clamp(x, 0, std::max(0, int{d.screen->width_in_pixels} - options.Size.Width));
  y = std::clamp(y, 0, std::max(0, int{d.screen->height_in_pixels} - options.Size.Height));

  const uint32_t id = xcb_generate_id(c);
  if (id == static_cast<uint32_t>(-1)) {
    return base::Fail(base::Error::New("native: X11 could not allocate a resource id"));
  }
  // The popup is a child of the root but takes the parent's visual, whose depth may differ
  // from the root's (a 32-bit visual on a 24-bit screen); the server then refuses to copy
  // the root's border, so the popup names a border pixel of its own.
  const uint32_t values[] = {0, 1, 1, kEventMaskPopup, d.colormap};
  owned<xcb_generic_error_t> cerr(xcb_request_check(
      c, xcb_create_window_checked(
             c, d.depth, id, d.screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
             static_cast<uint16_t>(options.Size.Width), static_cast<uint16_t>(options.Size.Height), 0,
             XCB_WINDOW_CLASS_INPUT_OUTPUT, d.visualID,
             XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
             values)));
  if (cerr || d.broken()) return base::Fail(requestError("CreateWindow", cerr));

  // The constructor is private, which rules out make_shared. Shared ownership must exist before
  // events arrive, because delivery calls shared_from_this.
  std::shared_ptr<Window> pw(new Window());
  pw->handler_ = options.Handler;
  // A weak reference, since the owner holds the popup strongly and two strong ones would keep both
  // alive forever.
  pw->owner_ = weak_from_this();
  pw->backend_ = std::make_unique<x11Window>();
  x11Window& p = *pw->backend_;
  p.d = b.d;
  p.w = pw.get();
  p.id = id;
  p.popup = true;
  p.width = options.Size.Width;
  p.height = options.Size.Height;
  // The x11Window is held through a unique_ptr, so its address stays valid until the popup is
  // freed.
  d.windows[id] = &p;
  p.setTitle(options.Title);
  if (auto st = p.makeGC(); !st) {
    pw->Close();
    return base::Fail(st.error());
  }
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_map_window(c, id);

  // X grabs only a viewable window, so the map request must come first; requests on one connection
  // are handled in order. With owner_events 0, clicks outside the popup are reported to it as
  // well, which lets its handler notice them.
  const auto pc = xcb_grab_pointer(
      c, 0, id, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  const auto kc = xcb_grab_keyboard(c, 0, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  owned<xcb_grab_pointer_reply_t> pr(xcb_grab_pointer_reply(c, pc, nullptr));
  owned<xcb_grab_keyboard_reply_t> kr(xcb_grab_keyboard_reply(c, kc, nullptr));
  if (!pr || pr->status != XCB_GRAB_STATUS_SUCCESS || !kr || kr->status != XCB_GRAB_STATUS_SUCCESS) {
    pw->Close();
    return base::Fail(base::Error::New("native: popup could not grab input"));
  }
  // Listed only after everything succeeded. From here the owner keeps the popup alive until it is
  // closed.
  b.popups.push_back(pw);
  return pw;
}

// ---- Opening ----

base::Result<std::shared_ptr<Window>> openX11(uintptr_t parentID, Options options) {
  const auto parent = static_cast<xcb_window_t>(parentID);
  auto d = std::make_shared<x11Display>();
  int screenNumber = 0;
  // A null name makes libxcb use the DISPLAY variable. The result is not null even on failure, so
  // the error code has to be tested.
  d->conn = xcb_connect(nullptr, &screenNumber);
  if (const int code = xcb_connection_has_error(d->conn); code != 0) {
    return base::Fail(base::Errorf("native: X11 connection failed (xcb error %d)", code));
  }
  xcb_connection_t* c = d->conn;
  d->setup = xcb_get_setup(c);

  // Both requests are sent before waiting. A missing reply to either is reported as a vanished
  // parent.
  const auto ac = xcb_get_window_attributes(c, parent);
  const auto gc = xcb_get_geometry(c, parent);
  owned<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, ac, nullptr));
  owned<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(c, gc, nullptr));
  if (!attrs || !geom) return base::Fail(ErrParentGone);
  if (attrs->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
    return base::Fail(base::Error::New("native: X11 parent is not an InputOutput window"));
  }
  // The screen is found by the parent's root window, since the parent need not be on the default
  // screen that xcb_connect reports.
  for (auto it = xcb_setup_roots_iterator(d->setup); it.rem > 0; xcb_screen_next(&it)) {
    if (it.data->root == geom->root) {
      d->screen = it.data;
      break;
    }
  }
  if (d->screen == nullptr) return base::Fail(base::Error::New("native: X11 parent's screen not found"));

  // The child inherits its depth and visual from the parent, so the masks must come from the
  // parent's visual at that same depth.
  const xcb_visualtype_t* visual = nullptr;
  for (auto di = xcb_screen_allowed_depths_iterator(d->screen); di.rem > 0 && visual == nullptr; xcb_depth_next(&di)) {
    if (di.data->depth != geom->depth) continue;
    for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem > 0; xcb_visualtype_next(&vi)) {
      if (vi.data->visual_id == attrs->visual) {
        visual = vi.data;
        break;
      }
    }
  }
  if (visual == nullptr) return base::Fail(base::Error::New("native: X11 parent visual not found"));
  if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
    return base::Fail(base::Error::New("native: X11 visual is not TrueColor"));
  }
  const xcb_format_t* format = nullptr;
  for (auto fi = xcb_setup_pixmap_formats_iterator(d->setup); fi.rem > 0; xcb_format_next(&fi)) {
    if (fi.data->depth == geom->depth) format = fi.data;
  }
  if (format == nullptr) return base::Fail(base::Error::New("native: X11 depth has no pixmap format"));
  d->visual = pixfmt::Visual{
      .Depth = geom->depth,
      .BitsPerPixel = format->bits_per_pixel,
      .ScanlinePad = format->scanline_pad,
      .MSBFirst = d->setup->image_byte_order == 1,
      .Red = visual->red_mask,
      .Green = visual->green_mask,
      .Bl = visual->blue_mask,
  };
  // Kept for OpenPopup: a popup is a child of the root and cannot inherit these from the embedded
  // window.
  d->visualID = attrs->visual;
  d->depth = geom->depth;
  d->colormap = attrs->colormap;
  // The limit is given in 4-byte units, and a PutImage request starts with a 24-byte header.
  // Example: 65535 * 4 - 24 = 262116 bytes of pixels.
  d->maxRows = size_t{d->setup->maximum_request_length} * 4 - 24;

  // Unlike a later reload, a failure of this first load is fatal, because there is no earlier map
  // to fall back on.
  if (auto st = d->loadKeymap(); !st) return base::Fail(st.error());

  static constexpr std::string_view kEmbed = "_XEMBED";
  static constexpr std::string_view kEmbedInfo = "_XEMBED_INFO";
  const auto ec = xcb_intern_atom(c, 0, kEmbed.size(), kEmbed.data());
  const auto ic = xcb_intern_atom(c, 0, kEmbedInfo.size(), kEmbedInfo.data());
  // Failure is tolerated: the atom stays 0, and the code that depends on it is skipped.
  if (owned<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, ec, nullptr)); r) d->atoms.embed = r->atom;
  if (owned<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, ic, nullptr)); r) d->atoms.embedInfo = r->atom;

  const uint32_t id = xcb_generate_id(c);
  if (id == static_cast<uint32_t>(-1)) {
    return base::Fail(base::Error::New("native: X11 could not allocate a resource id"));
  }
  // In mask-bit order: background pixel, border pixel, event mask.
  const uint32_t values[] = {0, 0, eventMask(false, options.Input)};
  owned<xcb_generic_error_t> cerr(xcb_request_check(
      c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, id, parent, 0, 0, static_cast<uint16_t>(options.Size.Width),
                                   static_cast<uint16_t>(options.Size.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                   XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
                                   values)));
  // The parent may vanish between the queries above and this request, so a refusal is reported as
  // a missing parent.
  if (cerr || d->broken()) return base::Fail(ErrParentGone);

  std::shared_ptr<Window> w(new Window());
  w->handler_ = std::move(options.Handler);
  w->backend_ = std::make_unique<x11Window>();
  x11Window& b = *w->backend_;
  b.d = d;
  b.w = w.get();
  b.id = id;
  b.input = options.Input;
  d->windows[id] = &b;
  b.setTitle(options.Title);
  if (d->atoms.embedInfo != 0) {
    // Protocol version 0 and the mapped flag, which tells the embedder that the window wants to be
    // shown. Set before the map request so that the embedder can read it by then.
    const uint32_t info[] = {0, 1};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, d->atoms.embedInfo, d->atoms.embedInfo, 32, 2, info);
  }
  if (auto st = b.makeGC(); !st) {
    w->Close();
    return base::Fail(st.error());
  }
  b.width = options.Size.Width;
  b.height = options.Size.Height;
  xcb_map_window(c, id);
  // No reply is awaited after the map request, so without this flush it could sit in the output
  // buffer.
  d->flush();
  return w;
}

}  // namespace vexkit::native
