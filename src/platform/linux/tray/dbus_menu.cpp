/*
 * Exports a flat tray menu on D-Bus as a com.canonical.dbusmenu object, so that another process
 * can draw it and send back the choices. GDBus hands calls to method_call, which checks ids,
 * builds its answers through layout and properties, and passes events to event, which reports a
 * click to clicked_ by index. Id 0 is the root and entry i has id i + 1, a mapping the methods
 * share. In the other direction, check_changed announces a new check state by signals and raises
 * revision_, which GetLayout reports.
 */
#include "platform/linux/tray/dbus_menu.hpp"

#include <algorithm>
#include <utility>

namespace corvane::linux_tray {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";
// The version of the protocol whose layout and events this serves.
constexpr guint32 kProtocolVersion = 3;

// GDBus checks incoming arguments and our replies against these signatures, so method_call can
// unpack parameters without testing their types. A signature changed here needs the same change in
// the matching g_variant_get and g_variant_new format strings.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/>
   <arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/>
   <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/>
   <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/>
   <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/>
   <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
   <arg type="u" name="revision"/>
   <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
   <arg type="i" name="id"/>
   <arg type="u" name="timestamp"/>
  </signal>
 </interface>
</node>)xml";

// An underscore marks a mnemonic in a dbusmenu label; ours are plain text, so each is doubled.
std::string label_text(const std::string& text) {
  // For example, "a_b" is sent as "a__b", which a host draws as "a_b" again.
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// An empty list of names asks for all properties, not for none.
bool wanted(const std::vector<std::string>& names, const char* name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// The strings are borrowed from the array during the walk and copied into the result, so callers
// may unref the array straight afterwards.
std::vector<std::string> string_list(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name)) out.emplace_back(name);
  return out;
}

GDBusInterfaceInfo* interface_info() {
  // Parsed once; the interface description lives as long as the process.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Borrowed from the static node, so callers must not free it.
  return g_dbus_node_info_lookup_interface(node, kInterface);
}

}  // namespace

DbusMenu::DbusMenu(GDBusConnection* connection, std::string path,
                   const std::vector<TrayItem>& entries, std::function<void(std::size_t)> clicked)
    : connection_(connection),
      path_(std::move(path)),
      entries_(entries),
      clicked_(std::move(clicked)) {}

std::expected<std::unique_ptr<DbusMenu>, std::string> DbusMenu::create(
    GDBusConnection* connection, const char* object_path, const std::vector<TrayItem>& entries,
    std::function<void(std::size_t index)> clicked) {
  std::unique_ptr<DbusMenu> self(
      new DbusMenu(connection, object_path, entries, std::move(clicked)));
  // The null slot is the property setter, which is not needed because the interface declares its
  // properties read-only.
  static const GDBusInterfaceVTable vtable{
      &DbusMenu::method_call, &DbusMenu::get_property, nullptr, {}};
  GError* error = nullptr;
  // GDBus keeps self.get() as a raw pointer for the callbacks. It stays valid when the unique_ptr
  // is moved out to the caller, because the object itself does not move.
  self->registration_ = g_dbus_connection_register_object(connection, object_path, interface_info(),
                                                          &vtable, self.get(), nullptr, &error);
  // 0 is GDBus's failure value, so when self is dropped here its destructor finds nothing to
  // unregister.
  if (self->registration_ == 0) {
    std::string why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("cannot export the tray menu: " + why);
  }
  return self;
}

DbusMenu::~DbusMenu() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
}

// The id must be 0 or belong to an entry: it is not checked here, and another value would index
// outside entries_. Callers test it with known or derive it from a valid index. The result is a
// floating a{sv} holding just the properties asked for, possibly empty, which the caller or the
// enclosing variant takes over.
GVariant* DbusMenu::properties(int id, const std::vector<std::string>& names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name)) {
      g_variant_builder_add(&props, "{sv}", name, value);
    } else {
      // The value was created before the filter ran and is still floating, so it is sunk and
      // released here; otherwise it would leak.
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  if (id == 0) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
  }
  const TrayItem& entry = entries_[static_cast<std::size_t>(id - 1)];
  if (entry.kind == TrayItem::Kind::Separator) {
    add("type", g_variant_new_string("separator"));
    add("visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&props);
  }
  add("label", g_variant_new_string(label_text(entry.text).c_str()));
  add("enabled", g_variant_new_boolean(TRUE));
  add("visible", g_variant_new_boolean(TRUE));
  if (entry.kind == TrayItem::Kind::Check) {
    add("toggle-type", g_variant_new_string("checkmark"));
    // The state goes out as an integer, 1 for checked and 0 for unchecked, rather than as a
    // boolean.
    add("toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
  }
  return g_variant_builder_end(&props);
}

// Returns a floating tuple of id, properties and children. With three entries, layout(0, -1, {})
// holds children 1, 2 and 3, each built with depth 0 and so with an empty child list, while
// layout(0, 0, {}) holds no children. As the menu is one level deep, depths other than 0 give the
// same result for the root.
GVariant* DbusMenu::layout(int id, int depth, const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children; depth 0 asks for the item alone, -1 for everything below it.
  if (id == 0 && depth != 0) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      g_variant_builder_add(&children, "v", layout(static_cast<int>(i + 1), 0, names));
    }
  }
  // The @ takes the finished property map as it is, while av ends the children builder and clears
  // it, so neither needs freeing here.
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

