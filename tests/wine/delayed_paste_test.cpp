// The paste and the grab over the real Win32 clipboard, keyboard and foreground window (under
// Wine here) with other programs around them: an editor that reads late, a clipboard monitor
// that reads at once, an editor that never reads, a terminal. The program's UI thread is played
// by a thread pumping the real message window that owns the clipboard; the test thread pastes
// and grabs, as the program's worker threads do.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "capture/capture.hpp"
#include "clipboard_owner_thread.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_clipboard.hpp"
#include "platform/windows/win32_foreground.hpp"
#include "platform/windows/win32_keyboard.hpp"
#include "probe_process.hpp"

namespace corvane::win {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::ChildProcess;
using testing::quoted;
using testing::wait_for_file;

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
    auto probe = std::make_unique<ChildProcess>(
        quoted(testing::own_folder() / L"clipboard_probe.exe") + L" " + arguments);
    EXPECT_TRUE(probe->started());
    EXPECT_TRUE(wait_for_file(ready, 5s));
    return probe;
  }
  // window_class: a terminal's, for a target that takes the terminal chords.
  std::unique_ptr<ChildProcess> start_target(const std::wstring& delay,
                                             const std::wstring& window_class = L"") {
    auto probe = start_probe(L"target " + delay + L" " + quoted(folder / L"target-ready") + L" " +
                                 quoted(target_result) + L" " + window_class,
                             folder / L"target-ready");
    // Activation reaches the window through the display; 2 s is ample on an idle one.
    for (int i = 0; i < 200 && !foreground_is_other_process(); ++i) Sleep(10);
    EXPECT_TRUE(foreground_is_other_process());
    target_window = to_window_handle(GetForegroundWindow());
    return probe;
  }
  static bool foreground_is_other_process() {
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    return process != 0 && process != GetCurrentProcessId();
  }

  // The program's paste; how long after its chord the user's content was back.
  std::chrono::milliseconds paste(const std::string& text) {
    if (after_write) {
      // The monitor hears of the write and reads before any chord; the paste itself goes on
      // meanwhile, as in the program.
      monitor_check = std::async(std::launch::async, after_write);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(paste_replacement(desktop, target_window, text, {}), PasteOutcome::Pasted);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }
  std::function<void()> after_write;
  std::future<void> monitor_check;

  void expect_user_content_back() {
    OpenClipboardScope scope(other, system_clock());
    ASSERT_TRUE(scope.is_open());
    EXPECT_EQ(other.read(kCfUnicodeText), user.text);
    EXPECT_EQ(other.read(html), user.html);
  }

  OwnerThread owner;
  std::unique_ptr<Keyboard> keyboard = create_win32_keyboard();
  std::unique_ptr<Foreground> foreground = create_win32_foreground();
  CaptureDesktop desktop{owner.clipboard(), *keyboard, *foreground, system_clock(), {}};
  std::atomic<WindowHandle> target_window{0};
  Win32ClipboardPrimitives other;  // another program's view of the clipboard
  ClipboardFormat html = 0;
  UserContent user;
  std::filesystem::path folder = testing::scratch_folder(L"corvane-delayed-paste");
  std::filesystem::path target_result = folder / L"target-read";
  const std::string rewrite = "자료를 보내 주시겠어요?";
};

// With a fixed wait after the chord the user's old clipboard was back before this target read.
TEST_F(DelayedPaste, ATargetReadingLateGetsTheTextAndTheClipboardComesBackRightAfter) {
  auto target = start_target(L"1500");
  const auto took = paste(rewrite);

  ASSERT_TRUE(wait_for_file(target_result, 2s));
  EXPECT_EQ(decode_clipboard_text(file_bytes(target_result)), rewrite);
  // Ended by the read (the chord, 1.5 s, the quiet period), not by the 3 s bound.
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 3000ms);
  expect_user_content_back();
}

TEST_F(DelayedPaste, AMonitorReadingAtOnceIsNotTheTarget) {
  const std::filesystem::path monitor_result = folder / L"monitor-read";
  auto monitor =
      start_probe(L"monitor " + quoted(folder / L"monitor-ready") + L" " + quoted(monitor_result),
                  folder / L"monitor-ready");
  auto target = start_target(L"1500");
  after_write = [&] {
    EXPECT_TRUE(wait_for_file(monitor_result, 2s));
    EXPECT_EQ(decode_clipboard_text(file_bytes(monitor_result)), rewrite);
  };
  const auto took = paste(rewrite);
  monitor_check.get();

  // Its read rendered the text, so the target's later read is not seen: the wait runs to its
  // bound, and the late target still pastes the rewrite.
  EXPECT_GE(took, 3000ms) << "the monitor's read ended the wait";
  ASSERT_TRUE(wait_for_file(target_result, 2s));
  EXPECT_EQ(decode_clipboard_text(file_bytes(target_result)), rewrite);
  expect_user_content_back();
}

TEST_F(DelayedPaste, ATargetThatNeverReadsGetsTheUserContentBackAtTheBound) {
  auto target = start_target(L"never");
  const auto took = paste(rewrite);

  EXPECT_GE(took, 3000ms);
  EXPECT_TRUE(std::filesystem::exists(target_result.wstring() + L".chord"))
      << "Control+V never reached the target";
  EXPECT_FALSE(std::filesystem::exists(target_result));
  expect_user_content_back();
}

// The console host's and Windows Terminal's windows: Control+Shift+C and Control+Shift+V, never
// the Control+C that would interrupt the program running there.
TEST_F(DelayedPaste, ATerminalIsCopiedAndPastedWithItsOwnChords) {
  for (const wchar_t* window_class : {L"ConsoleWindowClass", L"CASCADIA_HOSTING_WINDOW_CLASS"}) {
    SCOPED_TRACE(from_wide(window_class));
    std::filesystem::remove(target_result);
    auto target = start_target(L"0", window_class);
    ASSERT_EQ(foreground->window_class(target_window), from_wide(window_class));

    std::optional<std::string> grabbed;
    grab_selection(desktop, target_window,
                   [&](PopupReason, std::string text) { grabbed = std::move(text); });
    EXPECT_EQ(grabbed, "터미널에서 고른 글");
    expect_user_content_back();

    paste(rewrite);
    ASSERT_TRUE(wait_for_file(target_result, 2s));
    EXPECT_EQ(decode_clipboard_text(file_bytes(target_result)), rewrite);
    EXPECT_FALSE(std::filesystem::exists(target_result.wstring() + L".interrupt"));
    expect_user_content_back();
    target->wait(2s);
    std::filesystem::remove(folder / L"target-ready");
  }
}

// Quitting while a paste waits: the program's thread no longer runs its loop, yet the restore
// needs it (emptying the clipboard tells its owner window). Without it being served the restore
// hangs until the program gives up waiting, and the user's clipboard is lost.
TEST_F(DelayedPaste, APasteRunningWhenTheLoopEndsIsServedToItsEnd) {
  auto target = start_target(L"never");
  std::atomic<bool> pasted = false;
  bool finished_while_served = false;
  owner.after_loop = [&] {
    serve_sent_messages_until([&] { return pasted.load(); }, 5s);
    finished_while_served = pasted.load();
  };
  std::thread paster([&] {
    paste(rewrite);
    pasted = true;
  });
  Sleep(500);  // the paste is now waiting for its target to read
  owner.stop();
  paster.join();

  EXPECT_TRUE(finished_while_served);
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
  owner.stop();  // nothing left to render: the text is there already
  EXPECT_EQ(read_clipboard_text(other, system_clock()), "복사한 글");
}

}  // namespace
}  // namespace corvane::win
