#include "platform/linux/tray/xembed_tray.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <utility>

#include "core/app_identity.hpp"
#include "platform/linux/tray/tray_icon_image.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "platform/linux/x11/x11_event_source.hpp"

namespace corvane::linux_tray {

namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedVersion = 0;
constexpr long kXembedMapped = 1 << 0;
// The size the icon window starts at, before the host gives it its slot; hosts resize it at
// once, this only has to be a plausible tray icon size.
constexpr int kInitialSide = 22;

}  // namespace

struct XembedTray::State {
  std::unique_ptr<x11::XConnection> x;
  Display* display = nullptr;
  int screen = 0;
  IconImage icon;
  std::string title;
  XembedTrayEvents events;
  Atom selection = None;

  Window manager = None;
  Window window = None;  // exists exactly while a host is known
  Colormap colormap = None;
  Picture window_picture = None;
  Window parent = None;
  bool mapped = false;
  int width = 0;
  int height = 0;
  bool inside = false;

  // The icon at the window's current size, kept until the size changes.
  Pixmap scaled_pixmap = None;
  Picture scaled_picture = None;
  int scaled_width = 0;
  int scaled_height = 0;

  std::unique_ptr<x11::XEventSource> source;

  ~State();
  void find_manager_and_dock();
  void forget_manager();
  // The host's 32-bit visual with alpha, or nullptr when it offers none.
  Visual* manager_argb_visual();
  // ARGB on argb_visual when given, else on the default visual over the host's background.
  void create_window(Visual* argb_visual);
  void set_window_properties();
  void destroy_window();
  void draw();
  std::function<void()> handle(const XEvent& event);
};

namespace {

void set_utf8_property(x11::XConnection& x, Window window, const char* name,
                       const std::string& value) {
  XChangeProperty(x.display(), window, x.atom(name), x.atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()),
                  static_cast<int>(value.size()));
}

}  // namespace

XembedTray::State::~State() {
  source.reset();
  if (x) {
    destroy_window();
    x->sync_and_take_error();  // a host gone in the meantime is nothing to report
  }
}

Visual* XembedTray::State::manager_argb_visual() {
  auto value = x11::read_property(display, manager, x->atom("_NET_SYSTEM_TRAY_VISUAL"), false);
  if (!value) return nullptr;
  auto items = x11::property_items32(*value);
  if (items.empty()) return nullptr;
  XVisualInfo wanted{};
  wanted.visualid = items[0];
  wanted.screen = screen;
  int count = 0;
  XVisualInfo* infos = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
  if (infos == nullptr) return nullptr;
  Visual* argb = nullptr;
  if (count > 0 && infos[0].depth == 32) {
    XRenderPictFormat* format = XRenderFindVisualFormat(display, infos[0].visual);
    if (format != nullptr && format->type == PictTypeDirect && format->direct.alphaMask != 0) {
      argb = infos[0].visual;
    }
  }
  XFree(infos);
  return argb;
}

void XembedTray::State::set_window_properties() {
  // Both halves are the identifier, as panels and tray hosts key icons by either (a literal, so
  // it ends in a NUL).
  XClassHint class_hint;
  class_hint.res_name = const_cast<char*>(kAppIdentifier.data());
  class_hint.res_class = const_cast<char*>(kAppIdentifier.data());
  XSetClassHint(display, window, &class_hint);

  // WM_NAME in the ICCCM's own encodings where they can hold the title; a reader that knows
  // only UTF-8 gets _NET_WM_NAME, which always carries it.
  char* list[] = {const_cast<char*>(title.c_str())};
  XTextProperty text{};
  if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text) == Success) {
    XSetWMName(display, window, &text);
    XFree(text.value);
  } else {
    set_utf8_property(*x, window, "WM_NAME", title);
  }
  set_utf8_property(*x, window, "_NET_WM_NAME", title);

  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char*>(host), static_cast<int>(strlen(host)));
  }
  // Hosts built on a toolkit socket size the slot from the client's minimum size; without one
  // the icon would be given a single pixel.
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = PMinSize | PBaseSize;
    hints->min_width = hints->base_width = kInitialSide;
    hints->min_height = hints->base_height = kInitialSide;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display, window, x->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  const long info[2] = {kXembedVersion, kXembedMapped};
  XChangeProperty(display, window, x->atom("_XEMBED_INFO"), x->atom("_XEMBED_INFO"), 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
}

