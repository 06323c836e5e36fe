#include "platform/linux/pages/tray_popups.hpp"

#include <algorithm>
#include <utility>

#include "core/app_identity.hpp"
#include "platform/linux/host_protocol/host_protocol.hpp"

namespace corvane::linux_pages {

using linux_host_protocol::decode_payload;
using linux_host_protocol::flag_field;
using linux_host_protocol::int_field;
using linux_host_protocol::integer_field;
using linux_host_protocol::text_field;

namespace {

// The entry a menu item's activation stands for; freed with the item's signal.
struct MenuEntry {
  TrayPopups* popups;
  std::string id;
};

}  // namespace

TrayPopups::TrayPopups(std::function<void(const std::string& id, bool checked)> chosen)
    : chosen_(std::move(chosen)) {}

TrayPopups::~TrayPopups() {
  if (menu_ != nullptr) gtk_widget_destroy(menu_);
  if (tooltip_ != nullptr) gtk_widget_destroy(tooltip_);
}

void TrayPopups::show_menu(const std::string& payload) {
  const auto parsed = decode_payload(payload);
  if (!parsed || !parsed->contains("items") || !(*parsed)["items"].is_array()) return;
  const nlohmann::json& request = *parsed;
  hide_tooltip();
  if (menu_ != nullptr) gtk_widget_destroy(menu_);
  menu_ = gtk_menu_new();
  for (const auto& item : request["items"]) {
    if (!item.is_object()) continue;
    const std::string kind = text_field(item, "kind").value_or("");
    const std::string id = text_field(item, "id").value_or("");
    const std::string text = text_field(item, "text").value_or("");
    GtkWidget* widget = nullptr;
    if (kind == "separator") {
      widget = gtk_separator_menu_item_new();
    } else if (kind == "check") {
      widget = gtk_check_menu_item_new_with_label(text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget),
                                     flag_field(item, "checked").value_or(false));
    } else {
      widget = gtk_menu_item_new_with_label(text.c_str());
    }
    if (kind != "separator") {
      auto* entry = new MenuEntry{this, id};
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
            auto* chosen = static_cast<MenuEntry*>(data);
            const bool checked = GTK_IS_CHECK_MENU_ITEM(activated) &&
                                 gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(activated));
            chosen->popups->chosen_(chosen->id, checked);
          }),
          entry, +[](gpointer data, GClosure*) { delete static_cast<MenuEntry*>(data); },
          GConnectFlags{});
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
  }
  gtk_widget_show_all(menu_);
  const int x = int_field(request, "x").value_or(0);
  const int y = int_field(request, "y").value_or(0);
  // The click happened in the backend, so GTK has no event of its own to pop the menu from:
  // it is given one as the click was, on the root window, with the click's server time (a menu
  // grab with a stale or zero time can be refused).
  GdkWindow* root = gdk_get_default_root_window();
  GdkDisplay* display = gdk_window_get_display(root);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  const int scale = std::max(1, gdk_window_get_scale_factor(root));
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.send_event = TRUE;
  trigger->button.time = static_cast<guint32>(integer_field(request, "time").value_or(0));
  trigger->button.x = trigger->button.x_root = static_cast<double>(x) / scale;
  trigger->button.y = trigger->button.y_root = static_cast<double>(y) / scale;
  trigger->button.button = 3;
  if (seat != nullptr) gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), trigger);
  gdk_event_free(trigger);
}

void TrayPopups::show_tooltip(int x, int y) {
  if (tooltip_ == nullptr) {
    tooltip_ = gtk_window_new(GTK_WINDOW_POPUP);
    // Named like the windows, so it can be told apart from them and looked for.
    gtk_window_set_role(GTK_WINDOW(tooltip_), "tray-tooltip");
    gtk_window_set_type_hint(GTK_WINDOW(tooltip_), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    gtk_style_context_add_class(gtk_widget_get_style_context(tooltip_), GTK_STYLE_CLASS_TOOLTIP);
    GtkWidget* label = gtk_label_new(std::string(kProductName).c_str());
    gtk_widget_set_margin_start(label, 6);
    gtk_widget_set_margin_end(label, 6);
    gtk_widget_set_margin_top(label, 4);
    gtk_widget_set_margin_bottom(label, 4);
    gtk_container_add(GTK_CONTAINER(tooltip_), label);
    gtk_widget_show(label);
  }
  GdkWindow* root = gdk_get_default_root_window();
  const int scale = std::max(1, gdk_window_get_scale_factor(root));
  GtkRequisition size{};
  gtk_widget_get_preferred_size(tooltip_, nullptr, &size);
  // Above the pointer (the tray sits at a screen edge, usually the bottom one) and inside the
  // monitor, which the icon at its very corner would otherwise push the text off.
  int left = x / scale;
  int top = y / scale - size.height - 12;
  GdkDisplay* display = gdk_window_get_display(root);
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x / scale, y / scale)) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    left = std::clamp(left, area.x, std::max(area.x, area.x + area.width - size.width));
    if (top < area.y) top = y / scale + 20;  // no room above: below the pointer instead
  }
  gtk_window_move(GTK_WINDOW(tooltip_), left, top);
  gtk_widget_show(tooltip_);
}

void TrayPopups::hide_tooltip() {
  if (tooltip_ != nullptr) gtk_widget_hide(tooltip_);
}

}  // namespace corvane::linux_pages
