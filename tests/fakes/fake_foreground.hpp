// The Foreground seam in memory, one for every test: the window in front, the windows that
// exist, their classes and names, and what the capture room asks beyond that (keyboard focus,
// the clipboard's owner, its marks, the accessibility tree's word on the selection).
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::testing {

class FakeForeground : public Foreground {
 public:
  // No window exists until a test names it in `existing` (the application tests, whose
  // windows come and go by name).
  static FakeForeground with_no_windows() {
    FakeForeground foreground;
    foreground.existing.emplace();
    return foreground;
  }

  // An application's window in front, named and classed as the system reports it (a window
  // with no class reads as "", as one whose class was never set).
  void put_in_front(WindowHandle window, std::string name, std::string window_class = "") {
    front = window;
    names[window] = std::move(name);
    classes[window] = std::move(window_class);
  }

  WindowHandle current() override { return front; }
  bool is_own(WindowHandle window) override { return std::ranges::find(own, window) != own.end(); }
  bool exists(WindowHandle window) override {
    if (existing && !existing->contains(window)) return false;
    return std::ranges::find(closed, window) == closed.end();
  }
  void activate(WindowHandle window) override {
    activated.push_back(window);
    if (!slow_window_manager) front = window;
  }
  std::string app_name() override {
    if (front == 0) return "unknown";
    auto it = names.find(front);
    return it == names.end() ? "pid:4242" : it->second;
  }
  std::string window_class(WindowHandle window) override {
    auto it = classes.find(window);
    return it == classes.end() ? "" : it->second;
  }
  bool has_focus(WindowHandle window) override {
    return front == window && (!keyboard_focus_lags || keyboard_focus == window);
  }
  std::optional<bool> owns_clipboard(WindowHandle window) override {
    if (!clipboard_owner) return std::nullopt;
    return clipboard_owner() == window;
  }
  std::optional<std::string> clipboard_format(std::string_view name) override {
    ++format_reads;
    if (!marks) return std::nullopt;
    auto it = marks->find(std::string(name));
    if (it == marks->end()) return std::nullopt;
    return it->second;
  }
  std::optional<bool> focused_selection_empty(WindowHandle window) override {
    (void)window;
    return automation_says_empty;
  }
  WindowHandle front = 0;
  // The server's keyboard focus, when it may lag behind the window named in front.
  bool keyboard_focus_lags = false;
  WindowHandle keyboard_focus = 0;
  // Whose the clipboard is now, when the fake is to tell (X11 and Windows can).
  std::function<WindowHandle()> clipboard_owner;
  // Marks beside the clipboard's content (editor data), by format name.
  const std::map<std::string, std::string>* marks = nullptr;
  int format_reads = 0;
  std::optional<bool> automation_says_empty;
  std::map<WindowHandle, std::string> classes;  // WM_CLASS or Win32 class name; "" otherwise
  std::vector<WindowHandle> own;
  // Which windows exist: when set, only these; either way, none that is closed.
  std::optional<std::set<WindowHandle>> existing;
  std::vector<WindowHandle> closed;
  std::map<WindowHandle, std::string> names;
  std::vector<WindowHandle> activated;
  bool slow_window_manager = false;  // activation only asks; the test moves `front` itself
};

}  // namespace corvane::testing
