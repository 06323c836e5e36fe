/*
 * Describes the monitor under a point, or the primary one, as a work area plus a scale. Opening
 * the connection also settles once whether the server can list monitors. After that each query
 * fetches the list, picks an index in it, and combines that monitor's bounds with the work area of
 * the current desktop. The pointer position is in root window coordinates, the same space as the
 * monitor bounds, so it can be passed straight to the lookup.
 */
#include "platform/linux/x11/x11_screen.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>

namespace corvane::x11 {

std::expected<std::unique_ptr<X11Screen>, std::string> X11Screen::create(const char* display_name) {
  auto connection = XConnection::open(display_name);
  if (!connection) return std::unexpected(connection.error());
  Display* display = (*connection)->display();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  // Monitors as a list arrived with RandR 1.5; an older server is one screen-sized monitor.
  const bool has_monitors = XRRQueryExtension(display, &event_base, &error_base) &&
                            XRRQueryVersion(display, &major, &minor) &&
                            (major > 1 || (major == 1 && minor >= 5));
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<X11Screen>(new X11Screen(std::move(*connection), has_monitors,
                                                  scale_from_gdk_scale(std::getenv("GDK_SCALE"))));
}

X11Screen::X11Screen(std::unique_ptr<XConnection> connection, bool has_monitors, int scale)
    : connection_(std::move(connection)), has_monitors_(has_monitors), scale_(scale) {}

std::optional<Point> X11Screen::pointer_position() {
  Display* display = connection_->display();
  Window root_return = 0;
  Window child_return = 0;
  int root_x = 0;
  int root_y = 0;
  int window_x = 0;
  int window_y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, connection_->root(), &root_return, &child_return, &root_x, &root_y,
                     &window_x, &window_y, &mask)) {
    return std::nullopt;
  }
  return Point{root_x, root_y};
}

std::vector<MonitorRect> X11Screen::monitors() {
  Display* display = connection_->display();
  std::vector<MonitorRect> list;
  if (has_monitors_) {
    int count = 0;
    // True asks for active monitors only.
    XRRMonitorInfo* info = XRRGetMonitors(display, connection_->root(), True, &count);
    for (int i = 0; i < count; ++i) {
      list.push_back(MonitorRect{.bounds = {info[i].x, info[i].y, info[i].width, info[i].height},
                                 .primary = info[i].primary != 0});
    }
    if (info != nullptr) XRRFreeMonitors(info);
  }
  // Covers both a server without the monitor list and an empty answer, so callers always get at
  // least one monitor, and here it is the primary.
  if (list.empty()) {
    const int screen = DefaultScreen(display);
    list.push_back(
        MonitorRect{.bounds = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)},
                    .primary = true});
  }
  return list;
}

// EWMH stores four numbers per desktop in _NET_WORKAREA (x, y, width, height), so desktop 1 begins
// at item 4. Nothing comes back when that property is absent or not a CARDINAL.
std::optional<Rect> X11Screen::current_desktop_workarea() {
  Display* display = connection_->display();
  const Window root = connection_->root();
  unsigned long desktop = 0;  // no _NET_CURRENT_DESKTOP: the first desktop
  if (const auto current =
          read_property(display, root, connection_->atom("_NET_CURRENT_DESKTOP"), false)) {
    const auto items = property_items32(*current);
    if (current->type == XA_CARDINAL && !items.empty()) desktop = items.front();
  }
  const auto workarea = read_property(display, root, connection_->atom("_NET_WORKAREA"), false);
  if (!workarea || workarea->type != XA_CARDINAL) return std::nullopt;
  return desktop_workarea(property_items32(*workarea), desktop);
}

// EWMH gives one work area for a whole desktop, not one per monitor, hence the step that combines
// it with this monitor's bounds.
Monitor X11Screen::describe(const MonitorRect& monitor) {
  return Monitor{.work_area = monitor_workarea(monitor.bounds, current_desktop_workarea()),
                 .scale = static_cast<double>(scale_)};
}

std::optional<Monitor> X11Screen::monitor_at(Point physical) {
  const auto list = monitors();
  // The index is good only for this copy of the list; a second fetch could differ.
  const auto index = monitor_index_at(list, physical);
  if (!index) return std::nullopt;
  return describe(list[*index]);
}

std::optional<Monitor> X11Screen::primary_monitor() {
  const auto list = monitors();
  const auto index = primary_index(list);
  if (!index) return std::nullopt;
  return describe(list[*index]);
}

}  // namespace corvane::x11
