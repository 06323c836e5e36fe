// The page host: the child process that owns every GTK and WebKit object of the program. It
// hosts the two web-view windows and the tray's menu and tooltip (TrayPopups), doing what the
// backend asks over their socket and telling it what the pages and the user did. It has no logic
// of its own: the backend decides everything, a page's recovery after its web process ended
// included.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/host_protocol/frame_channel.hpp"
#include "platform/linux/pages/tray_popups.hpp"
#include "platform/linux/pages/web_window.hpp"

namespace corvane::linux_pages {

class PageHost {
 public:
  // After gtk_init, on the loop's thread; fd is the socket to the backend (taken).
  static std::expected<std::unique_ptr<PageHost>, std::string> create(int fd);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Runs until the backend says Quit or goes away.
  void run();

 private:
  PageHost() = default;
  void handle(linux_host_protocol::Frame frame);
  WebWindow* window(WindowLabel label);
  void send(linux_host_protocol::HostOp op, std::optional<WindowLabel> label,
            std::string payload = {});
  void send_scale();
  void stop();
  // Both pages share one web process, so its end reaches both windows at once; they are told
  // to the backend as one loss.
  void web_process_ended(WindowLabel label, std::string why);
  void report_ended_pages();

  GMainLoop* loop_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<WebWindow> popup_;
  std::unique_ptr<WebWindow> settings_;
  std::unique_ptr<linux_host_protocol::FrameChannel> channel_;
  std::unique_ptr<TrayPopups> tray_popups_;
  linux_host_protocol::PagesEnded ended_;  // the pages whose web process ended, not yet reported
  guint ended_report_ = 0;                 // the idle that reports them
};

}  // namespace corvane::linux_pages
