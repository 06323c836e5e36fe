// The paste's text on the real clipboard (under Wine here) with other programs around it: an
// editor that reads late, a clipboard monitor that reads at once, an editor that never reads.
// The program's UI thread is played by a thread pumping the real message window that owns the
// clipboard; the test thread pastes, as the program's paste thread does.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "probe_process.hpp"
#include "platform/windows/keyboard_input.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/win32_clipboard.hpp"

namespace corvane::win {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::ChildProcess;
using testing::quoted;
using testing::wait_for_file;

// The program's message window and its clipboard, on a thread that pumps messages.
class OwnerThread {
 public:
  OwnerThread() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      auto window = MessageWindow::create(L"CorvaneClipboardOwnerTest");
      if (window) {
        window_ = std::move(*window);
        clipboard_ = create_win32_clipboard(*window_, system_clock());
      }
      ready.set_value();
      if (!window_) return;
      run_message_loop();
      // The clipboard goes first, as in the program: the window outlives it.
      clipboard_.reset();
      window_.reset();
    });
    ready.get_future().wait();
  }
  ~OwnerThread() { stop(); }
  OwnerThread(const OwnerThread&) = delete;
  OwnerThread& operator=(const OwnerThread&) = delete;

  bool started() const { return clipboard_ != nullptr; }
  Win32Clipboard& clipboard() { return *clipboard_; }
  HWND window() const { return window_->handle(); }
  // Ends the loop and destroys the clipboard and then the window, as a quitting program does.
  void stop() {
    if (!thread_.joinable()) return;
    if (window_) window_->post([] { PostQuitMessage(0); });
    thread_.join();
  }

 private:
  std::unique_ptr<MessageWindow> window_;
  std::unique_ptr<Win32Clipboard> clipboard_;
  std::thread thread_;
};

Bytes file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct UserContent {
  Bytes text = encode_clipboard_text("사용자가 복사해 둔 글");
  Bytes html = Bytes{'<', 'b', '>', 'x', '<', '/', 'b', '>'};
};

class DelayedPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.started());
    html = other.register_format(kHtmlFormatName);
    // The user's content, put there by another program.
    ASSERT_TRUE(open_clipboard_retrying(other, system_clock()));
    other.empty();
    ASSERT_TRUE(other.set(kCfUnicodeText, user.text));
    ASSERT_TRUE(other.set(html, user.html));
    other.close();
  }

  // A probe started and in place; the target is the foreground window once this returns.
  std::unique_ptr<ChildProcess> start_probe(const std::wstring& arguments,
                                            const std::filesystem::path& ready) {
    auto probe = std::make_unique<ChildProcess>(quoted(testing::own_folder() /
                                                       L"clipboard_probe.exe") +
                                                L" " + arguments);
    EXPECT_TRUE(probe->started());
    EXPECT_TRUE(wait_for_file(ready, 5s));
    return probe;
  }
  std::unique_ptr<ChildProcess> start_target(const std::wstring& delay) {
    auto probe = start_probe(L"target " + delay + L" " + quoted(folder / L"target-ready") + L" " +
                                 quoted(target_result),
                             folder / L"target-ready");
    // Activation reaches the window through the display; 2 s is ample on an idle one.
    for (int i = 0; i < 200 && !foreground_is_other_process(); ++i) Sleep(10);
    EXPECT_TRUE(foreground_is_other_process());
    return probe;
  }
  static bool foreground_is_other_process() {
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    return process != 0 && process != GetCurrentProcessId();
  }

  // The paste as the program runs it: write, Control+V, wait for the target's read (polled every
  // 10 ms, then 50 ms of quiet) or the 3 s bound, and put the user's content back unless
  // somebody else changed the clipboard meanwhile. Returns when the read was seen.
  std::optional<std::chrono::milliseconds> paste(const std::string& text) {
    Win32Clipboard& clipboard = owner.clipboard();
    const ClipboardSnapshot snapshot = clipboard.take_snapshot();
    const Clipboard::WriteResult written = clipboard.write_text(text, true);
    EXPECT_TRUE(written.written);
    EXPECT_EQ(clipboard.text_reads(written.sequence), 0u);
    after_write();
    keyboard->send_ctrl_chord(ChordKey::V);
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::milliseconds> read_after;
    while (std::chrono::steady_clock::now() - start < 3s) {
      if (clipboard.text_reads(written.sequence) > 0) {
        read_after = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        Sleep(50);
        break;
      }
      Sleep(10);
    }
    EXPECT_EQ(clipboard.sequence(), written.sequence) << "only our own text was on it";
    if (clipboard.sequence() == written.sequence) clipboard.restore_snapshot(snapshot);
    return read_after;
  }
  std::function<void()> after_write = [] {};

  void expect_user_content_back() {
    OpenClipboardScope scope(other, system_clock());
    ASSERT_TRUE(scope.is_open());
    EXPECT_EQ(other.read(kCfUnicodeText), user.text);
    EXPECT_EQ(other.read(html), user.html);
  }

  OwnerThread owner;
  Win32ClipboardPrimitives other;   // another program's view of the clipboard
  ClipboardFormat html = 0;
  UserContent user;
  std::unique_ptr<Keyboard> keyboard = create_win32_keyboard();
  std::filesystem::path folder = testing::scratch_folder(L"corvane-delayed-paste");
  std::filesystem::path target_result = folder / L"target-read";
  const std::string rewrite = "자료를 보내 주시겠어요?";
};

