// The tray's menu exported on the session bus as com.canonical.dbusmenu, the way tray hosts of
// StatusNotifierItems read menus (KDE Plasma's, the AppIndicator hosts, most panels). The host
// draws the menu itself and reports the user's choice back with an Event call.
//
// Item ids: 0 is the root, entry i of the list is i + 1. A check item carries toggle-type
// "checkmark" and toggle-state 0/1; a change of that state is announced with both
// ItemsPropertiesUpdated and LayoutUpdated, since hosts differ in which one they follow.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::linux_tray {

class DbusMenu {
 public:
  // entries: the menu, owned by the caller and kept alive (and its length unchanged) for as long
  // as this object; clicked(index) reports the user's choice of an enabled, non-separator entry.
  // Method calls are served from the thread-default main context of the caller.
  static std::expected<std::unique_ptr<DbusMenu>, std::string> create(
      GDBusConnection* connection, const char* object_path, const std::vector<TrayItem>& entries,
      std::function<void(std::size_t index)> clicked);
  ~DbusMenu();  // unexports
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Entry `index` has changed its check state: tells the hosts.
  void check_changed(std::size_t index);

 private:
  DbusMenu(GDBusConnection* connection, std::string path, const std::vector<TrayItem>& entries,
           std::function<void(std::size_t)> clicked);
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GError** error, gpointer self);
  GVariant* layout(int id, int depth, const std::vector<std::string>& names) const;
  GVariant* properties(int id, const std::vector<std::string>& names) const;
  bool known(int id) const { return id >= 0 && id <= static_cast<int>(entries_.size()); }
  // An Event for an id the caller has checked is known: a click on an entry reports it.
  void event(int id, const std::string& event_id);

  GDBusConnection* connection_;
  std::string path_;
  const std::vector<TrayItem>& entries_;
  std::function<void(std::size_t)> clicked_;
  guint registration_ = 0;
  guint32 revision_ = 1;
};

}  // namespace corvane::linux_tray
