// The Shell on GTK 3 + WebKitGTK 4.1: the GLib main loop with its task queue, the two web-view
// windows on one ephemeral web context, the tray, and screen geometry from GDK.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/desktop.hpp"
#include "platform/linux/shell/bridge_trace.hpp"
#include "platform/linux/shell/status_icon_tray.hpp"
#include "platform/linux/shell/ui_task_queue.hpp"
#include "platform/linux/shell/web_window.hpp"
#include "ui_assets.hpp"

namespace corvane::linux_shell {

struct ShellAssets {
  std::span<const EmbeddedAsset> page;            // served under corvane://app/
  std::span<const unsigned char> tray_png;        // the 32 px fallback image
  std::vector<std::span<const unsigned char>> window_icon_pngs;   // the default window icon
};

class GtkShell final : public Shell {
 public:
  // Call after gtk_init, on the thread that will run the loop.
  static std::expected<std::unique_ptr<GtkShell>, std::string> create();
  ~GtkShell() override;

  // Takes the page and the icons, then creates both windows, hidden, with their pages loading.
  // Once, on the UI thread, when the loop is ready.
  std::expected<void, std::string> create_windows(ShellAssets assets);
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
  void quit(int status) override;

 private:
  GtkShell();
  WebWindow* window(WindowLabel label);

  ShellAssets assets_;
  ShellHandlers handlers_;
  UiTaskQueue tasks_;
  GMainLoop* loop_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<WebWindow> popup_;
  std::unique_ptr<WebWindow> settings_;
  std::unique_ptr<StatusIconTray> tray_;
  std::unique_ptr<BridgeTrace> trace_;
  int exit_status_ = 0;
};

}  // namespace corvane::linux_shell
