// The global shortcut on X11: a passive key grab on the root window, on GDK's own connection so
// the press arrives through the GLib main loop, that is on the UI thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <X11/Xlib.h>

#include "platform/desktop.hpp"

namespace corvane::linux_shell {

class X11ShortcutService final : public ShortcutService {
 public:
  // Fails when the default GDK display is not an X11 one.
  static std::expected<std::unique_ptr<X11ShortcutService>, std::string> create();
  ~X11ShortcutService() override;
  X11ShortcutService(const X11ShortcutService&) = delete;
  X11ShortcutService& operator=(const X11ShortcutService&) = delete;

  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override;
  std::expected<void, std::string> unregister_all() override;
  void set_handler(std::function<void(ShortcutState)> handler) override;

 private:
  X11ShortcutService(GdkDisplay* gdk_display, Display* display);
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  // The lock-key masks a grab must also cover, so Caps Lock or Num Lock never disable it.
  std::vector<unsigned int> lock_variants() const;
  void ungrab(KeyCode keycode, unsigned int modifiers);
  // The press activated our passive grab, which would keep the whole keyboard ours until the key
  // goes up; the grab's synthetic Ctrl+C must reach the application instead, so we let go at
  // once and learn of the release by watching the key.
  void release_keyboard(Time time);
  void watch_for_release(KeyCode keycode);
  void stop_watching();
  static gboolean poll_release(gpointer self);

  GdkDisplay* gdk_display_;
  Display* display_;
  Window root_;
  std::function<void(ShortcutState)> handler_;
  struct Grab {
    KeyCode keycode;
    unsigned int modifiers;
  };
  std::optional<Grab> grab_;
  bool held_ = false;   // between a press and its release, repeats are not presses
  KeyCode held_keycode_ = 0;
  guint release_watch_ = 0;   // GLib source polling the held key, 0 when none
};

}  // namespace corvane::linux_shell
