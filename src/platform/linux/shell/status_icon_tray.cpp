/*
 * Turns a list of tray items into a GTK menu and a GtkStatusIcon, and their signals into calls on
 * TrayCallbacks. A menu choice travels from a widget's activate signal, through the id stored on
 * that widget, to menu_chosen; a left button release goes straight to left_click. The signal
 * handlers are static and get the object as a raw pointer, so the destructor disconnects them
 * before it lets go of the icon and the menu. GTK must be initialised before create runs, and all
 * of this belongs on the GTK main thread.
 */
#include "platform/linux/shell/status_icon_tray.hpp"

#include <string>
#include <utility>

#include "core/app_identity.hpp"
#include "platform/linux/shell/pixbuf.hpp"

// GtkStatusIcon is deprecated in GTK 3 in favour of StatusNotifierItem, which cannot report a
// left click (see the header); it stays fully supported for the life of GTK 3.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace corvane::linux_shell {
namespace {

constexpr const char* kItemIdKey = "corvane-tray-id";

}  // namespace

std::expected<std::unique_ptr<StatusIconTray>, std::string> StatusIconTray::create(
    const std::vector<TrayItem>& menu, TrayCallbacks callbacks,
    std::span<const unsigned char> icon_png) {
  std::unique_ptr<StatusIconTray> self(new StatusIconTray());
  self->callbacks_ = std::move(callbacks);

  // Decoded before any GTK object exists, so a bad image returns with nothing to undo. Later
  // failures rely on the destructor, which skips whichever of icon_ and menu_ is still null.
  auto pixbuf = decode_png(icon_png);
  if (!pixbuf) return std::unexpected("the tray image could not be decoded: " + pixbuf.error());

  self->menu_ = gtk_menu_new();
  // A new menu carries a floating reference; sinking it makes this object an owner, which the
  // unref in the destructor balances.
  g_object_ref_sink(self->menu_);
  for (const TrayItem& item : menu) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case TrayItem::Kind::Item:
        widget = gtk_menu_item_new_with_label(item.text.c_str());
        break;
      case TrayItem::Kind::Check:
        widget = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), FALSE);
        break;
      case TrayItem::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
    }
    if (widget == nullptr) return std::unexpected("a tray menu item could not be created");
    if (item.kind != TrayItem::Kind::Separator) {
      // No mnemonic, no accelerator: the texts are shown as they are.
      gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), FALSE);
      // The widget gets its own copy of the id, freed along with it, so choices do not depend on
      // the caller's vector.
      g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(&StatusIconTray::on_item_activated),
                       self.get());
      self->entries_.push_back({item.id, widget});
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(self->menu_), widget);
    gtk_widget_show(widget);
  }

  // Unlike a widget, a status icon has no floating reference: the result is already ours and one
  // unref releases it.
  self->icon_ = gtk_status_icon_new_from_pixbuf(pixbuf->get());
  if (self->icon_ == nullptr) return std::unexpected("the tray icon could not be created");
  gtk_status_icon_set_name(self->icon_, std::string(kAppIdentifier).c_str());
  const std::string product(kProductName);
  gtk_status_icon_set_title(self->icon_, product.c_str());
  gtk_status_icon_set_tooltip_text(self->icon_, product.c_str());
  g_signal_connect(self->icon_, "popup-menu", G_CALLBACK(&StatusIconTray::on_popup_menu),
                   self.get());
  g_signal_connect(self->icon_, "button-release-event",
                   G_CALLBACK(&StatusIconTray::on_button_release), self.get());
  gtk_status_icon_set_visible(self->icon_, TRUE);
  return self;
}

StatusIconTray::~StatusIconTray() {
  if (icon_ != nullptr) {
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
  }
  if (menu_ != nullptr) {
    // The entries only point at widgets held by the menu, so they have to be visited before the
    // menu is destroyed.
    for (const auto& entry : entries_) g_signal_handlers_disconnect_by_data(entry.widget, this);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void StatusIconTray::on_item_activated(GtkMenuItem* item, gpointer self_pointer) {
  auto* self = static_cast<StatusIconTray*>(self_pointer);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  // A check item has toggled before this handler runs (its class handler runs first).
  const bool checked = GTK_IS_CHECK_MENU_ITEM(item) &&
                       gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
  if (id != nullptr && self->callbacks_.menu_chosen) self->callbacks_.menu_chosen(id, checked);
}

void StatusIconTray::on_popup_menu(GtkStatusIcon* icon, guint button, guint time,
                                   gpointer self_pointer) {
  auto* self = static_cast<StatusIconTray*>(self_pointer);
  // The position function needs the status icon as its user data, hence icon right after it.
  // Button and time come from the triggering event, so GTK can tie the menu's input grab to that
  // click.
  gtk_menu_popup(GTK_MENU(self->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                 button, time);
}

gboolean StatusIconTray::on_button_release(GtkStatusIcon*, GdkEventButton* event,
                                           gpointer self_pointer) {
  auto* self = static_cast<StatusIconTray*>(self_pointer);
  // Left button up opens the popup; the right button belongs to the menu ("popup-menu").
  if (event->button == GDK_BUTTON_PRIMARY && self->callbacks_.left_click) {
    self->callbacks_.left_click();
  }
  // FALSE lets the event go on to other handlers.
  return FALSE;
}

}  // namespace corvane::linux_shell

G_GNUC_END_IGNORE_DEPRECATIONS
