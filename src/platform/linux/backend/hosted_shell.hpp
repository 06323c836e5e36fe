// The Shell on Linux, in two processes. This side (the backend) runs the GLib main loop with the
// UI task queue, the tray (HostedTray) and the screen geometry, and forwards every window
// call to the page host (a child process with GTK and WebKitGTK, see pages/page_host.hpp, kept
// alive by PageHostSupervisor). The backend therefore starts to its tray icon and idles without
// loading either toolkit.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/desktop.hpp"
#include "platform/linux/backend/bridge_trace.hpp"
#include "platform/linux/backend/hosted_tray.hpp"
#include "platform/linux/backend/page_host_supervisor.hpp"
#include "platform/linux/backend/popup_replay.hpp"
#include "platform/linux/backend/ui_task_queue.hpp"
#include "platform/linux/x11/x11_screen.hpp"

namespace corvane::linux_backend {

class HostedShell final : public Shell {
 public:
  // host_program: the page host executable.
  static std::expected<std::unique_ptr<HostedShell>, std::string> create(
      std::filesystem::path host_program);
  ~HostedShell() override;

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
  std::expected<void, std::string> send(linux_host_protocol::HostOp op, WindowLabel label,
                                        std::string payload = {});
  // A frame about no window; dropped while there is no page host.
  void send_control(linux_host_protocol::HostOp op, std::string payload = {});
  void handle(linux_host_protocol::Frame frame);

  ShellHandlers handlers_;
  UiTaskQueue tasks_;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<x11::X11Screen> screen_;
  std::unique_ptr<HostedTray> tray_;
  std::unique_ptr<PageHostSupervisor> pages_;
  PopupReplay popup_replay_;  // what a lost page needs to bring a shown popup back
  std::unique_ptr<BridgeTrace> trace_;
  int exit_status_ = 0;
};

}  // namespace corvane::linux_backend
