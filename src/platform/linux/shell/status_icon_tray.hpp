// The tray icon on an XEmbed tray host, through GtkStatusIcon.
//
// Why not libayatana-appindicator: an indicator is a StatusNotifierItem on D-Bus, and the
// protocol hands the host only a menu: a left click can never reach the application, yet a left
// click must open the popup. XEmbed hosts (trayer, stalonetray, most X11 panels) embed a
// GtkStatusIcon directly and deliver every button event to us.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/desktop.hpp"

namespace corvane::linux_shell {

class StatusIconTray {
 public:
  // Builds the menu and the icon (tooltip "누리결"); icon_png is the tray image as PNG bytes.
  static std::expected<std::unique_ptr<StatusIconTray>, std::string> create(
      const std::vector<TrayItem>& menu, TrayCallbacks callbacks,
      std::span<const unsigned char> icon_png);
  ~StatusIconTray();
  StatusIconTray(const StatusIconTray&) = delete;
  StatusIconTray& operator=(const StatusIconTray&) = delete;

 private:
  StatusIconTray() = default;
  static void on_item_activated(GtkMenuItem* item, gpointer self);
  static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);

  TrayCallbacks callbacks_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  struct Entry {
    std::string id;
    GtkWidget* widget;
  };
  std::vector<Entry> entries_;
};

}  // namespace corvane::linux_shell
