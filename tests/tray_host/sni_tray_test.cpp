// The tray as a StatusNotifierItem, against a watcher and a host written here, on a private
// session bus (a dbus-daemon of the test's own). StatusNotifierTray.* needs only the bus; the
// moves between the item and the XEmbed icon (StatusNotifierFallback.*) also need an X display
// with a tray host and skip without DISPLAY: scripts/suites/46-sni-tray runs them for real.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/tray/linux_tray.hpp"
#include "test_png.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using corvane::TrayItem;
using linux_tray::DesktopTray;
using linux_tray::DesktopTrayEvents;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherXml = R"(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 </interface>
</node>)";

// Runs the default context (where both the tray and the test's watcher and host are served)
// until `condition` holds; bounded so a tray that never answers fails the test.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds bound = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

GDBusConnection* connect_to(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// A StatusNotifierWatcher as a desktop's panel runs one: it takes the well-known name and
// records who registers which item. `refuse` answers every registration with an error.
class Watcher {
 public:
  Watcher(const std::string& address, bool refuse = false) : refuse_(refuse) {
    connection_ = connect_to(address);
    if (connection_ == nullptr) return;
    node_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable{
        &Watcher::method_call, &Watcher::get_property, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node_->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kWatcherName, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) {
      guint32 answer = 0;
      g_variant_get(reply, "(u)", &answer);
      owned_ = answer == 1;
      g_variant_unref(reply);
    }
  }
  ~Watcher() { stop(); }
  // The watcher's process ends: its connection, and so its name, go.
  void stop() {
    if (connection_ == nullptr) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    node_ = nullptr;
  }
  bool owned() const { return owned_; }
  struct Registration {
    std::string sender;
    std::string service;
  };
  const std::vector<Registration>& registrations() const { return registrations_; }

 private:
  static void method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<Watcher*>(self_pointer);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      if (self->refuse_) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                              "no more items");
        return;
      }
      self->registrations_.push_back({sender, service});
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GError**, gpointer) {
    if (std::string(property) == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_boolean(TRUE);
  }

  bool refuse_;
  bool owned_ = false;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<Registration> registrations_;
};

// The tray host's side: reads the item and its menu and acts on them, as a panel does. Calls
// are made asynchronously and waited for by running the loop, since the item answers from the
// same thread.
class Host {
 public:
  explicit Host(const std::string& address) : connection_(connect_to(address)) {}
  ~Host() {
    for (const guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }
  bool connected() const { return connection_ != nullptr; }

  // The reply, or nullopt with the error's text in `error`.
  std::optional<GVariant*> call(const std::string& service, const char* path, const char* interface,
                                const char* method, GVariant* parameters,
                                std::string* error = nullptr) {
    struct Result {
      bool done = false;
      GVariant* reply = nullptr;
      std::string error;
    } result;
    g_dbus_connection_call(
        connection_, service.c_str(), path, interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
        +[](GObject* source, GAsyncResult* async, gpointer data) {
          auto* out = static_cast<Result*>(data);
          GError* failure = nullptr;
          out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), async, &failure);
          if (failure != nullptr) out->error = failure->message;
          g_clear_error(&failure);
          out->done = true;
        },
        &result);
    if (!pump_until([&] { return result.done; })) return std::nullopt;
    if (error != nullptr) *error = result.error;
    if (result.reply == nullptr) return std::nullopt;
    return result.reply;
  }

  GVariant* item_property(const std::string& service, const char* name) {
    auto reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(*reply, "(v)", &value);
    g_variant_unref(*reply);
    return value;
  }

  // The menu's entries below the root: (id, properties) in order.
  struct MenuItem {
    int id;
    GVariant* props;  // a{sv}, owned by the test's cleanup
  };
  std::vector<MenuItem> menu_items(const std::string& service, const std::string& path) {
    std::vector<MenuItem> items;
    auto reply = call(service, path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return items;
    GVariant* layout = g_variant_get_child_value(*reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
      items.push_back({id, props});
      keep_.push_back(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(*reply);
    return items;
  }

  // Records the menu's signals, as a host showing the menu listens for them.
  void listen_to_menu() {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_, nullptr, "com.canonical.dbusmenu", nullptr, "/MenuBar", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
            GVariant* parameters, gpointer self) {
          gchar* printed = g_variant_print(parameters, FALSE);
          static_cast<Host*>(self)->signals_.emplace_back(signal, printed);
          g_free(printed);
        },
        this, nullptr));
  }
  // Each signal as its name and its printed arguments.
  std::vector<std::pair<std::string, std::string>> signals_;

  std::vector<GVariant*> keep_;  // the menu items' properties, released by the test

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

 private:
  GDBusConnection* connection_;
  std::vector<guint> subscriptions_;
};

