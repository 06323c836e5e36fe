// The thread that owns the clipboard's X connection: it reads the selection from other
// applications (INCR included), owns it and serves our content (INCR for large data), and
// counts every change of the selection's owner through XFixes.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace corvane::x11 {

using Bytes = std::vector<std::uint8_t>;

class ClipboardThread {
 public:
  static std::expected<std::unique_ptr<ClipboardThread>, std::string> start(
      const char* display_name);
  ~ClipboardThread();
  ClipboardThread(const ClipboardThread&) = delete;
  ClipboardThread& operator=(const ClipboardThread&) = delete;

  // Runs job on the clipboard thread and waits at most `bound` for it. A job still queued
  // when the bound passes is cancelled; the answer is then nothing.
  template <class Result>
  std::optional<Result> call(std::chrono::milliseconds bound, std::function<Result()> job);

  // --- on the clipboard thread only ---
  ClipboardSnapshot snapshot_now();
  bool own(std::vector<std::pair<std::string, Bytes>> targets);
  std::optional<Bytes> read_target(Atom target, std::size_t limit, bool* too_large);
  std::optional<Bytes> read_text_now();
  std::uint64_t sequence_now();
  std::uint64_t sequence_seen() const { return sequence_.load(); }

 private:
  explicit ClipboardThread(std::unique_ptr<XConnection> connection);
  struct Task {
    std::function<void()> run;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool started = false;
    bool cancelled = false;
    bool done = false;
  };
  struct OwnedTarget {
    Atom atom;
    std::shared_ptr<const Bytes> data;
  };
  struct OutgoingTransfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const Bytes> data;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point last_progress;
  };

  bool post(const std::shared_ptr<Task>& task);
  void loop();
  void wake();
  void dispatch_pending();
  void handle_event(XEvent& event);
  void serve_request(const XSelectionRequestEvent& request);
  void continue_transfers(const XPropertyEvent& event);
  void drop_stale_transfers();
  // Dispatches events until one matches or the deadline passes; the match is not dispatched.
  bool wait_for_event(const std::function<bool(const XEvent&)>& match, XEvent& out,
                      std::chrono::steady_clock::time_point deadline);
  Time server_time();
  void abandon_transfer_property();
  std::vector<std::string> offered_targets();
  std::optional<ClipboardSnapshot> snapshot_of_own_content();

  std::unique_ptr<XConnection> connection_;
  Display* display_;
  Window window_ = None;
  int xfixes_event_base_ = 0;
  Atom clipboard_, targets_, timestamp_, incr_, transfer_property_, time_property_;
  std::size_t max_property_bytes_ = 0;
  std::size_t transfer_name_index_ = 0;

  std::atomic<std::uint64_t> sequence_{1};
  Window last_owner_seen_ = None;
  Time last_owner_time_ = CurrentTime;

  bool owning_ = false;
  Time owned_since_ = CurrentTime;
  std::vector<OwnedTarget> owned_;
  std::list<OutgoingTransfer> transfers_;

  std::mutex queue_mutex_;
  std::deque<std::shared_ptr<Task>> queue_;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

template <class Result>
std::optional<Result> ClipboardThread::call(std::chrono::milliseconds bound,
                                            std::function<Result()> job) {
  auto result = std::make_shared<std::optional<Result>>();
  auto task = std::make_shared<Task>();
  task->run = [result, job = std::move(job)] { *result = job(); };
  if (!post(task)) return std::nullopt;
  std::unique_lock lock(task->mutex);
  if (!task->done_cv.wait_for(lock, bound, [&] { return task->done; })) {
    if (!task->started) task->cancelled = true;
    // A job already running finishes on its own; its answer is dropped.
    if (!task->started) return std::nullopt;
    task->done_cv.wait(lock, [&] { return task->done; });
  }
  return *result;
}

}  // namespace corvane::x11
