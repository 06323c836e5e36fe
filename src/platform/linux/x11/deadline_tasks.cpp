/*
 * Passes tasks from calling threads to one polling thread through a locked queue and an eventfd. A
 * task is queued before the eventfd is signalled, and it runs with no lock held, so a long one
 * does not block posters. Its own mutex settles whether a timeout cancels it or it starts.
 */
#include "platform/linux/x11/deadline_tasks.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace corvane::x11 {

std::expected<std::unique_ptr<DeadlineTasks>, std::string> DeadlineTasks::create() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(std::string("cannot create the clipboard thread's wake-up"));
  return std::unique_ptr<DeadlineTasks>(new DeadlineTasks(fd));
}

DeadlineTasks::~DeadlineTasks() {
  close();
  ::close(wake_fd_);
}

bool DeadlineTasks::post(const std::shared_ptr<Task>& task) {
  if (closed_) return false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(task);
  }
  wake();
  return true;
}

void DeadlineTasks::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = write(wake_fd_, &one, sizeof one);
}

void DeadlineTasks::run_pending() {
  std::uint64_t count;
  // Resets the counter before the queue is drained: three posts read as one 3, and a later post
  // makes the descriptor readable again.
  [[maybe_unused]] auto ignored = read(wake_fd_, &count, sizeof count);
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return;
      task = queue_.front();
      queue_.pop_front();
    }
    {
      std::lock_guard lock(task->mutex);
      if (task->cancelled) continue;
      task->started = true;
    }
    task->run();
    std::lock_guard lock(task->mutex);
    task->done = true;
    task->done_cv.notify_all();
  }
}

void DeadlineTasks::close() {
  closed_ = true;
  wake();
  std::lock_guard lock(queue_mutex_);
  for (auto& task : queue_) {
    std::lock_guard task_lock(task->mutex);
    task->cancelled = true;
    // Ends the wait in call(), which finds its result still empty and returns nullopt.
    task->done = true;
    task->done_cv.notify_all();
  }
  queue_.clear();
}

}  // namespace corvane::x11
