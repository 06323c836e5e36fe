// The seams between the platform-neutral rooms (app/, capture/, rewrite/) and each operating
// system. Every class here is implemented once per OS in platform/<os>/ and once as a fake in
// tests/. The OS is chosen at link time: each platform library defines the create_*() factories.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/accelerator.hpp"
#include "core/clock.hpp"
#include "core/window_label.hpp"

namespace corvane {

// An opaque top-level window of any application: an HWND on Windows, an X11 Window on Linux.
// 0 means "no window".
using WindowHandle = std::uint64_t;

// ---------------------------------------------------------------------------------------------
// Time: Clock and system_clock() (core/clock.hpp).

// ---------------------------------------------------------------------------------------------
// Clipboard. A snapshot holds at most five formats; their names are the platform's own
// (Win32 format ids written in decimal or registered names; X11 target names).
struct ClipboardEntry {
  std::string format;
  std::vector<std::uint8_t> data;
};
struct ClipboardSnapshot {
  std::vector<ClipboardEntry> entries;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual ClipboardSnapshot take_snapshot() = 0;
  virtual void restore_snapshot(const ClipboardSnapshot& snapshot) = 0;
  // The clipboard's text, or nothing when it cannot be read or holds no text.
  virtual std::optional<std::string> read_text() = 0;
  struct WriteResult {
    bool written = false;        // false when the clipboard could not be written at all
    std::uint64_t sequence = 0;  // the sequence number after the write
  };
  // The text stays ours and is handed out on demand, so text_reads can see who fetches it.
  virtual WriteResult write_text(std::string_view utf8, bool exclude_from_history) = 0;
  // Changes whenever the clipboard's content changes, our own writes included.
  virtual std::uint64_t sequence() = 0;
  // How many times an application has fetched the text put there by the write that returned
  // `sequence`. Fetches by a clipboard manager or monitor, and by any application other than
  // the one in front, do not count; 0 once the clipboard has moved on from that write.
  virtual unsigned text_reads(std::uint64_t sequence) = 0;

  // The text a window has selected, read without pressing a key: on X11 the PRIMARY selection
  // when that window's own client owns it. `available` false where the system keeps no such
  // selection (Windows), so the caller falls back to the window's copy chord.
  struct HeldSelection {
    bool available = false;
    std::optional<std::string> text;  // nothing: the window has nothing selected
  };
  virtual HeldSelection read_selection_held_by(WindowHandle window) = 0;
  // X11's PRIMARY selection as a clipboard of its own, for terminals that paste from it with
  // Shift+Insert; nullptr where the system has none (Windows). Owned by this clipboard.
  virtual Clipboard* primary_selection() = 0;
};

// ---------------------------------------------------------------------------------------------
// Keyboard state and synthesis.
enum class WatchedKey { Shift, Control, Alt, SuperLeft, SuperRight, Enter };
enum class ChordKey { C, V, Insert };
// A key with the modifiers pressed around it: Ctrl+C, Ctrl+Shift+V, Shift+Insert.
struct KeyChord {
  bool control = true;
  bool shift = false;
  ChordKey key;
  bool operator==(const KeyChord&) const = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool is_down(WatchedKey key) = 0;
  // Releases the held modifiers the chord does not use (Shift, Alt, Super, and Control when
  // it is not part of it), then presses the chord in the focused application: its modifiers
  // down, the key down and up, the modifiers up, in one go.
  virtual void send_chord(KeyChord chord) = 0;
};

// ---------------------------------------------------------------------------------------------
// The foreground window of the desktop.
class Foreground {
 public:
  virtual ~Foreground() = default;
  virtual WindowHandle current() = 0;
  virtual bool is_own(WindowHandle window) = 0;  // belongs to this process
  virtual bool exists(WindowHandle window) = 0;
  virtual void activate(WindowHandle window) = 0;
  // The executable file name of the foreground window's process; "pid:N" when the process
  // cannot be queried; "unknown" without a foreground window.
  virtual std::string app_name() = 0;
  // The window's class as the system names it, UTF-8: WM_CLASS's class on X11 (XTerm,
  // Xfce4-terminal), GetClassName on Windows (ConsoleWindowClass); "" when it has none.
  virtual std::string window_class(WindowHandle window) = 0;

