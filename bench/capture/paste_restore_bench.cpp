// Enter -> the user's clipboard back, with mousepad as the target, the real X11 clipboard,
// keyboard and foreground window. The paste starts where Enter's key wait ends (no key is held
// here, so that wait costs nothing) and ends with the restore, so its duration is the figure.
// Measured twice: the paste as it is now (restore once mousepad has fetched the text and kept
// quiet for a moment) and the earlier fixed wait (120 ms settle + 700 ms), written out below.
// Goal: p50 <= 250 ms, and every paste landing in mousepad.
// Run inside a display: scripts/with-display -- build/linux/bench/capture/bench_capture_paste
// (needs mousepad, xdotool and xclip).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "platform/linux/x11/x11_desktop.hpp"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 20;
const std::string kRewrite = "내일 회의 자료를 보내 주시면 감사하겠습니다.";

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// The paste before it knew when the target had read: settle, Ctrl+V, a fixed 700 ms, restore.
void paste_with_fixed_wait(corvane::CaptureDesktop& d, corvane::WindowHandle target) {
  corvane::ClipboardSnapshot snapshot = d.clipboard.take_snapshot();
  const auto written = d.clipboard.write_text(kRewrite, true);
  d.foreground.activate(target);
  std::this_thread::sleep_for(120ms);
  d.keyboard.send_chord(corvane::KeyChord{.key = corvane::ChordKey::V});
  std::this_thread::sleep_for(700ms);
  if (d.clipboard.sequence() == written.sequence) d.clipboard.restore_snapshot(snapshot);
}

double p50(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::string clipboard_text() {
  FILE* pipe = popen("xclip -selection clipboard -o -t UTF8_STRING 2>/dev/null", "r");
  if (!pipe) return "";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

}  // namespace

int main() {
  const std::string file = "/tmp/corvane-paste-bench.txt";
  std::ofstream(file) << "";
  const pid_t editor = fork();
  if (editor == 0) {
    execlp("mousepad", "mousepad", "--disable-server", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (editor < 0 || !sh("xdotool search --sync --onlyvisible --class mousepad windowactivate "
                        "--sync >/dev/null 2>&1")) {
    std::fprintf(stderr, "paste_restore_bench: mousepad did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);

  auto desktop = corvane::x11::create_x11_desktop();
  auto users_app = corvane::x11::create_x11_clipboard();
  if (!desktop || !users_app) {
    std::fprintf(stderr, "paste_restore_bench: no X11 desktop\n");
    return 1;
  }
  const corvane::WindowHandle target = desktop->foreground->current();
  const std::string users_text = "지난주 회의록 링크";
  (*users_app)
      ->restore_snapshot({{{"UTF8_STRING", {users_text.begin(), users_text.end()}},
                           {"text/html", {'<', 'b', '>', 'x', '<', '/', 'b', '>'}}}});
  corvane::CaptureDesktop capture{
      *desktop->clipboard, *desktop->keyboard, *desktop->foreground, corvane::system_clock(), {}};
  std::atomic<corvane::WindowHandle> last{target};

  std::vector<double> now_ms, fixed_ms;
  int restored_now = 0, restored_fixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = steady_clock::now();
    corvane::paste_replacement(capture, last, kRewrite, [] {});
    now_ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    restored_now += clipboard_text() == users_text;
    std::this_thread::sleep_for(200ms);

    start = steady_clock::now();
    paste_with_fixed_wait(capture, target);
    fixed_ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    restored_fixed += clipboard_text() == users_text;
    std::this_thread::sleep_for(200ms);
  }

  // Everything mousepad holds now, through its own Ctrl+A, Ctrl+C.
  desktop->foreground->activate(target);
  std::this_thread::sleep_for(300ms);
  sh("xdotool key --clearmodifiers ctrl+a ctrl+c");
  std::this_thread::sleep_for(500ms);
  const std::size_t landed = occurrences(clipboard_text(), kRewrite);
  kill(editor, SIGTERM);
  waitpid(editor, nullptr, 0);

  std::printf("Enter -> user's clipboard back, mousepad, %d pastes each:\n", kRounds);
  std::printf(
      "  read-aware (now):   p50 %6.1f ms, max %6.1f ms, clipboard back %d/%d "
      "(goal p50 <= 250 ms)\n",
      p50(now_ms), *std::ranges::max_element(now_ms), restored_now, kRounds);
  std::printf("  fixed 120 + 700 ms: p50 %6.1f ms, max %6.1f ms, clipboard back %d/%d\n",
              p50(fixed_ms), *std::ranges::max_element(fixed_ms), restored_fixed, kRounds);
  std::printf("  rewrites in mousepad afterwards: %zu of %d pastes\n", landed, 2 * kRounds);
  return landed == static_cast<std::size_t>(2 * kRounds) && restored_now == kRounds ? 0 : 1;
}
