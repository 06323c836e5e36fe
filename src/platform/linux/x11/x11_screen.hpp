// Where the pointer is and what the monitors look like, straight from the X server, for placing
// the popup. All coordinates are X's own pixels (physical). Monitors are read afresh on every
// call, so a monitor plugged in or a panel added is seen at the next press without listening
// for changes. Confined to the thread that calls it (the UI thread); it owns its connection.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/linux/x11/screen_geometry.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace corvane::x11 {

class X11Screen {
 public:
  // display_name nullptr: $DISPLAY. The scale comes from GDK_SCALE as it is now.
  static std::expected<std::unique_ptr<X11Screen>, std::string> create(
      const char* display_name = nullptr);

  // Nothing when the pointer is on another X screen than ours.
  std::optional<Point> pointer_position();
  // Nothing when the point is off every monitor.
  std::optional<Monitor> monitor_at(Point physical);
  std::optional<Monitor> primary_monitor();
  // The scale GTK actually paints the windows at, once known (GTK also takes it from the
  // desktop's XSETTINGS, which GDK_SCALE alone does not show). Values below 1 are ignored.
  void set_scale(int scale) {
    if (scale >= 1) scale_ = scale;
  }

 private:
  X11Screen(std::unique_ptr<XConnection> connection, bool has_monitors, int scale);
  // RandR's monitors, or the whole screen as one when the server has none to tell.
  std::vector<MonitorRect> monitors();
  std::optional<Rect> current_desktop_workarea();
  Monitor describe(const MonitorRect& monitor);

  std::unique_ptr<XConnection> connection_;
  bool has_monitors_;  // RandR 1.5 or later on the server
  int scale_;
};

}  // namespace corvane::x11
