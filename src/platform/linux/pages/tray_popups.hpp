// The tray's other half in the page host: the menu and the tooltip of the XEmbed tray icon. The
// icon lives in the backend on plain Xlib, which has no menus; the backend asks for these over
// the host protocol (ShowMenu, ShowTooltip, HideTooltip) and hears the choice back.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

namespace corvane::linux_pages {

class TrayPopups {
 public:
  // chosen: an entry of the menu was activated; checked is the state the choice asks for.
  explicit TrayPopups(std::function<void(const std::string& id, bool checked)> chosen);
  ~TrayPopups();
  TrayPopups(const TrayPopups&) = delete;
  TrayPopups& operator=(const TrayPopups&) = delete;

  // A ShowMenu payload: {"x","y","time","items":[{"kind","id","text","checked"}]}.
  void show_menu(const std::string& payload);
  // The program's name near (x, y), physical pixels.
  void show_tooltip(int x, int y);
  void hide_tooltip();

 private:
  std::function<void(const std::string& id, bool checked)> chosen_;
  GtkWidget* menu_ = nullptr;
  GtkWidget* tooltip_ = nullptr;
};

}  // namespace corvane::linux_pages
