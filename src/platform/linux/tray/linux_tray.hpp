// The tray icon on a Linux desktop, shown one way at a time: as a StatusNotifierItem while a
// StatusNotifierWatcher on the session bus holds it (KDE Plasma, the AppIndicator hosts, most
// current panels), otherwise as an XEmbed icon docked in the screen's system tray. It moves
// between the two as watchers come and go; never both at once. It also keeps the menu and the
// state of its check items, which only the program sets: a choice is reported, never drawn.
#pragma once

#include <glib.h>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/linux/tray/status_notifier_item.hpp"
#include "platform/linux/tray/xembed_tray.hpp"

namespace corvane::linux_tray {

struct DesktopTrayEvents {
  std::function<void()> left_click;  // XEmbed: button 1 released; StatusNotifierItem: Activate
  // An entry chosen in the host's own menu (StatusNotifierItem); for a check item, the state
  // the choice asks for (its tick flipped). The XEmbed icon's menu is drawn elsewhere and
  // reported there.
  std::function<void(const std::string& id, bool checked)> menu_chosen;
  // The menu is to be drawn by us: a right click on the XEmbed icon, or a StatusNotifierItem
  // host that asks the item to show it (time 0 then: the host knows no X server time).
  std::function<void(int root_x, int root_y, unsigned long time)> menu_requested;
  std::function<void(bool inside, int root_x, int root_y)> hover;  // XEmbed only
};

struct DesktopTrayLook {
  std::string id;                             // the application's identity
  std::string title;                          // tooltip
  std::span<const unsigned char> xembed_png;  // the image an XEmbed slot is fitted from
  std::vector<std::span<const unsigned char>> icon_set_pngs;  // the item's pixmaps, any sizes
};

class DesktopTray {
 public:
  // Every callback runs from `context`; destroy the tray on that context's thread, never from
  // inside one of its callbacks. Without a session bus it is an XEmbed icon for good.
  static std::expected<std::unique_ptr<DesktopTray>, std::string> create(GMainContext* context,
                                                                         std::vector<TrayItem> menu,
                                                                         DesktopTrayLook look,
                                                                         DesktopTrayEvents events);
  ~DesktopTray();
  DesktopTray(const DesktopTray&) = delete;
  DesktopTray& operator=(const DesktopTray&) = delete;

  // Ticks or clears a check item (unknown ids are ignored), and tells a host showing the menu.
  void set_checked(const std::string& id, bool checked);
  bool checked(const std::string& id) const;
  const std::vector<TrayItem>& menu() const { return menu_; }

  bool on_status_notifier() const { return item_ && item_->registered(); }
  bool xembed_shown() const { return xembed_ != nullptr; }
  // The XEmbed icon, while there is one (for tests: whether a host has docked it).
  const XembedTray* xembed() const { return xembed_.get(); }

 private:
  DesktopTray(GMainContext* context, std::vector<TrayItem> menu, DesktopTrayLook look,
              DesktopTrayEvents events);
  std::expected<void, std::string> show_xembed();
  void registration_changed(bool registered);
  void chosen_in_host(std::size_t index);
  void notify_check(std::size_t index);

  GMainContext* context_;
  std::vector<TrayItem> menu_;
  DesktopTrayLook look_;
  DesktopTrayEvents events_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<XembedTray> xembed_;
};

}  // namespace corvane::linux_tray