std::string string_prop(GVariant* props, const char* name) {
  const gchar* value = nullptr;
  return g_variant_lookup(props, name, "&s", &value) ? value : "";
}
std::optional<int> int_prop(GVariant* props, const char* name) {
  gint32 value = 0;
  if (!g_variant_lookup(props, name, "i", &value)) return std::nullopt;
  return value;
}

const std::vector<TrayItem> kMenu = {
    {TrayItem::Kind::Item, "open", "직접 입력해서 고치기", false},
    {TrayItem::Kind::Item, "settings", "설정…", false},
    {TrayItem::Kind::Check, "pause", "일시정지", false},
    {TrayItem::Kind::Separator, "", "", false},
    {TrayItem::Kind::Item, "quit", "종료_", false},
};

class StatusNotifierTray : public ::testing::Test {
 protected:
  void SetUp() override {
    restore_display();  // remembers it, before the first bus exists
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    restore_display();
    address_ = g_test_dbus_get_bus_address(bus_) ? g_test_dbus_get_bus_address(bus_) : "";
    ASSERT_FALSE(address_.empty()) << "no private session bus (is dbus-daemon installed?)";
    // The tray finds the session bus the way the program does: from the environment.
    ASSERT_EQ(std::string(g_getenv("DBUS_SESSION_BUS_ADDRESS")), address_);
    tray_png_ = solid_png(32, 32, 0, 0, 255, 255);
    // Two sizes with known straight-alpha colours: the pixmaps must carry them unpremultiplied,
    // alpha first.
    icon_16_ = solid_png(16, 16, 0x25, 0x63, 0xeb, 0x80);
    icon_48_ = solid_png(48, 48, 0x10, 0x20, 0x30, 0xff);
  }
  void TearDown() override {
    tray_.reset();
    host_.reset();
    watchers_.clear();
    pump_until([] { return false; }, 50ms);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    restore_display();
  }

  // The private bus unsets DISPLAY as it comes up and goes down (against X11 bus autolaunch);
  // the XEmbed icon needs it, so it is put back as the test run found it.
  static void restore_display() {
    static const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    if (!display.empty()) g_setenv("DISPLAY", display.c_str(), TRUE);
  }

  Watcher& start_watcher(bool refuse = false) {
    watchers_.push_back(std::make_unique<Watcher>(address_, refuse));
    EXPECT_TRUE(watchers_.back()->owned());
    return *watchers_.back();
  }

  std::expected<std::unique_ptr<DesktopTray>, std::string> make_tray() {
    DesktopTrayEvents events;
    events.left_click = [this] { ++left_clicks_; };
    // As the application does: the choice is recorded, and a check item's tick set to it.
    events.menu_chosen = [this](const std::string& id, bool checked) {
      chosen_.emplace_back(id, checked);
      if (id == "pause") tray_->set_checked(id, checked);
    };
    events.menu_requested = [this](int x, int y, unsigned long time) {
      menus_.push_back({x, y, static_cast<int>(time)});
    };
    return DesktopTray::create(g_main_context_default(), kMenu,
                               {"com.corvane.desktop", "누리결", tray_png_, {icon_16_, icon_48_}},
                               std::move(events));
  }

