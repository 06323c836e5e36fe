// The tray icon as a StatusNotifierItem on the session bus (GDBus, no toolkit): the item at
// /StatusNotifierItem under the name org.kde.StatusNotifierItem-<pid>-1, its menu at /MenuBar
// (com.canonical.dbusmenu), and the registration with whichever StatusNotifierWatcher holds
// org.kde.StatusNotifierWatcher, renewed whenever a watcher appears. The item says whether a
// watcher has it, so the caller can show the icon some other way while none does.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/linux/tray/dbus_menu.hpp"
#include "platform/linux/tray/sni_pixmap.hpp"

namespace corvane::linux_tray {

struct StatusNotifierEvents {
  std::function<void()> activate;                       // the host's primary action (left click)
  std::function<void(int x, int y)> context_menu;       // a host that draws no menu of its own
  std::function<void(std::size_t index)> menu_clicked;  // an entry chosen in the host's menu
  // A watcher has accepted the item (true), or the item has none now (false: no watcher, it
  // went away, or it refused the registration).
  std::function<void(bool registered)> registration;
};

struct StatusNotifierLook {
  std::string id;     // the application's identity, which hosts key the item by
  std::string title;  // also the tooltip's title
  std::vector<SniPixmap> pixmaps;
};

class StatusNotifierItem {
 public:
  // Connects to the session bus of the environment and exports the item and its menu; every
  // callback runs from `context`, and the item must be destroyed on that context's thread.
  // Registration starts on its own; `menu` is the caller's and outlives the item.
  static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> create(
      GMainContext* context, StatusNotifierLook look, const std::vector<TrayItem>& menu,
      StatusNotifierEvents events);
  ~StatusNotifierItem();  // leaves the bus: the watcher drops the item
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Asks the bus, now, whether a watcher is running (false when the bus cannot say).
  bool watcher_running();
  bool registered() const { return !registered_with_.empty(); }
  void check_changed(std::size_t index);

 private:
  StatusNotifierItem(GMainContext* context, StatusNotifierLook look, StatusNotifierEvents events);
  void watcher_appeared(const std::string& owner);
  void watcher_vanished();
  void registered_with(const std::string& owner, bool accepted);
  // Drops the registration call under way, if any: its answer is no longer wanted.
  void cancel_registration();
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GError** error, gpointer self);

  GMainContext* context_;
  StatusNotifierLook look_;
  StatusNotifierEvents events_;
  GDBusConnection* connection_ = nullptr;
  GVariant* pixmaps_ = nullptr;  // a(iiay), built once
  std::string bus_name_;
  guint item_registration_ = 0;
  guint watch_ = 0;
  std::unique_ptr<DbusMenu> menu_;
  GCancellable* pending_ = nullptr;  // the registration call under way, if any
  std::string registering_with_;     // the watcher that call went to
  std::string registered_with_;      // the watcher that accepted the item
};

}  // namespace corvane::linux_tray
