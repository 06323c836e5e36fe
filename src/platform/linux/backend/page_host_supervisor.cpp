#include "platform/linux/backend/page_host_supervisor.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::linux_backend {

using linux_host_protocol::Frame;
using linux_host_protocol::FrameChannel;
using linux_host_protocol::kPageHostFd;
using linux_host_protocol::PagesEnded;

namespace {

// At quit the host has this long to close its windows before it is killed.
constexpr int kHostExitWaitMs = 2000;

}  // namespace

std::filesystem::path page_host_program() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path() : self.parent_path()) / "corvane-pages";
}

PageHostSupervisor::PageHostSupervisor(std::filesystem::path program, UiTaskQueue& tasks,
                                       Events events)
    : program_(std::move(program)), tasks_(tasks), events_(std::move(events)) {}

PageHostSupervisor::~PageHostSupervisor() { stop(); }

std::expected<void, std::string> PageHostSupervisor::start() {
  if (channel_) return std::unexpected("the page host runs already");
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return std::unexpected(std::string("the page host socket: ") + std::strerror(errno));
  }
  // dup2 onto the same number would keep close-on-exec set; move the child's end out of the way.
  if (ends[1] == kPageHostFd) {
    const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, kPageHostFd + 1);
    ::close(ends[1]);
    ends[1] = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kPageHostFd);
  // Nothing else of ours leaks into the host, whoever opened it without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, kPageHostFd + 1);
  const std::string program = program_.string();
  char* argv[] = {const_cast<char*>("corvane-pages"), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return std::unexpected("cannot start the page host " + program + ": " + std::strerror(spawned));
  }
  pid_ = pid;
  ++generation_;
  child_watches_[pid] = g_child_watch_add(
      pid,
      +[](GPid child, gint status, gpointer self_pointer) {
        auto* self = static_cast<PageHostSupervisor*>(self_pointer);
        self->child_watches_.erase(child);  // the watch ends with this call
        if (self->pid_ != child) return;    // a host already given up on
        self->pid_ = -1;
        self->lost(WIFSIGNALED(status)
                       ? "it was ended by signal " + std::to_string(WTERMSIG(status))
                       : "it exited with status " + std::to_string(WEXITSTATUS(status)));
      },
      this);

  auto channel = FrameChannel::create(ends[0], g_main_context_default(),
                                      {.frame =
                                           [this](Frame frame) {
                                             if (events_.frame) events_.frame(std::move(frame));
                                           },
                                       .closed = [this](const std::string& why) { lost(why); }});
  if (!channel) return std::unexpected(channel.error());
  channel_ = std::move(*channel);
  return {};
}

bool PageHostSupervisor::send(const Frame& frame) { return channel_ && channel_->send(frame); }

void PageHostSupervisor::lost(const std::string& why) {
  if (stopping_ || !channel_) return;
  // The hang-up and the child's exit both report one loss; only the first, for the host that is
  // current, acts. Torn down outside the channel's own callback.
  const std::uint64_t generation = generation_;
  tasks_.post([this, why, generation] {
    if (stopping_ || generation != generation_) return;
    retire();
    if (!budget_.take()) {
      std::cerr << "corvane: the page host keeps ending (" << why << "); quitting\n";
      if (events_.gave_up) events_.gave_up();
      return;
    }
    std::cerr << "corvane: the page host ended (" << why << "); starting it again\n";
    if (events_.replaced) events_.replaced();
    if (auto started = start(); !started) {
      std::cerr << "corvane: " << started.error() << '\n';
      if (events_.gave_up) events_.gave_up();
    }
  });
}

void PageHostSupervisor::pages_lost(PagesEnded ended) {
  if (stopping_ || !channel_ || ended.windows.empty()) return;
  // Decided outside the channel's callback, as a lost host is, and only for the host that
  // reported it.
  const std::uint64_t generation = generation_;
  tasks_.post([this, ended = std::move(ended), generation] {
    if (stopping_ || generation != generation_) return;
    if (!budget_.take()) {
      std::cerr << "corvane: the pages' web process keeps ending (" << ended.reason
                << "); quitting\n";
      if (events_.gave_up) events_.gave_up();
      return;
    }
    std::cerr << "corvane: the pages' web process ended (" << ended.reason
              << "); loading them again\n";
    for (const WindowLabel label : ended.windows)
      if (events_.reload) events_.reload(label);
  });
}

void PageHostSupervisor::retire() {
  // Without waiting: the loop keeps serving the tray and the shortcut. A host still alive is
  // told to go; its child watch stays to reap it.
  channel_.reset();
  if (pid_ > 0) kill(pid_, SIGTERM);
  pid_ = -1;
  ++generation_;
}

void PageHostSupervisor::stop() {
  stopping_ = true;
  channel_.reset();  // the host reads the end of its socket and quits
  // Hosts given up on earlier are left to the end of the process; the current one is waited for.
  for (const auto& [pid, watch] : child_watches_) g_source_remove(watch);
  child_watches_.clear();
  if (pid_ <= 0) return;
  // At quit only: the host has a moment to close its windows before it is killed; polled every
  // 10 ms, a pause too short to notice and a count too small to load the machine.
  for (int waited = 0; waited < kHostExitWaitMs; waited += 10) {
    if (waitpid(pid_, nullptr, WNOHANG) != 0) {
      pid_ = -1;
      return;
    }
    g_usleep(10 * 1000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace corvane::linux_backend