void XembedTray::State::create_window(Visual* argb_visual) {
  const Window root = RootWindow(display, screen);
  XSetWindowAttributes attributes{};
  unsigned long mask = CWEventMask;
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask |
                          ExposureMask | StructureNotifyMask;
  Visual* visual = DefaultVisual(display, screen);
  int depth = DefaultDepth(display, screen);
  if (argb_visual != nullptr) {
    // The host composites us: a transparent background lets the panel show through.
    visual = argb_visual;
    depth = 32;
    colormap = XCreateColormap(display, root, visual, AllocNone);
    attributes.colormap = colormap;
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    mask |= CWColormap | CWBackPixel | CWBorderPixel;
  } else {
    // No alpha on the wire: borrow the panel's own background and draw over it.
    attributes.background_pixmap = ParentRelative;
    mask |= CWBackPixmap;
  }
  window = XCreateWindow(display, root, 0, 0, kInitialSide, kInitialSide, 0, depth, InputOutput,
                         visual, mask, &attributes);
  parent = root;
  mapped = false;
  inside = false;
  width = kInitialSide;
  height = kInitialSide;
  set_window_properties();
  window_picture =
      XRenderCreatePicture(display, window, XRenderFindVisualFormat(display, visual), 0, nullptr);
}

void XembedTray::State::destroy_window() {
  if (scaled_picture != None) XRenderFreePicture(display, scaled_picture);
  if (scaled_pixmap != None) XFreePixmap(display, scaled_pixmap);
  scaled_picture = None;
  scaled_pixmap = None;
  scaled_width = scaled_height = 0;
  if (window_picture != None) XRenderFreePicture(display, window_picture);
  window_picture = None;
  if (window != None) XDestroyWindow(display, window);
  window = None;
  if (colormap != None) XFreeColormap(display, colormap);
  colormap = None;
  mapped = false;
  parent = None;
  inside = false;
}

void XembedTray::State::forget_manager() {
  manager = None;
  // A fresh window for the next host: the old one was handed back to the root by the server
  // when the host died, and left there it could be picked up as an ordinary top-level window.
  destroy_window();
}

void XembedTray::State::find_manager_and_dock() {
  // Grabbed so the owner cannot vanish between being found and being watched.
  XGrabServer(display);
  const Window owner = XGetSelectionOwner(display, selection);
  if (owner != None) XSelectInput(display, owner, StructureNotifyMask);
  XUngrabServer(display);
  if (x->sync_and_take_error() || owner == None) {
    // None yet (or it just went): the next host announces itself with MANAGER on the root.
    if (manager != None) forget_manager();
    return;
  }
  if (owner == manager) return;
  if (manager != None) forget_manager();
  manager = owner;
  create_window(manager_argb_visual());

  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = manager;
  message.xclient.message_type = x->atom("_NET_SYSTEM_TRAY_OPCODE");
  message.xclient.format = 32;
  message.xclient.data.l[0] = CurrentTime;
  message.xclient.data.l[1] = kSystemTrayRequestDock;
  message.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, manager, False, NoEventMask, &message);
  if (x->sync_and_take_error()) forget_manager();  // the host went while we asked
}

void XembedTray::State::draw() {
  if (window == None || width <= 0 || height <= 0) return;
  if (scaled_width != width || scaled_height != height) {
    if (scaled_picture != None) XRenderFreePicture(display, scaled_picture);
    if (scaled_pixmap != None) XFreePixmap(display, scaled_pixmap);
    scaled_picture = None;
    scaled_pixmap = None;
    IconImage fitted = fit_icon(icon, width, height);
    scaled_pixmap = XCreatePixmap(display, window, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 32);
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), 32, ZPixmap, 0,
                     reinterpret_cast<char*>(fitted.pixels.data()), static_cast<unsigned>(width),
                     static_cast<unsigned>(height), 32, width * 4);
    if (image == nullptr) return;
    // The pixels are host-order 32-bit values; Xlib swaps them if the server wants otherwise.
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    GC gc = XCreateGC(display, scaled_pixmap, 0, nullptr);
    XPutImage(display, scaled_pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XFreeGC(display, gc);
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    scaled_picture = XRenderCreatePicture(
        display, scaled_pixmap, XRenderFindStandardFormat(display, PictStandardARGB32), 0, nullptr);
    scaled_width = width;
    scaled_height = height;
  }
  XClearWindow(display, window);
  XRenderComposite(display, PictOpOver, scaled_picture, None, window_picture, 0, 0, 0, 0, 0, 0,
                   static_cast<unsigned>(width), static_cast<unsigned>(height));
}

