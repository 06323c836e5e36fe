/*
 * Checks the queue that carries tasks from any thread to the thread running a GLib main context.
 * Each test makes a private context, posts tasks and iterates the context itself, so nothing runs
 * before the test lets it.
 */
#include "platform/linux/backend/ui_task_queue.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::linux_backend {
namespace {

// Runs the context until done() or a bound of iterations (each blocks until a source fires).
template <class Done>
void spin(GMainContext* context, Done done) {
  // With FALSE an iteration returns even when no source is ready, so a task that never arrives
  // ends the loop at the bound and fails the checks after it.
  for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(context, FALSE);
}

TEST(UiTaskQueue, TasksOfEachThreadRunInPostingOrderOnTheLoopThread) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    // The inner block destroys the queue before its context is popped and released.
    UiTaskQueue queue(context);
    constexpr int kThreads = 4;
    constexpr int kTasks = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread::id> ran_on;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kTasks; ++i) {
          ASSERT_TRUE(queue.post([&, t, i] {
            // Neither vector has a lock: tasks are expected to run on the loop thread alone, and
            // the loop starts only after the posting threads are joined.
            seen[t].push_back(i);
            ran_on.push_back(std::this_thread::get_id());
          }));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    spin(context, [&] { return ran_on.size() == kThreads * kTasks; });
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_EQ(seen[t].size(), static_cast<size_t>(kTasks));
      // Order is promised per thread only; how the four threads interleave is left open.
      for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[t][i], i);
    }
    for (const auto id : ran_on) EXPECT_EQ(id, std::this_thread::get_id());
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

TEST(UiTaskQueue, ATaskPostedByATaskRunsAfterEverythingAlreadyQueued) {
  GMainContext* context = g_main_context_new();
  {
    UiTaskQueue queue(context);
    std::vector<int> order;
    // Running task 1 leaves 2 and then 3 in the queue. Were the inner post run at once, the order
    // would be 1, 3, 2.
    queue.post([&] {
      order.push_back(1);
      queue.post([&] { order.push_back(3); });
    });
    queue.post([&] { order.push_back(2); });
    spin(context, [&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  }
  g_main_context_unref(context);
}

TEST(UiTaskQueue, AClosedQueueRefusesAndDropsWhatIsLeft) {
  GMainContext* context = g_main_context_new();
  {
    UiTaskQueue queue(context);
    int ran = 0;
    queue.post([&] { ++ran; });
    queue.close();
    EXPECT_FALSE(queue.post([&] { ++ran; }));
    // Gives any source left over from the first post a chance to fire before the count is checked.
    for (int i = 0; i < 10; ++i) g_main_context_iteration(context, FALSE);
    EXPECT_EQ(ran, 0);
  }
  g_main_context_unref(context);
}

}  // namespace
}  // namespace corvane::linux_backend
