// The global shortcut on X11: a passive key grab on the root window, on a connection of its own
// whose socket is watched on a GLib main context, so the handler runs on that context's thread
// (the UI thread). Registration and unregistration belong on that thread too.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <glib.h>

#include "platform/desktop.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "platform/linux/x11/x11_event_source.hpp"

namespace corvane::x11 {

class X11ShortcutService final : public ShortcutService {
 public:
  // context nullptr: GLib's default context. display_name nullptr: $DISPLAY.
  static std::expected<std::unique_ptr<X11ShortcutService>, std::string> create(
      GMainContext* context, const char* display_name = nullptr);
  ~X11ShortcutService() override;
  X11ShortcutService(const X11ShortcutService&) = delete;
  X11ShortcutService& operator=(const X11ShortcutService&) = delete;

  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override;
  std::expected<void, std::string> unregister_all() override;
  void set_handler(std::function<void(ShortcutState)> handler) override;

 private:
  X11ShortcutService(std::unique_ptr<XConnection> connection, GMainContext* context);
  void handle(const XEvent& event);
  // The lock-key masks a grab must also cover, so Caps Lock or Num Lock never disable it.
  std::vector<unsigned int> lock_variants() const;
  void ungrab(KeyCode keycode, unsigned int modifiers);
  // The press activated our passive grab, which would keep the whole keyboard ours until the key
  // goes up; the grab's synthetic Ctrl+C must reach the application instead, so we let go at
  // once and learn of the release by watching the key.
  void release_keyboard(Time time);
  void watch_for_release();
  void stop_watching();
  static gboolean poll_release(gpointer self);

  std::unique_ptr<XConnection> connection_;
  Display* display_;
  Window root_;
  GMainContext* context_;  // one reference held
  std::unique_ptr<XEventSource> events_;
  std::function<void(ShortcutState)> handler_;
  struct Grab {
    KeyCode keycode;
    unsigned int modifiers;
  };
  std::optional<Grab> grab_;
  // Polls the grabbed key while it is held, between a press and its release (repeats are not
  // presses); nullptr when the key is up.
  GSource* release_watch_ = nullptr;
};

}  // namespace corvane::x11
