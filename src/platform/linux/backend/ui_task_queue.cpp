#include "platform/linux/backend/ui_task_queue.hpp"

#include <utility>

namespace corvane::linux_backend {

UiTaskQueue::UiTaskQueue(GMainContext* context) : context_(g_main_context_ref(context)) {}

UiTaskQueue::~UiTaskQueue() {
  close();
  g_main_context_unref(context_);
}

bool UiTaskQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  tasks_.push_back(std::move(task));
  if (source_id_ == 0) {
    GSource* source = g_idle_source_new();
    // Default priority, not idle: a queued window operation must not wait behind redraws.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &UiTaskQueue::drain, this, nullptr);
    source_id_ = g_source_attach(source, context_);
    g_source_unref(source);
  }
  return true;
}

void UiTaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
    if (source_id_ != 0) {
      if (GSource* source = g_main_context_find_source_by_id(context_, source_id_)) {
        g_source_destroy(source);
      }
      source_id_ = 0;
    }
  }
  // The dropped tasks are destroyed outside the lock: their captures may post again.
}

gboolean UiTaskQueue::drain(gpointer self_pointer) {
  auto* self = static_cast<UiTaskQueue*>(self_pointer);
  // Take one batch at a time: tasks posted while this batch runs go into the next one, after
  // it, and a task that posts in a loop cannot starve the X event dispatch.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
  }
  for (auto& task : batch) {
    {
      std::lock_guard lock(self->mutex_);
      if (self->closed_) break;  // the loop is ending: what is left would act on torn-down windows
    }
    if (task) task();
  }
  std::lock_guard lock(self->mutex_);
  if (self->closed_ || self->tasks_.empty()) {
    self->source_id_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace corvane::linux_backend
