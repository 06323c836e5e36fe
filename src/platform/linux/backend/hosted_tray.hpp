// The tray on Linux, as the backend keeps it: the icon on plain Xlib (or as a
// StatusNotifierItem, see tray/linux_tray.hpp) here, its XEmbed menu and tooltip drawn by the
// page host (pages/tray_popups.hpp) when this asks. The backend's loop thread only.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include "platform/desktop.hpp"
#include "platform/linux/host_protocol/host_protocol.hpp"
#include "platform/linux/tray/linux_tray.hpp"

namespace corvane::linux_backend {

class HostedTray {
 public:
  // send: a frame about no window to the page host (dropped while there is none).
  using Send = std::function<void(linux_host_protocol::HostOp op, std::string payload)>;
  static std::expected<std::unique_ptr<HostedTray>, std::string> create(
      const std::vector<TrayItem>& menu, TrayCallbacks callbacks, Send send);
  ~HostedTray();
  HostedTray(const HostedTray&) = delete;
  HostedTray& operator=(const HostedTray&) = delete;

  void set_checked(const std::string& id, bool checked);
  // A MenuChosen frame's payload from the page host.
  void menu_chosen(const std::string& payload);

 private:
  HostedTray(TrayCallbacks callbacks, Send send);
  void request_menu(int root_x, int root_y, unsigned long time);
  void hover(bool inside, int root_x, int root_y);
  static gboolean show_tooltip_now(gpointer self);

  TrayCallbacks callbacks_;
  Send send_;
  std::unique_ptr<linux_tray::DesktopTray> tray_;  // holds the menu and the ticks it was told
  guint tooltip_timer_ = 0;
  std::pair<int, int> hover_at_{0, 0};
};

}  // namespace corvane::linux_backend