  void create_tray() {
    auto tray = make_tray();
    ASSERT_TRUE(tray.has_value()) << tray.error();
    tray_ = std::move(*tray);
  }

  Host& host() {
    if (!host_) host_ = std::make_unique<Host>(address_);
    return *host_;
  }

  GTestDBus* bus_ = nullptr;
  std::string address_;
  std::vector<unsigned char> tray_png_, icon_16_, icon_48_;
  std::vector<std::unique_ptr<Watcher>> watchers_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<DesktopTray> tray_;
  int left_clicks_ = 0;
  std::vector<std::pair<std::string, bool>> chosen_;
  std::vector<std::array<int, 3>> menus_;
};

TEST_F(StatusNotifierTray, RegistersWithTheWatcherAndShowsIdentityIconTooltipAndMenu) {
  Watcher& watcher = start_watcher();
  create_tray();
  ASSERT_TRUE(pump_until([&] { return tray_->on_status_notifier(); }));
  EXPECT_FALSE(tray_->xembed_shown()) << "the XEmbed icon while a watcher holds the item";
  ASSERT_EQ(watcher.registrations().size(), 1u);
  const std::string service = watcher.registrations()[0].service;
  EXPECT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");

  Host& h = host();
  ASSERT_TRUE(h.connected());
  auto text = [&](const char* name) {
    GVariant* value = h.item_property(service, name);
    std::string out = value ? g_variant_get_string(value, nullptr) : "<missing>";
    if (value) g_variant_unref(value);
    return out;
  };
  EXPECT_EQ(text("Id"), "com.corvane.desktop");
  EXPECT_EQ(text("Title"), "누리결");
  EXPECT_EQ(text("Category"), "ApplicationStatus");
  EXPECT_EQ(text("Status"), "Active");

  GVariant* tooltip = h.item_property(service, "ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const gchar* tip_title = nullptr;
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, nullptr);
  EXPECT_STREQ(tip_title, "누리결");
  g_variant_unref(tooltip);

  GVariant* is_menu = h.item_property(service, "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu)) << "a left click must be ours, not the menu";
  g_variant_unref(is_menu);

  GVariant* pixmaps = h.item_property(service, "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 2u);
  struct Expected {
    int side;
    unsigned char a, r, g, b;
  };
  const Expected expected[] = {{16, 0x80, 0x25, 0x63, 0xeb}, {48, 0xff, 0x10, 0x20, 0x30}};
  for (gsize i = 0; i < 2; ++i) {
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
    gsize size = 0;
    const auto* data =
        static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_EQ(width, expected[i].side);
    EXPECT_EQ(height, expected[i].side);
    ASSERT_EQ(size, static_cast<gsize>(width * height * 4));
    // Network byte order ARGB32, straight alpha: the last pixel as well as the first.
    for (const gsize at : {gsize{0}, size - 4}) {
      EXPECT_EQ(data[at + 0], expected[i].a);
      EXPECT_EQ(data[at + 1], expected[i].r);
      EXPECT_EQ(data[at + 2], expected[i].g);
      EXPECT_EQ(data[at + 3], expected[i].b);
    }
    g_variant_unref(bytes);
  }
  g_variant_unref(pixmaps);

  GVariant* menu_path = h.item_property(service, "Menu");
  ASSERT_NE(menu_path, nullptr);
  const std::string path = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);
  const auto items = h.menu_items(service, path);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(string_prop(items[0].props, "label"), "직접 입력해서 고치기");
  EXPECT_EQ(string_prop(items[1].props, "label"), "설정…");
  EXPECT_EQ(string_prop(items[2].props, "label"), "일시정지");
  EXPECT_EQ(string_prop(items[2].props, "toggle-type"), "checkmark");
  EXPECT_EQ(int_prop(items[2].props, "toggle-state"), 0);
  EXPECT_EQ(string_prop(items[3].props, "type"), "separator");
  // An underscore would be a mnemonic marker to the host; it must show as itself.
  EXPECT_EQ(string_prop(items[4].props, "label"), "종료__");
  EXPECT_EQ(string_prop(items[0].props, "toggle-type"), "");
  for (auto* props : h.keep_) g_variant_unref(props);
}

TEST_F(StatusNotifierTray, ActivateAndEachMenuEntryReachTheirHandlersAndThePauseTickFollows) {
  Watcher& watcher = start_watcher();
  create_tray();
  ASSERT_TRUE(pump_until([&] { return tray_->on_status_notifier(); }));
  const std::string service = watcher.registrations().at(0).service;
  Host& h = host();
  h.listen_to_menu();
  const auto items = h.menu_items(service, "/MenuBar");
  ASSERT_EQ(items.size(), 5u);
  for (auto* props : h.keep_) g_variant_unref(props);
  h.keep_.clear();

  // A left click on the item.
  ASSERT_TRUE(h.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                     g_variant_new("(ii)", 100, 200)));
  ASSERT_TRUE(pump_until([&] { return left_clicks_ == 1; }));
  // A middle click means nothing; a host that draws no menu asks the item to show its own.
  ASSERT_TRUE(h.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                     "SecondaryActivate", g_variant_new("(ii)", 1, 2)));
  ASSERT_TRUE(h.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                     g_variant_new("(ii)", 30, 40)));
  ASSERT_TRUE(pump_until([&] { return menus_.size() == 1; }));
  EXPECT_EQ(menus_[0], (std::array<int, 3>{30, 40, 0}));
  EXPECT_EQ(left_clicks_, 1);

  auto event = [&](int id, const char* what) {
    return h
        .call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
              g_variant_new("(isvu)", id, what, g_variant_new_int32(0), 0u))
        .has_value();
  };
  auto pause_state = [&]() -> std::optional<int> {
    auto reply = h.call(service, "/MenuBar", "com.canonical.dbusmenu", "GetProperty",
                        g_variant_new("(is)", items[2].id, "toggle-state"));
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(*reply, "(v)", &value);
    const int state = g_variant_get_int32(value);
    g_variant_unref(value);
    g_variant_unref(*reply);
    return state;
  };

  // Hovering and opening are not choices.
  ASSERT_TRUE(event(items[0].id, "hovered"));
  ASSERT_TRUE(event(items[0].id, "opened"));
  // Each entry, in menu order, as the host reports a click on it.
  struct Case {
    std::size_t index;
    std::pair<std::string, bool> reported;
    int pause_after;
  };
  const Case cases[] = {
      {0, {"open", false}, 0},  {1, {"settings", false}, 0}, {2, {"pause", true}, 1},
      {2, {"pause", false}, 0}, {4, {"quit", false}, 0},
  };
  for (const auto& c : cases) {
    chosen_.clear();
    h.signals_.clear();
    ASSERT_TRUE(event(items[c.index].id, "clicked"));
    ASSERT_TRUE(pump_until([&] { return chosen_.size() == 1; })) << c.reported.first;
    EXPECT_EQ(chosen_[0], c.reported);
    EXPECT_EQ(pause_state(), c.pause_after) << c.reported.first;
    if (c.reported.first == "pause") {
      // The host showing the menu is told of the new tick.
      ASSERT_TRUE(pump_until([&] { return h.signals_.size() >= 2; }));
      EXPECT_EQ(h.signals_[0].first, "ItemsPropertiesUpdated");
      EXPECT_NE(h.signals_[0].second.find("'toggle-state': <" + std::to_string(c.pause_after)),
                std::string::npos)
          << h.signals_[0].second;
      EXPECT_EQ(h.signals_[1].first, "LayoutUpdated");
    }
  }
  // A separator is not a choice; an id the menu does not have is an error to the host.
  chosen_.clear();
  ASSERT_TRUE(event(items[3].id, "clicked"));
  std::string error;
  EXPECT_FALSE(h.call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", 99, "clicked", g_variant_new_int32(0), 0u), &error));
  EXPECT_NE(error.find("99"), std::string::npos) << error;
  pump_until([] { return false; }, 50ms);
  EXPECT_TRUE(chosen_.empty());

  // The program sets the tick itself: the menu shows it and the host hears of it; setting the
  // state it already has says nothing.
  h.signals_.clear();
  tray_->set_checked("pause", true);
  EXPECT_TRUE(tray_->checked("pause"));
  EXPECT_EQ(pause_state(), 1);
  ASSERT_TRUE(pump_until([&] { return h.signals_.size() >= 2; }));
  EXPECT_NE(h.signals_[0].second.find("'toggle-state': <1>"), std::string::npos);
  h.signals_.clear();
  tray_->set_checked("pause", true);
  tray_->set_checked("no-such-item", true);
  pump_until([] { return false; }, 100ms);
  EXPECT_TRUE(h.signals_.empty());
  // The user's next choice toggles from the state the program set.
  chosen_.clear();
  ASSERT_TRUE(event(items[2].id, "clicked"));
  ASSERT_TRUE(pump_until([&] { return chosen_.size() == 1; }));
  EXPECT_EQ(chosen_[0], (std::pair<std::string, bool>{"pause", false}));
}