TEST_F(DelayedPaste, ATargetReadingLateGetsTheTextAndItsReadIsSeen) {
  auto target = start_target(L"1500");
  const auto read_after = paste(rewrite);

  ASSERT_TRUE(read_after.has_value()) << "the target's read was not seen";
  EXPECT_GE(*read_after, 1400ms);
  ASSERT_TRUE(wait_for_file(target_result, 2s));
  EXPECT_EQ(decode_clipboard_text(file_bytes(target_result)), rewrite);
  expect_user_content_back();
}

TEST_F(DelayedPaste, AMonitorReadingAtOnceIsNotTheTarget) {
  const std::filesystem::path monitor_result = folder / L"monitor-read";
  auto monitor = start_probe(L"monitor " + quoted(folder / L"monitor-ready") + L" " +
                                 quoted(monitor_result),
                             folder / L"monitor-ready");
  auto target = start_target(L"1500");
  after_write = [&] {
    // The monitor hears of the change and reads before any Control+V.
    ASSERT_TRUE(wait_for_file(monitor_result, 2s));
    EXPECT_EQ(decode_clipboard_text(file_bytes(monitor_result)), rewrite);
  };
  const auto read_after = paste(rewrite);

  EXPECT_FALSE(read_after.has_value()) << "the monitor's read ended the wait";
  // The wait ran to its bound, so the late target still pasted the rewrite.
  ASSERT_TRUE(wait_for_file(target_result, 2s));
  EXPECT_EQ(decode_clipboard_text(file_bytes(target_result)), rewrite);
  expect_user_content_back();
}

TEST_F(DelayedPaste, ATargetThatNeverReadsGetsTheUserContentBackAtTheBound) {
  auto target = start_target(L"never");
  const auto start = std::chrono::steady_clock::now();
  const auto read_after = paste(rewrite);

  EXPECT_FALSE(read_after.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(std::filesystem::exists(target_result.wstring() + L".chord"))
      << "Control+V never reached the target";
  expect_user_content_back();
}

TEST_F(DelayedPaste, TextNobodyReadBeforeTheProgramEndsStaysReadable) {
  const Clipboard::WriteResult written = owner.clipboard().write_text(rewrite, true);
  ASSERT_TRUE(written.written);
  owner.stop();
  EXPECT_EQ(read_clipboard_text(other, system_clock()), rewrite);
}

TEST_F(DelayedPaste, ACopyIsPlacedAtOnceAndTheOwnerIsTheMessageWindow) {
  ASSERT_TRUE(owner.clipboard().write_text("복사한 글", false).written);
  EXPECT_EQ(GetClipboardOwner(), owner.window());
  owner.stop();   // nothing left to render: the text is there already
  EXPECT_EQ(read_clipboard_text(other, system_clock()), "복사한 글");
}

}  // namespace
}  // namespace corvane::win