std::function<void()> XembedTray::State::handle(const XEvent& event) {
  switch (event.type) {
    case ClientMessage:
      if (event.xclient.window == RootWindow(display, screen) &&
          event.xclient.message_type == x->atom("MANAGER") &&
          static_cast<Atom>(event.xclient.data.l[1]) == selection &&
          static_cast<Window>(event.xclient.data.l[2]) != manager) {
        find_manager_and_dock();
      }
      return {};
    case DestroyNotify:
      if (manager != None && event.xdestroywindow.window == manager) {
        forget_manager();
        find_manager_and_dock();  // another host may already hold the selection
      }
      return {};
    case ReparentNotify:
      if (event.xreparent.window == window) parent = event.xreparent.parent;
      return {};
    case MapNotify:
      if (event.xmap.window == window) mapped = true;
      return {};
    case UnmapNotify:
      if (event.xunmap.window == window) mapped = false;
      return {};
    case ConfigureNotify:
      if (event.xconfigure.window == window &&
          (event.xconfigure.width != width || event.xconfigure.height != height)) {
        width = event.xconfigure.width;
        height = event.xconfigure.height;
        // A shrink brings no Expose, yet the icon must be drawn again at the new size.
        draw();
      }
      return {};
    case Expose:
      if (event.xexpose.window == window && event.xexpose.count == 0) draw();
      return {};
    case ButtonPress:
      if (event.xbutton.window == window && event.xbutton.button == Button3 &&
          events.menu_requested) {
        // The press gave us the pointer until the button comes up; the menu is another
        // client's, and its own grab would be refused while ours lasts.
        XUngrabPointer(display, event.xbutton.time);
        XFlush(display);
        return [cb = events.menu_requested, x = event.xbutton.x_root, y = event.xbutton.y_root,
                t = event.xbutton.time] { cb(x, y, t); };
      }
      return {};
    case ButtonRelease: {
      const XButtonEvent& b = event.xbutton;
      // Released after dragging off the icon is not a click.
      const bool over = b.x >= 0 && b.y >= 0 && b.x < width && b.y < height;
      if (b.window == window && b.button == Button1 && over && events.left_click) {
        return [cb = events.left_click] { cb(); };
      }
      return {};
    }
    case EnterNotify:
    case LeaveNotify: {
      const XCrossingEvent& c = event.xcrossing;
      const bool now_inside = event.type == EnterNotify;
      // A grab taken or dropped elsewhere (a window manager's click-to-focus grab on the host
      // fires on every click) crosses without the pointer moving; only real moves count.
      if (c.window != window) return {};
      if (c.mode != NotifyNormal) {
        // Still follow where the pointer is, unreported: after another client's grab (the tray
        // menu's) ends elsewhere, the next real entry must be seen as one.
        if (c.mode == NotifyGrab && !now_inside) inside = false;
        if (c.mode == NotifyUngrab && now_inside) inside = true;
        return {};
      }
      if (now_inside == inside) return {};
      inside = now_inside;
      if (!events.hover) return {};
      return [cb = events.hover, now_inside, x = c.x_root, y = c.y_root] { cb(now_inside, x, y); };
    }
    default: return {};
  }
}

XembedTray::XembedTray(std::unique_ptr<State> state) : state_(std::move(state)) {}

XembedTray::~XembedTray() = default;

bool XembedTray::embedded() const {
  const State& s = *state_;
  return s.window != None && s.mapped && s.parent != None &&
         s.parent != RootWindow(s.display, s.screen);
}

std::expected<std::unique_ptr<XembedTray>, std::string> XembedTray::create(
    GMainContext* context, std::span<const unsigned char> icon_png, std::string title,
    XembedTrayEvents events) {
  // The image first: a broken icon is the caller's fault and needs no display to tell.
  auto icon = decode_png_icon(icon_png);
  if (!icon) return std::unexpected(icon.error());
  auto connection = x11::XConnection::open(nullptr);
  if (!connection) return std::unexpected(connection.error());

  auto state = std::make_unique<State>();
  state->x = std::move(*connection);
  state->display = state->x->display();
  state->screen = DefaultScreen(state->display);
  state->icon = std::move(*icon);
  state->title = std::move(title);
  state->events = std::move(events);

  int event_base = 0;
  int error_base = 0;
  if (!XRenderQueryExtension(state->display, &event_base, &error_base)) {
    return std::unexpected(std::string("the X server has no RENDER extension for the tray icon"));
  }
  state->selection = state->x->atom("_NET_SYSTEM_TRAY_S" + std::to_string(state->screen));
  // MANAGER announcements of a new host arrive on the root window.
  XSelectInput(state->display, RootWindow(state->display, state->screen), StructureNotifyMask);
  state->find_manager_and_dock();
  XFlush(state->display);

  State* raw = state.get();
  state->source = std::make_unique<x11::XEventSource>(
      state->display, context, "corvane tray icon X connection", [raw](const XEvent& event) {
        std::function<void()> callback = raw->handle(event);
        if (!callback) return true;
        XFlush(raw->display);
        // Last thing this batch does: the callback may destroy the tray. Events still queued
        // make the source ready again at once, so none of them waits.
        callback();
        return false;
      });
  return std::unique_ptr<XembedTray>(new XembedTray(std::move(state)));
}

}  // namespace corvane::linux_tray
