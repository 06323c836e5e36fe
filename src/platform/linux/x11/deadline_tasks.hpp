// Work handed to a thread that runs its own poll loop (the clipboard threads), with the caller
// waiting a bounded time for the answer. The owning thread polls wake_fd() beside its other
// descriptors and calls run_pending() from its loop; any thread may call().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::x11 {

using Deadline = std::chrono::steady_clock::time_point;

class DeadlineTasks {
 public:
  static std::expected<std::unique_ptr<DeadlineTasks>, std::string> create();
  ~DeadlineTasks();  // close()
  DeadlineTasks(const DeadlineTasks&) = delete;
  DeadlineTasks& operator=(const DeadlineTasks&) = delete;

  // Runs job on the owning thread and waits at most `bound` for it. A job still queued when the
  // bound passes is cancelled; the answer is then nothing. The job is given the moment the
  // bound passes and stops waiting on others by then, so a running job overruns the bound only
  // by the little it takes to give up.
  template <class Result>
  std::optional<Result> call(std::chrono::milliseconds bound, std::function<Result(Deadline)> job);

  // --- the owning thread ---
  // Readable while tasks wait; run_pending() takes the wake-up with them.
  int wake_fd() const { return wake_fd_; }
  void run_pending();
  bool closed() const { return closed_; }
  // From then on call() answers nothing at once; a task still queued is dropped. Wakes the
  // owning thread, whose loop ends once it sees closed().
  void close();

 private:
  struct Task {
    std::function<void()> run;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool started = false;
    bool cancelled = false;
    bool done = false;
  };
  explicit DeadlineTasks(int wake_fd) : wake_fd_(wake_fd) {}
  bool post(const std::shared_ptr<Task>& task);
  void wake();

  std::mutex queue_mutex_;
  std::deque<std::shared_ptr<Task>> queue_;
  int wake_fd_ = -1;
  std::atomic<bool> closed_{false};
};

template <class Result>
std::optional<Result> DeadlineTasks::call(std::chrono::milliseconds bound,
                                          std::function<Result(Deadline)> job) {
  const Deadline deadline = std::chrono::steady_clock::now() + bound;
  auto result = std::make_shared<std::optional<Result>>();
  auto task = std::make_shared<Task>();
  task->run = [result, job = std::move(job), deadline] { *result = job(deadline); };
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