  // Whether a chord sent now reaches this window: it is in front and the system's keyboard
  // focus is inside it (on X11 the window manager names the active window a little before the
  // application takes the focus).
  virtual bool has_focus(WindowHandle window) { return current() == window; }
  // Whether the clipboard's present owner is this window's application (X11: the same X
  // client; Windows: the same process); nothing where the system cannot tell.
  virtual std::optional<bool> owns_clipboard(WindowHandle window) {
    (void)window;
    return std::nullopt;
  }
  // One format of the clipboard's present content, as its owner hands it out; nothing when the
  // owner does not offer it. Small formats only (an application's marks, never a document).
  virtual std::optional<std::string> clipboard_format(std::string_view name) {
    (void)name;
    return std::nullopt;
  }
  // Whether the element with the keyboard focus in this window has nothing selected, where the
  // system's accessibility interface says (UI Automation's text pattern); nothing otherwise.
  virtual std::optional<bool> focused_selection_empty(WindowHandle window) {
    (void)window;
    return std::nullopt;
  }
};

// ---------------------------------------------------------------------------------------------
// Global shortcut. Registration happens on the UI thread; the handler is called there too.
enum class ShortcutState { Pressed, Released };

class ShortcutService {
 public:
  virtual ~ShortcutService() = default;
  virtual std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) = 0;
  virtual std::expected<void, std::string> unregister_all() = 0;
  virtual void set_handler(std::function<void(ShortcutState)> handler) = 0;
};

// ---------------------------------------------------------------------------------------------
// The window shell: the event loop, the two web-view windows, page messages and the tray.
// WindowLabel and window_label_name (core/window_label.hpp).

struct Point {
  int x = 0;
  int y = 0;
};
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};
struct Monitor {
  Rect work_area;      // physical pixels, without panels/taskbar
  double scale = 1.0;  // physical pixels per logical pixel
};

struct TrayItem {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool checked = false;  // a check item's state when the menu is built
};

struct TrayCallbacks {
  // For a check item, the state the choice asks for (its tick flipped); the tray draws it only
  // once the application calls set_tray_checked.
  std::function<void(const std::string& id, bool checked)> menu_chosen;
  std::function<void()> left_click;  // button up
};

// What the shell reports to the application logic; every handler runs on the UI thread.
struct ShellHandlers {
  std::function<void(WindowLabel from, std::string message)> page_message;  // one bridge message
  std::function<void(WindowLabel)> focus_lost;
  // The user asked to close the window; the shell itself neither closes nor hides it.
  std::function<void(WindowLabel)> close_requested;
  // focus_window was refused by the system (the window is shown but has no keyboard).
  std::function<void(WindowLabel)> foreground_refused;
  // The user's session ends: the process may be ended as soon as this returns, without its
  // own exit path.
  std::function<void()> session_ending;
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void set_handlers(ShellHandlers handlers) = 0;
  // Runs task on the UI thread, after everything posted before it. Callable from any thread.
  virtual bool post(std::function<void()> task) = 0;

  // Window operations; call on the UI thread.
  virtual bool window_exists(WindowLabel label) = 0;
  virtual std::expected<void, std::string> show_window(WindowLabel label) = 0;
  virtual std::expected<void, std::string> hide_window(WindowLabel label) = 0;
  virtual std::expected<void, std::string> focus_window(WindowLabel label) = 0;
  virtual std::expected<void, std::string> move_window(WindowLabel label, Point physical) = 0;
  virtual std::expected<void, std::string> resize_window(WindowLabel label, int physical_width,
                                                         int physical_height) = 0;
  virtual std::optional<Point> pointer_position() = 0;
  virtual std::optional<Monitor> monitor_at(Point physical) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;

  // Delivers one bridge message (a JSON text) to a page, in posting order. UI thread.
  virtual std::expected<void, std::string> post_to_page(WindowLabel label,
                                                        const std::string& message) = 0;

  virtual std::expected<void, std::string> build_tray(const std::vector<TrayItem>& menu,
                                                      TrayCallbacks callbacks) = 0;
  // Draws a check item of the tray's menu as the application's state says; the menu never
  // keeps a state of its own apart from it. Other ids are ignored. UI thread.
  virtual void set_tray_checked(const std::string& id, bool checked) = 0;
  // Ends the event loop; the process exits with status.
  virtual void quit(int status) = 0;
};

}  // namespace corvane
