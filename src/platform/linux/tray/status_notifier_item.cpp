#include "platform/linux/tray/status_notifier_item.hpp"

#include <unistd.h>

#include <utility>

namespace corvane::linux_tray {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// No timeout on the registration: a watcher may answer only once its panel has started (the
// AppIndicator extension waits for GNOME Shell to start), and giving up on it early would put
// the XEmbed icon beside the item it then shows. A watcher that dies instead of answering drops
// its name, and that ends the wait.
constexpr int kRegisterTimeoutMs = G_MAXINT;
// The bus answers these at once; a bus that does not must not hold the program's start-up
// (GDBus's own default is 25 s), and without an answer the XEmbed icon stands in.
constexpr int kBusCallTimeoutMs = 500;
// RequestName's flag and answer (the bus specification's numbers).
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;

constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <method name="ContextMenu">
   <arg type="i" name="x" direction="in"/>
   <arg type="i" name="y" direction="in"/>
  </method>
  <method name="Activate">
   <arg type="i" name="x" direction="in"/>
   <arg type="i" name="y" direction="in"/>
  </method>
  <method name="SecondaryActivate">
   <arg type="i" name="x" direction="in"/>
   <arg type="i" name="y" direction="in"/>
  </method>
  <method name="Scroll">
   <arg type="i" name="delta" direction="in"/>
   <arg type="s" name="orientation" direction="in"/>
  </method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus">
   <arg type="s" name="status"/>
  </signal>
 </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed once; the interface description lives as long as the process.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return g_dbus_node_info_lookup_interface(node, kItemInterface);
}

GVariant* pixmap_array(const std::vector<SniPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixmap : pixmaps) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Runs the calls that attach sources (signal subscriptions, name watches, async replies) with
// `context` as the thread's default, which is where GDBus delivers their callbacks.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ContextScope() { g_main_context_pop_thread_default(context_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace

StatusNotifierItem::StatusNotifierItem(GMainContext* context, StatusNotifierLook look,
                                       StatusNotifierEvents events)
    : context_(context), look_(std::move(look)), events_(std::move(events)) {}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(
    GMainContext* context, StatusNotifierLook look, const std::vector<TrayItem>& menu,
    StatusNotifierEvents events) {
  std::unique_ptr<StatusNotifierItem> self(
      new StatusNotifierItem(context, std::move(look), std::move(events)));
  ContextScope scope(context);
  GError* error = nullptr;
  // A connection of its own: closing it when the item goes takes the item off the bus at once.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address != nullptr) {
    self->connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (self->connection_ == nullptr) {
    std::string why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("no session bus: " + why);
  }
  self->pixmaps_ = pixmap_array(self->look_.pixmaps);

  static const GDBusInterfaceVTable vtable{
      &StatusNotifierItem::method_call, &StatusNotifierItem::get_property, nullptr, {}};
  self->item_registration_ = g_dbus_connection_register_object(
      self->connection_, kItemPath, interface_info(), &vtable, self.get(), nullptr, &error);
  if (self->item_registration_ == 0) {
    std::string why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("cannot export the tray item: " + why);
  }
  StatusNotifierItem* raw = self.get();
  auto exported_menu = DbusMenu::create(self->connection_, kMenuPath, menu, [raw](std::size_t i) {
    if (raw->events_.menu_clicked) raw->events_.menu_clicked(i);
  });
  if (!exported_menu) return std::unexpected(exported_menu.error());
  self->menu_ = std::move(*exported_menu);

  // The conventional well-known name; should the bus refuse it, the unique name does the same
  // job, since watchers accept either.
  self->bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  GVariant* reply = g_dbus_connection_call_sync(
      self->connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", self->bus_name_.c_str(), kDoNotQueue),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr);
  guint32 answer = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
  }
  if (answer != kPrimaryOwner)
    self->bus_name_ = g_dbus_connection_get_unique_name(self->connection_);

  self->watch_ = g_bus_watch_name_on_connection(
      self->connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer item) {
        static_cast<StatusNotifierItem*>(item)->watcher_appeared(owner);
      },
      +[](GDBusConnection*, const gchar*, gpointer item) {
        static_cast<StatusNotifierItem*>(item)->watcher_vanished();
      },
      self.get(), nullptr);
  return self;
}

StatusNotifierItem::~StatusNotifierItem() {
  cancel_registration();
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  menu_.reset();
  if (connection_ != nullptr) {
    if (item_registration_ != 0) {
      g_dbus_connection_unregister_object(connection_, item_registration_);
    }
    // Closing drops the name: the watcher sees the item go without waiting for our exit.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (pixmaps_ != nullptr) g_variant_unref(pixmaps_);
}

bool StatusNotifierItem::watcher_running() {
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

void StatusNotifierItem::watcher_appeared(const std::string& owner) {
  if (owner == registered_with_ || owner == registering_with_) return;
  cancel_registration();
  pending_ = g_cancellable_new();
  registering_with_ = owner;
  struct Call {
    StatusNotifierItem* item;
    std::string owner;
  };
  ContextScope scope(context_);
  // To the watcher's unique name: a reply then comes from the watcher we saw appear.
  g_dbus_connection_call(
      connection_, owner.c_str(), kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs,
      pending_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (reply != nullptr) g_variant_unref(reply);
        // A cancelled call belongs to an item that is gone or to a watcher given up on.
        if (!cancelled) call->item->registered_with(call->owner, reply != nullptr);
      },
      new Call{this, owner});
}

void StatusNotifierItem::registered_with(const std::string& owner, bool accepted) {
  if (owner != registering_with_) return;
  registering_with_.clear();
  if (pending_ != nullptr) {
    g_object_unref(pending_);
    pending_ = nullptr;
  }
  registered_with_ = accepted ? owner : std::string();
  if (events_.registration) events_.registration(accepted);
}

void StatusNotifierItem::watcher_vanished() {
  cancel_registration();
  registering_with_.clear();
  registered_with_.clear();
  if (events_.registration) events_.registration(false);
}

void StatusNotifierItem::cancel_registration() {
  if (pending_ == nullptr) return;
  g_cancellable_cancel(pending_);
  g_object_unref(pending_);
  pending_ = nullptr;
}

void StatusNotifierItem::check_changed(std::size_t index) {
  if (menu_) menu_->check_changed(index);
}

void StatusNotifierItem::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation, gpointer self_pointer) {
  auto* self = static_cast<StatusNotifierItem*>(self_pointer);
  const std::string name = method;
  gint32 x = 0;
  gint32 y = 0;
  if (name == "Activate" || name == "ContextMenu") g_variant_get(parameters, "(ii)", &x, &y);
  // Answered first: what follows may take a while or end the program.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Activate") {
    if (self->events_.activate) self->events_.activate();
  } else if (name == "ContextMenu") {
    if (self->events_.context_menu) self->events_.context_menu(x, y);
  }
  // SecondaryActivate (a middle click) and Scroll mean nothing to this icon.
}

GVariant* StatusNotifierItem::get_property(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar* property, GError** error,
                                           gpointer self_pointer) {
  auto* self = static_cast<StatusNotifierItem*>(self_pointer);
  const std::string name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(self->look_.id.c_str());
  if (name == "Title") return g_variant_new_string(self->look_.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // No theme icon name: the pixmaps are the icon, so it looks the same installed or not.
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "IconPixmap") return g_variant_ref(self->pixmaps_);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->look_.title.c_str(), "");
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace corvane::linux_tray
