#include "platform/linux/x11/x11_foreground.hpp"

#include "platform/linux/x11/client_ids.hpp"
#include "platform/linux/x11/selection_peek.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace corvane::x11 {

namespace {

std::optional<Window> window_property(XConnection& c, Window window, const char* name) {
  auto value = read_property(c.display(), window, c.atom(name), false);
  if (c.sync_and_take_error() || !value) return std::nullopt;
  auto items = property_items32(*value);
  if (items.empty()) return std::nullopt;
  return static_cast<Window>(items.front());
}

// The parent of a process, from /proc; nothing when it cannot be read.
std::optional<unsigned long> parent_of(unsigned long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the
  // last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  unsigned long parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

}  // namespace

X11Foreground::X11Foreground(std::shared_ptr<XConnection> connection,
                             std::shared_ptr<std::mutex> mutex)
    : connection_(std::move(connection)), mutex_(std::move(mutex)) {}

// One step up the window tree: the window's parent and the root, or nothing when the server
// refused (the window went away meanwhile).
struct TreeStep {
  Window root = None;
  Window parent = None;
};
std::optional<TreeStep> step_up(XConnection& c, Window window) {
  TreeStep step;
  Window* children = nullptr;
  unsigned int count = 0;
  const Status ok = XQueryTree(c.display(), window, &step.root, &step.parent, &children, &count);
  if (children) XFree(children);
  if (c.sync_and_take_error() || !ok) return std::nullopt;
  return step;
}

Window front_window(XConnection& c) {
  if (auto active = window_property(c, c.root(), "_NET_ACTIVE_WINDOW"); active && *active != None) {
    return *active;
  }
  // No EWMH window manager: the input focus, climbed to the application's top-level window
  // (the one carrying WM_STATE, or else the child of the root).
  Window focus = None;
  int revert = 0;
  XGetInputFocus(c.display(), &focus, &revert);
  if (c.sync_and_take_error() || focus == None || focus == PointerRoot || focus == c.root())
    return None;
  const Atom wm_state = c.atom("WM_STATE");
  Window window = focus;
  // Window trees are shallow; the bound only guards against a server answering nonsense.
  for (int depth = 0; depth < 64; ++depth) {
    if (read_property(c.display(), window, wm_state, false)) return window;
    const auto step = step_up(c, window);
    if (!step || step->parent == None) return None;
    if (step->parent == step->root) return window;
    window = step->parent;
  }
  return None;
}

WindowHandle X11Foreground::current() {
  std::lock_guard lock(*mutex_);
  return front_window(*connection_);
}

std::optional<unsigned long> X11Foreground::window_pid(Window window) {
  XConnection& c = *connection_;
  if (auto pid = window_property(c, window, "_NET_WM_PID"); pid && *pid != 0) return *pid;
  // Toolkits put the pid on the client leader when a window lacks it.
  if (auto leader = window_property(c, window, "WM_CLIENT_LEADER");
      leader && *leader != None && *leader != window) {
    if (auto pid = window_property(c, *leader, "_NET_WM_PID"); pid && *pid != 0) return *pid;
  }
  return std::nullopt;
}

bool X11Foreground::is_own(WindowHandle window) {
  if (window == 0) return false;
  std::lock_guard lock(*mutex_);
  auto pid = window_pid(static_cast<Window>(window));
  if (!pid) return false;
  const auto self = static_cast<unsigned long>(getpid());
  // Our windows live in the page host, a child of ours; a window of this process counts too.
  return *pid == self || parent_of(*pid) == self;
}

bool X11Foreground::exists(WindowHandle window) {
  if (window == 0) return false;
  std::lock_guard lock(*mutex_);
  XWindowAttributes attributes;
  const Status ok =
      XGetWindowAttributes(connection_->display(), static_cast<Window>(window), &attributes);
  const bool failed = connection_->sync_and_take_error();
  return ok != 0 && !failed;
}

void X11Foreground::activate(WindowHandle handle) {
  if (handle == 0) return;
  std::lock_guard lock(*mutex_);
  XConnection& c = *connection_;
  const auto window = static_cast<Window>(handle);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = c.atom("_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  // Source indication 2: a pager-like request, which window managers honour without the
  // focus-stealing prevention they apply to applications.
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = 0;
  XSendEvent(c.display(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  c.sync_and_take_error();
  // Without an EWMH window manager nobody acts on that message; set the focus ourselves.
  if (!window_property(c, c.root(), "_NET_SUPPORTING_WM_CHECK")) {
    XRaiseWindow(c.display(), window);
    XSetInputFocus(c.display(), window, RevertToParent, CurrentTime);
    c.sync_and_take_error();
  }
}

std::string X11Foreground::app_name() {
  std::lock_guard lock(*mutex_);
  const Window window = front_window(*connection_);
  if (window == None) return "unknown";
  auto pid = window_pid(window);
  // A window that names no process at all gives no pid to show.
  if (!pid) return "unknown";
  return process_name(*pid);
}

std::string X11Foreground::window_class(WindowHandle window) {
  if (window == 0) return "";
  std::lock_guard lock(*mutex_);
  XClassHint hint{};
  const Status ok = XGetClassHint(connection_->display(), static_cast<Window>(window), &hint);
  const bool failed = connection_->sync_and_take_error();
  std::string name = ok != 0 && !failed && hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return name;
}

bool X11Foreground::has_focus(WindowHandle handle) {
  if (handle == 0) return false;
  std::lock_guard lock(*mutex_);
  XConnection& c = *connection_;
  const auto window = static_cast<Window>(handle);
  if (front_window(c) != window) return false;
  // The window manager names the window active when it asks it to take the focus; keys go
  // where the server's focus is, which an application taking it itself moves a moment later.
  Window focus = None;
  int revert = 0;
  XGetInputFocus(c.display(), &focus, &revert);
  if (c.sync_and_take_error() || focus == None) return false;
  // Keys follow the pointer: nothing more to know than what the window manager says.
  if (focus == PointerRoot) return true;
  // Window trees are shallow; the bound only guards against a server answering nonsense.
  for (int depth = 0; depth < 64 && focus != None && focus != c.root(); ++depth) {
    if (focus == window) return true;
    const auto step = step_up(c, focus);
    if (!step) return false;
    focus = step->parent;
  }
  return false;
}

std::optional<bool> X11Foreground::owns_clipboard(WindowHandle window) {
  if (window == 0) return false;
  std::lock_guard lock(*mutex_);
  XConnection& c = *connection_;
  const Window owner = XGetSelectionOwner(c.display(), c.atom("CLIPBOARD"));
  if (c.sync_and_take_error()) return std::nullopt;
  // Toolkits own selections with a hidden window of their own, made on the same connection as
  // the window in front.
  return owner != None && same_x_client(c.display(), owner, static_cast<Window>(window));
}

std::optional<std::string> X11Foreground::clipboard_format(std::string_view name) {
  std::string display_name;
  {
    std::lock_guard lock(*mutex_);
    display_name = DisplayString(connection_->display());
  }
  // Marks are a few hundred bytes handed over at once by an owner that has just copied.
  constexpr std::chrono::milliseconds kPeekBound{500};
  return peek_selection_target(display_name.c_str(), "CLIPBOARD", std::string(name), kPeekBound);
}

std::string process_name(unsigned long pid) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error || exe.filename().empty()) return "pid:" + std::to_string(pid);
  return exe.filename().string();
}

}  // namespace corvane::x11
