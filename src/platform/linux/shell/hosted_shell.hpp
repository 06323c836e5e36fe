// The Shell on Linux, in two processes. This side (the backend) runs the GLib main loop with the
// UI task queue, the tray icon on plain Xlib and the screen geometry; the windows are the page
// host's (a child process with GTK and WebKitGTK, see page_host.hpp), driven over a socket.
// The backend therefore starts to its tray icon and idles without loading either toolkit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/desktop.hpp"
#include "platform/linux/shell/bridge_trace.hpp"
#include "platform/linux/shell/frame_channel.hpp"
#include "platform/linux/shell/popup_replay.hpp"
#include "platform/linux/shell/ui_task_queue.hpp"
#include "platform/linux/tray/desktop_tray.hpp"
#include "platform/linux/x11/x11_screen.hpp"

namespace corvane::linux_shell {

// corvane-pages, next to this program's own executable.
std::filesystem::path page_host_program();

class HostedShell final : public Shell {
 public:
  // host_program: the page host executable.
  static std::expected<std::unique_ptr<HostedShell>, std::string> create(
      std::filesystem::path host_program);
  ~HostedShell() override;

  // The image build_tray shows (PNG bytes that outlive the shell).
  void set_tray_image(std::span<const unsigned char> png) { tray_png_ = png; }

  // Starts the page host: from then on both windows exist (hidden, their pages loading).
  std::expected<void, std::string> start_page_host();
  // Runs the loop until quit(); returns the status given to quit.
  int run();

  void set_handlers(ShellHandlers handlers) override;
  bool post(std::function<void()> task) override;
  bool window_exists(WindowLabel label) override;
  std::expected<void, std::string> show_window(WindowLabel label) override;
  std::expected<void, std::string> hide_window(WindowLabel label) override;
  std::expected<void, std::string> focus_window(WindowLabel label) override;
  std::expected<void, std::string> move_window(WindowLabel label, Point physical) override;
  std::expected<void, std::string> resize_window(WindowLabel label, int physical_width,
                                                 int physical_height) override;
  std::optional<Point> pointer_position() override;
  std::optional<Monitor> monitor_at(Point physical) override;
  std::optional<Monitor> primary_monitor() override;
  std::expected<void, std::string> post_to_page(WindowLabel label,
                                                const std::string& message) override;
  std::expected<void, std::string> build_tray(const std::vector<TrayItem>& menu,
                                              TrayCallbacks callbacks) override;
  void set_tray_checked(const std::string& id, bool checked) override;
  void quit(int status) override;

 private:
  explicit HostedShell(std::filesystem::path host_program);
  std::expected<void, std::string> send(HostOp op, WindowLabel label, std::string payload = {});
  void handle(Frame frame);
  void host_lost(const std::string& why);
  // Lets go of the current host without waiting for it (a restart); it is reaped later.
  void retire_page_host();
  // Ends the current host and waits for it (quit).
  void stop_page_host();
  void request_menu(int root_x, int root_y, unsigned long time);
  void hover(bool inside, int root_x, int root_y);
  static gboolean show_tooltip_now(gpointer self);

  std::filesystem::path host_program_;
  std::span<const unsigned char> tray_png_;
  ShellHandlers handlers_;
  UiTaskQueue tasks_;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<x11::X11Screen> screen_;
  std::unique_ptr<linux_tray::DesktopTray> tray_;   // holds the menu and its check states
  TrayCallbacks tray_callbacks_;
  guint tooltip_timer_ = 0;
  std::pair<int, int> hover_at_{0, 0};
  std::unique_ptr<FrameChannel> channel_;
  PopupReplay popup_replay_;   // what a restarted host needs to bring a shown popup back
  pid_t host_pid_ = -1;
  std::map<pid_t, guint> child_watches_;   // the current host's and those given up on, until reaped
  std::uint64_t host_generation_ = 0;   // changes whenever the current host does
  std::vector<gint64> host_starts_;   // monotonic microseconds, the last minute's starts
  std::unique_ptr<BridgeTrace> trace_;
  bool quitting_ = false;
  int exit_status_ = 0;
};

}  // namespace corvane::linux_shell