void DbusMenu::event(int id, const std::string& event_id) {
  // The root is no choice; hovering, opening and closing are the host's own business.
  if (id <= 0 || !known(id) || event_id != "clicked") return;
  // Back from protocol id to position: id 3 is entries_[2].
  const auto index = static_cast<std::size_t>(id - 1);
  if (entries_[index].kind == TrayItem::Kind::Separator) return;
  if (clicked_) clicked_(index);
}

// The properties are read from entries_ during this call, so the new state must already be there.
// An index past the end is ignored.
void DbusMenu::check_changed(std::size_t index) {
  if (index >= entries_.size()) return;
  const int id = static_cast<int>(index + 1);
  const std::vector<std::string> names{"toggle-state"};
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  // For index 2 with a checked entry this adds id 3 with toggle-state 1; an entry that is not a
  // check item would give an empty map.
  g_variant_builder_add(&updated, "(i@a{sv})", id, properties(id, names));
  (void)g_dbus_connection_emit_signal(
      connection_, nullptr, path_.c_str(), kInterface, "ItemsPropertiesUpdated",
      g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
  // Raised before the second signal, so the revision announced is the one a following GetLayout
  // returns. The 0 in that signal names the root as the parent whose layout changed.
  ++revision_;
  (void)g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kInterface,
                                      "LayoutUpdated", g_variant_new("(ui)", revision_, 0),
                                      nullptr);
}

// Each branch must answer the invocation exactly once, because answering gives it up. The
// unknown_id helper sends the answer itself, which is why its callers return with it.
void DbusMenu::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self_pointer) {
  auto* self = static_cast<DbusMenu*>(self_pointer);
  const std::string name = method;
  auto unknown_id = [invocation](int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item with id %d", id);
  };
  if (name == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = -1;
    GVariant* names = nullptr;
    // The @as form hands over a reference to the array, dropped below once the names are copied.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    const auto wanted_names = string_list(names);
    g_variant_unref(names);
    // Neither layout nor properties checks the id, so an unknown parent has to be turned away
    // here.
    if (!self->known(parent)) return unknown_id(parent);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", self->revision_,
                                                        self->layout(parent, depth, wanted_names)));
  } else if (name == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    const auto wanted_names = string_list(names);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    // Ids that are not ours are left out, as the protocol allows.
    while (g_variant_iter_next(&iter, "i", &id)) {
      if (self->known(id)) {
        g_variant_builder_add(&out, "(i@a{sv})", id, self->properties(id, wanted_names));
      }
    }
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    if (!self->known(id)) return unknown_id(id);
    // Asking properties for this single name keeps one definition of what each item has. The
    // lookup then finds nothing for, say, the label of a separator or the toggle-state of a plain
    // item, and the call is answered with an error.
    GVariant* props = self->properties(id, {property});
    g_variant_ref_sink(props);
    // The lookup returns a reference of its own, so the value survives the release of props.
    GVariant* value = g_variant_lookup_value(props, property, nullptr);
    g_variant_unref(props);
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "menu item %d has no property %s", id, property);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const gchar* event_id = nullptr;
    // The event name points into parameters, which the invocation keeps alive. Answering gives the
    // invocation up, so the name is copied first. The two null places skip the data and the
    // timestamp.
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    // Answered before acting: the action may take a while (the popup) or end the loop (quit).
    const std::string chosen = event_id;
    if (!self->known(id)) return unknown_id(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->event(id, chosen);
  } else if (name == "EventGroup") {
    GVariant* events = g_variant_get_child_value(parameters, 0);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Events are gathered first and acted on after the reply, as for a single Event. The names are
    // copied because the array is released before they are used. With three entries, events for
    // ids 2 and 9 give a reply listing 9, then one call to event with id 2.
    std::vector<std::pair<int, std::string>> accepted;
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    gint32 id = 0;
    const gchar* event_id = nullptr;
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      if (self->known(id)) {
        accepted.emplace_back(id, event_id);
      } else {
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_unref(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (const auto& [event_id_number, event_name] : accepted) {
      self->event(event_id_number, event_name);
    }
  } else if (name == "AboutToShow") {
    // The menu never changes as it opens.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    GVariant* ids = g_variant_get_child_value(parameters, 0);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    while (g_variant_iter_next(&iter, "i", &id)) {
      // No item ever needs an update, so the ids are only checked: the reply pairs an empty update
      // list with the unknown ids.
      if (!self->known(id)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_unref(ids);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@aiai)", g_variant_new("ai", nullptr), &errors));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }
}

// The values are the same for every menu, so the user data is not used. GDBus expects an error to
// be set whenever null is returned, which the last lines do for an unknown name.
GVariant* DbusMenu::get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError** error, gpointer) {
  const std::string name = property;
  if (name == "Version") return g_variant_new_uint32(kProtocolVersion);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace corvane::linux_tray