TEST_F(StatusNotifierTray, RegistersAgainWithAWatcherThatRestartsAndGivesUpOnOneThatRefuses) {
  start_watcher();
  create_tray();
  ASSERT_TRUE(pump_until([&] { return tray_->on_status_notifier(); }));
  watchers_.back()->stop();
  ASSERT_TRUE(pump_until([&] { return !tray_->on_status_notifier(); }));
  // Another watcher (the panel restarted) gets the same item.
  Watcher& second = start_watcher();
  ASSERT_TRUE(pump_until([&] { return tray_->on_status_notifier(); }));
  ASSERT_EQ(second.registrations().size(), 1u);
  second.stop();
  ASSERT_TRUE(pump_until([&] { return !tray_->on_status_notifier(); }));
  // A watcher that refuses the item leaves it unregistered.
  Watcher& refusing = start_watcher(/*refuse=*/true);
  pump_until([] { return false; }, 300ms);
  EXPECT_TRUE(refusing.owned());
  EXPECT_FALSE(tray_->on_status_notifier());
}

// With an X display and a tray host: the XEmbed icon stands in exactly while no watcher holds
// the item.
TEST_F(StatusNotifierTray, XembedIconDocksOnlyWhileNoWatcherHoldsTheItem) {
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "no DISPLAY; run under scripts/with-display";
  create_tray();
  EXPECT_TRUE(tray_->xembed_shown()) << "no watcher at start: the XEmbed icon";
  ASSERT_TRUE(pump_until([&] { return tray_->xembed() && tray_->xembed()->embedded(); }, 10s))
      << "the tray host did not dock the icon";
  EXPECT_FALSE(tray_->on_status_notifier());

  start_watcher();
  ASSERT_TRUE(pump_until([&] { return tray_->on_status_notifier(); }));
  EXPECT_FALSE(tray_->xembed_shown()) << "both at once";

  watchers_.back()->stop();
  ASSERT_TRUE(pump_until([&] { return tray_->xembed() && tray_->xembed()->embedded(); }, 10s))
      << "the watcher went and the icon did not dock again";
  EXPECT_FALSE(tray_->on_status_notifier());

  // A watcher that is running at start keeps the XEmbed icon from ever appearing.
  tray_.reset();
  start_watcher();
  create_tray();
  EXPECT_FALSE(tray_->xembed_shown());
  ASSERT_TRUE(pump_until([&] { return tray_->on_status_notifier(); }));
  EXPECT_FALSE(tray_->xembed_shown());

  // One that refuses: the icon docks after all.
  tray_.reset();
  watchers_.clear();
  start_watcher(/*refuse=*/true);
  create_tray();
  ASSERT_TRUE(pump_until([&] { return tray_->xembed() && tray_->xembed()->embedded(); }, 10s));
  EXPECT_FALSE(tray_->on_status_notifier());
}

}  // namespace
}  // namespace corvane::testing
