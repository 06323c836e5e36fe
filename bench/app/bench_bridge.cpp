// Cost of the bridge before the web view: one invoke message routed to its answer string, and
// one channel message for a one-byte piece (sent on the UI thread, and queued from the runtime
// thread). Goals: under 5 µs per small command, under 2 µs per channel message.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.hpp"
#include "app/bridge_message.hpp"
#include "app/page_sender.hpp"
#include "fake_capture_actions.hpp"
#include "fake_foreground.hpp"
#include "fake_http_transport.hpp"
#include "fake_shell.hpp"
#include "fake_shortcut_service.hpp"

namespace {

using namespace corvane;

// A shell that only keeps the last message, so the figure is the bridge's and not a log's.
class LeanShell final : public Shell {
 public:
  void set_handlers(ShellHandlers given) override { handlers = std::move(given); }
  // Runs on the runtime thread in the queued measurement, so the queue is guarded by the mutex.
  // Tasks pile up until drain() runs them, and the answer is always true.
  bool post(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(task));
    return true;
  }
  // Swaps the queue out under the lock and runs the tasks without it. A task that posts again
  // therefore cannot deadlock on the non-recursive mutex; what it posts waits for the next drain.
  // Tasks run in the order they were queued.
  void drain() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex);
      tasks.swap(queue);
    }
    for (auto& task : tasks) task();
  }
  bool window_exists(WindowLabel) override { return true; }
  std::expected<void, std::string> show_window(WindowLabel) override { return {}; }
  std::expected<void, std::string> hide_window(WindowLabel) override { return {}; }
  std::expected<void, std::string> focus_window(WindowLabel) override { return {}; }
  std::expected<void, std::string> move_window(WindowLabel, Point) override { return {}; }
  std::expected<void, std::string> resize_window(WindowLabel, int, int) override { return {}; }
  std::optional<Point> pointer_position() override { return std::nullopt; }
  std::optional<Monitor> monitor_at(Point) override { return std::nullopt; }
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }
  // Stores the size and a running count but never the text, so the shell adds no copy of the
  // message to the figure.
  std::expected<void, std::string> post_to_page(WindowLabel, const std::string& message) override {
    last_size = message.size();
    ++delivered;
    return {};
  }
  std::expected<void, std::string> build_tray(const std::vector<TrayItem>&,
                                              TrayCallbacks) override {
    return {};
  }
  void set_tray_checked(const std::string&, bool) override {}
  void quit(int) override {}

  ShellHandlers handlers;
  std::mutex mutex;
  std::vector<std::function<void()>> queue;
  std::size_t last_size = 0;
  std::size_t delivered = 0;
};

// CPU time of the calling thread: the machine running this is shared, and wall time would
// count the moments another process had the core.
double thread_cpu_ns() {
  // Whole seconds and the nanosecond remainder become one number: 2 s and 500 ns give 2000000500.
  // Only the difference of two readings taken on the same thread means anything.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The warm-up calls are real calls with all their side effects: 200000 iterations run the callable
// 220000 times, while the time covers, and is divided by, the last 200000. The loop's own cost is
// part of the result.
template <typename F>
double nanoseconds_per_call(int iterations, F&& call) {
  for (int i = 0; i < iterations / 10; ++i) call(i);  // warm caches and allocators
  const double start = thread_cpu_ns();
  for (int i = 0; i < iterations; ++i) call(i);
  return (thread_cpu_ns() - start) / iterations;
}

}  // namespace

int main() {
  // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  // The shell and the fakes are declared before the application that is handed them, so they are
  // destroyed after it.
  LeanShell shell;
  testing::FakeShortcutService shortcuts;
  testing::FakeForeground foreground = testing::FakeForeground::with_no_windows();
  testing::RecordingCapture capture;
  auto app = Application::create(ApplicationServices{.shell = shell,
                                                     .shortcuts = shortcuts,
                                                     .foreground = foreground,
                                                     .capture = capture,
                                                     .http_client = nullptr,
                                                     .settings_file = folder / "settings.json",
                                                     .start_detached = {},
                                                     .write_error_line = {},
                                                     .connection_policy = {},
                                                     .open_credential_store = {},
                                                     .append_diagnostics = {}});

  constexpr int kIterations = 200000;
  std::printf("CPU time per call of the calling thread\n");
  std::printf("bridge, message string in -> answer string out (UI thread), %d calls each\n",
              kIterations);
  // All five messages go to the same application, so state left by one case carries into the next.
  // The last differs from get_shortcut only in its capital G.
  for (const auto& [name, message] : std::vector<std::pair<const char*, std::string>>{
           {"accessibility_status",
            R"({"kind":"invoke","id":7,"cmd":"accessibility_status","args":{"prompt":false}})"},
           {"open_accessibility_settings",
            R"({"kind":"invoke","id":8,"cmd":"open_accessibility_settings","args":{}})"},
           {"get_shortcut", R"({"kind":"invoke","id":9,"cmd":"get_shortcut","args":{}})"},
           {"store get", R"({"kind":"store","id":10,"op":"get","key":"slots"})"},
           {"unknown command", R"({"kind":"invoke","id":11,"cmd":"Get_shortcut","args":{}})"}}) {
    const double ns = nanoseconds_per_call(
        kIterations, [&](int) { app->on_page_message(WindowLabel::Settings, message); });
    std::printf("  %-28s %8.2f us\n", name, ns / 1000.0);
  }

  std::printf("channel message for a 1-byte piece, %d pieces\n", kIterations);
  PageSender on_ui(shell, std::this_thread::get_id());
  const double direct_ns = nanoseconds_per_call(
      kIterations, [&](int) { (void)on_ui.send(WindowLabel::Popup, encode_channel(3, "a")); });
  std::printf("  %-28s %8.2f us\n", "sent on the UI thread", direct_ns / 1000.0);

  // From the runtime thread: encode + queue on the sender's side, then the UI thread's drain.
  PageSender from_runtime(shell, std::thread::id());  // no thread is the UI thread here
  // Written by the runtime thread and read here only after join(), which makes the plain double
  // free of a race. The measurement has to run inside that thread because the clock counts the
  // calling thread's CPU time.
  double queued_ns = 0;
  std::thread runtime([&] {
    queued_ns = nanoseconds_per_call(kIterations, [&](int) {
      (void)from_runtime.send(WindowLabel::Popup, encode_channel(3, "a"));
    });
  });
  runtime.join();
  // Read before drain() empties the queue, and without the lock because the runtime thread has
  // ended. The warm-up sends are queued too, so at one task per send this is 220000; dividing by
  // kIterations would make each delivery look 10% dearer.
  const std::size_t pending = shell.queue.size();
  const double drain_start = thread_cpu_ns();
  // The timed span includes destroying the tasks, since the swapped-out vector dies when drain()
  // returns.
  shell.drain();
  const double drain_ns = (thread_cpu_ns() - drain_start) / static_cast<double>(pending);
  std::printf("  %-28s %8.2f us\n", "queued from the runtime", queued_ns / 1000.0);
  std::printf("  %-28s %8.2f us\n", "delivered by the UI drain", drain_ns / 1000.0);
  // Adds CPU time spent on two threads, so this is work per piece and not the delay before a piece
  // arrives.
  std::printf("  %-28s %8.2f us (goal < 2)\n", "runtime total per piece",
              (queued_ns + drain_ns) / 1000.0);
  // The application goes first, so its settings folder still exists while it shuts down.
  app.reset();
  std::filesystem::remove_all(folder);
  return 0;
}
