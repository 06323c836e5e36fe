// The UI thread's task queue: any thread appends, the GLib main loop runs the tasks in the order
// they were appended. One idle source drains the whole queue, so FIFO order never depends on how
// GLib orders its sources.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <glib.h>

namespace corvane::linux_backend {

class UiTaskQueue {
 public:
  explicit UiTaskQueue(GMainContext* context);
  ~UiTaskQueue();
  UiTaskQueue(const UiTaskQueue&) = delete;
  UiTaskQueue& operator=(const UiTaskQueue&) = delete;

  // Appends task; false once the queue is closed (the loop is ending). Any thread.
  bool post(std::function<void()> task);
  // Refuses every later post and drops what has not run yet. UI thread.
  void close();

 private:
  static gboolean drain(gpointer self);

  GMainContext* context_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  guint source_id_ = 0;  // non-zero while an idle source is scheduled
  bool closed_ = false;
};

}  // namespace corvane::linux_backend
