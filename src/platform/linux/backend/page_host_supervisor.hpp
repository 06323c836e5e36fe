// The page host's life, as the backend sees it: a child process started with its end of the
// socket as kPageHostFd, reaped whenever it ends, started again while the restart budget allows,
// and at quit given a moment to close its windows. Its pages losing their web process is
// recovered from under the same budget: one rule for every way the pages can be lost. The
// backend's loop thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <glib.h>

#include "core/restart_budget.hpp"
#include "platform/linux/backend/ui_task_queue.hpp"
#include "platform/linux/host_protocol/frame_channel.hpp"
#include "platform/linux/host_protocol/host_protocol.hpp"

namespace corvane::linux_backend {

// corvane-pages, next to this program's own executable.
std::filesystem::path page_host_program();

class PageHostSupervisor {
 public:
  struct Events {
    std::function<void(linux_host_protocol::Frame)> frame;  // a frame from the current host
    // The host could not be brought back (it keeps ending, or will not start): the program
    // cannot show its windows any more.
    std::function<void()> gave_up;
    // The host ended and a new one is being started in its place.
    std::function<void()> replaced;
    // A page of the current host lost its web process and is to be loaded again.
    std::function<void(WindowLabel)> reload;
  };
  // tasks: the loop's queue, which outlives this object; restarts run from it, outside the
  // channel's and the child watch's own callbacks.
  PageHostSupervisor(std::filesystem::path program, UiTaskQueue& tasks, Events events);
  ~PageHostSupervisor();  // stop()
  PageHostSupervisor(const PageHostSupervisor&) = delete;
  PageHostSupervisor& operator=(const PageHostSupervisor&) = delete;

  // Starts the host: from then on both windows exist (hidden, their pages loading).
  std::expected<void, std::string> start();
  bool running() const { return channel_ != nullptr; }
  // Queues a frame for the current host; false while there is none.
  bool send(const linux_host_protocol::Frame& frame);
  // The current host's pages lost their web process (see HostOp::WebProcessEnded): they are
  // loaded again while the budget allows, else the program gives up as for a host that keeps
  // ending.
  void pages_lost(linux_host_protocol::PagesEnded ended);
  // The program is ending: a host lost from now on is not started again.
  void stop_restarting() { stopping_ = true; }
  // Ends the current host and waits for it, briefly (quit).
  void stop();

 private:
  void lost(const std::string& why);
  // Lets go of the current host without waiting for it (a restart); it is reaped later.
  void retire();

  std::filesystem::path program_;
  UiTaskQueue& tasks_;
  Events events_;
  std::unique_ptr<linux_host_protocol::FrameChannel> channel_;
  pid_t pid_ = -1;
  std::map<pid_t, guint> child_watches_;  // the current host's and those given up on, until reaped
  std::uint64_t generation_ = 0;          // changes whenever the current host does
  RestartBudget budget_;
  bool stopping_ = false;
};

}  // namespace corvane::linux_backend
