// The tray icon on plain Xlib: an XEmbed client docked into whichever system tray host owns
// the screen's tray selection, following hosts as they come and go. No toolkit, so the light
// backend stays light; the pop-up menu belongs to another process, which is only told where
// and when it was asked for.
#pragma once

#include <glib.h>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace corvane::linux_tray {

struct XembedTrayEvents {
  std::function<void()> left_click;  // button 1 released over the icon
  // Button 3 pressed; root coordinates and the X server time, for the menu's placement and grab.
  std::function<void(int root_x, int root_y, unsigned long time)> menu_requested;
  // The pointer moved onto / off the icon. Crossings caused only by another client's pointer
  // grab starting or ending (the pointer itself still) are not reported.
  std::function<void(bool inside, int root_x, int root_y)> hover;
};

class XembedTray {
 public:
  // Opens its own X connection, watched on `context`: every callback runs from that context's
  // loop, and the tray must be destroyed on that context's thread (not from inside one of its
  // own callbacks). A screen without a tray host is not an error: the icon docks when one starts.
  static std::expected<std::unique_ptr<XembedTray>, std::string> create(
      GMainContext* context, std::span<const unsigned char> icon_png, std::string title,
      XembedTrayEvents events);
  ~XembedTray();  // undocks, stops watching, closes the connection
  XembedTray(const XembedTray&) = delete;
  XembedTray& operator=(const XembedTray&) = delete;

  bool embedded() const;  // a tray host has mapped the icon

 private:
  struct State;
  explicit XembedTray(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvane::linux_tray
