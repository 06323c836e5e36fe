#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "message_pump.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_foreground.hpp"
#include "platform/windows/win32_foreground_activation.hpp"
#include "platform/windows/win32_foreground_evidence.hpp"
#include "under_wine.hpp"

namespace corvane::win {
namespace {

// Keeps what follows the last backslash, so C:\dir\a.exe gives a.exe. Without a backslash rfind
// returns npos, and npos + 1 wraps to 0, which keeps the whole path.
std::string own_executable_name() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring_view full(path, length);
  return from_wide(full.substr(full.rfind(L'\\') + 1));
}

// A plain top-level window of this process, destroyed with the object.
class TestWindow {
 public:
  TestWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"CorvaneForegroundTest";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, L"CorvaneForegroundTest", L"foreground", WS_OVERLAPPEDWINDOW, 100,
                              100, 300, 200, nullptr, nullptr, window_class.hInstance, nullptr);
  }
  ~TestWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND get() const { return window_; }
  // Shows the window and asks for the foreground; true once it is in front.
  bool show_in_front() const {
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    // The window manager activates asynchronously; two seconds is ample on an idle display.
    testing::pump_until([this] { return GetForegroundWindow() == window_; },
                        std::chrono::seconds(2));
    return GetForegroundWindow() == window_;
  }
  void destroy() {
    DestroyWindow(window_);
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
};

TEST(ForegroundAppName, NamesTheExecutableOfTheForegroundWindow) {
  TestWindow window;
  ASSERT_NE(window.get(), nullptr);
  ASSERT_TRUE(window.show_in_front());

  EXPECT_EQ(foreground_app_name(), own_executable_name());

  auto foreground = create_win32_foreground();
  const WindowHandle current = foreground->current();
  EXPECT_EQ(current, to_window_handle(window.get()));
  EXPECT_TRUE(foreground->is_own(current));
  EXPECT_TRUE(foreground->exists(current));
  EXPECT_EQ(foreground->app_name(), own_executable_name());

  window.destroy();
  EXPECT_FALSE(foreground->exists(current));
  EXPECT_FALSE(foreground->exists(0));
  EXPECT_FALSE(foreground->is_own(0));
}

TEST(ProcessImageName, NamesAnotherProcessByItsExecutable) {
  // A writable array, because CreateProcessW may modify the command line it is given and must not
  // get a literal.
  wchar_t command[] = L"cmd.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // Suspended: the process exists with its image mapped but does nothing.
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                             nullptr, &startup, &process));
  // Read while the process is still alive; once it has ended and its handles are closed, the id
  // may no longer lead to an image.
  const std::string name = process_image_name(process.dwProcessId);
  TerminateProcess(process.hProcess, 0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(name, "cmd.exe");
}

TEST(ProcessImageName, FallsBackToThePidWhenTheProcessCannotBeOpened) {
  // Process ids are multiples of four; this one cannot belong to a live process.
  constexpr DWORD kNoSuchProcess = 0xFFFFFFF1;
  // The id is printed unsigned: 0xFFFFFFF1 is 4294967281, where a signed conversion would give
  // -15.
  EXPECT_EQ(process_image_name(kNoSuchProcess), "pid:4294967281");
}

// A scripted system: it refuses the direct request, and grants one made while attached (or not).
struct ScriptedSystem {
  HWND foreground = reinterpret_cast<HWND>(0x1000);  // another program's window
  DWORD foreground_thread = 4242;
  bool grant_when_attached = true;
  bool attach_fails = false;
  int attached = 0;  // attachments not yet undone
  std::vector<std::string> calls;

  // The functions hold a pointer to this object, so it must outlive the returned calls and stay
  // where it is.
  ForegroundCalls calls_for() {
    ForegroundCalls c;
    c.get_foreground = [this] { return foreground; };
    c.set_foreground = [this](HWND window) {
      calls.push_back(attached > 0 ? "set while attached" : "set");
      // A request made while nothing is attached changes nothing, which forces the caller on to
      // its second attempt.
      if (attached > 0 && grant_when_attached) foreground = window;
      return TRUE;  // the result says nothing: only the check afterwards counts
    };
    c.window_thread = [this](HWND) { return foreground_thread; };
    c.attach_input = [this](DWORD from, DWORD to, BOOL attach) {
      // Input must be joined from the calling thread to the one that owns the foreground window,
      // and undone with the same pair.
      EXPECT_EQ(from, GetCurrentThreadId());
      EXPECT_EQ(to, foreground_thread);
      // A failed attachment is neither counted nor recorded, so the "no attaching" case expects
      // "set" alone and no detach.
      if (attach_fails) return FALSE;
      attached += attach ? 1 : -1;
      calls.push_back(attach ? "attach" : "detach");
      return TRUE;
    };
    return c;
  }
};

TEST(BringToForeground, AsksAgainWithTheInputAttachedAndChecksTheResult) {
  // Differs from the 0x1000 that starts in front, so a check of the foreground can tell a grant
  // from a refusal.
  const HWND ours = reinterpret_cast<HWND>(0x2000);
  struct Case {
    const char* what;
    bool grant_when_attached, attach_fails, expected;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"granted when attached",
       true,
       false,
       true,
       {"set", "attach", "set while attached", "detach"}},
      {"refused even attached",
       false,
       false,
       false,
       {"set", "attach", "set while attached", "detach"}},
      {"no attaching", true, true, false, {"set"}},
  };
  for (const Case& k : cases) {
    // A fresh system for each case, since a grant changes the foreground and the calls pile up. In
    // the first case the plain request leaves 0x1000 in front, attaching raises the count to 1,
    // the second request puts 0x2000 in front, and detaching brings the count back to 0.
    ScriptedSystem system;
    system.grant_when_attached = k.grant_when_attached;
    system.attach_fails = k.attach_fails;
    EXPECT_EQ(bring_to_foreground(ours, system.calls_for()), k.expected) << k.what;
    EXPECT_EQ(system.calls, k.calls) << k.what;
    EXPECT_EQ(system.attached, 0) << k.what;  // never left attached
  }
}

TEST(BringToForeground, TakesTheForegroundForAWindowOfThisProcess) {
  TestWindow window;
  ShowWindow(window.get(), SW_SHOW);
  // Without a second argument the request goes to the real system, so the result is compared with
  // what Windows itself reports.
  EXPECT_TRUE(bring_to_foreground(window.get()));
  EXPECT_EQ(GetForegroundWindow(), window.get());
}

// What the grab asks of the window in front beyond its handle: the keyboard in it, whose the
// clipboard is, and an editor's mark beside its copy.
TEST(ForegroundEvidence, FocusClipboardOwnerAndAnEditorsMark) {
  TestWindow window;
  ASSERT_NE(window.get(), nullptr);
  ASSERT_TRUE(window.show_in_front());
  SetFocus(window.get());
  auto foreground = create_win32_foreground();
  const WindowHandle handle = to_window_handle(window.get());
  EXPECT_TRUE(foreground->has_focus(handle));
  EXPECT_FALSE(foreground->has_focus(0));

  // This window's process copies, with VS Code's editor data beside the text.
  const std::string mark = R"({"isFromEmptySelection":true})";
  const UINT format = RegisterClipboardFormatW(L"vscode-editor-data");
  ASSERT_TRUE(OpenClipboard(window.get()));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, mark.size());
  std::memcpy(GlobalLock(memory), mark.data(), mark.size());
  GlobalUnlock(memory);
  SetClipboardData(format, memory);
  CloseClipboard();
  EXPECT_EQ(foreground->owns_clipboard(handle), true);
  EXPECT_EQ(foreground->clipboard_format("vscode-editor-data"), mark);
  EXPECT_EQ(foreground->clipboard_format("no-such-format-here"), std::nullopt);

  // Another window of another process: not the owner.
  EXPECT_EQ(foreground->owns_clipboard(to_window_handle(GetDesktopWindow())), false);
}

// UI Automation on an edit control with a caret and then a selection. Wine's UI Automation does
// not offer the text pattern for it, so there the answer is "cannot tell" and the grab copies
// as before; only a real Windows shows the other two answers.
TEST(ForegroundEvidence, AutomationTellsACaretFromASelectionOrSaysItCannot) {
  HWND edit = CreateWindowExW(0, L"EDIT", L"hello world", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                              100, 300, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  SetForegroundWindow(edit);
  testing::pump_until([edit] { return GetForegroundWindow() == edit; }, std::chrono::seconds(2));
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 3, 3);
  const auto start = std::chrono::steady_clock::now();
  const std::optional<bool> caret = automation_selection_empty(edit);
  const auto took = std::chrono::steady_clock::now() - start;
  SendMessageW(edit, EM_SETSEL, 0, 5);
  const std::optional<bool> selection = automation_selection_empty(edit);
  DestroyWindow(edit);

  EXPECT_LT(took, std::chrono::seconds(1)) << "bounded";
  if (testing::running_under_wine()) {
    if (caret) EXPECT_TRUE(*caret);
    if (selection) EXPECT_FALSE(*selection);
  } else {
    EXPECT_EQ(caret, true);
    EXPECT_EQ(selection, false);
  }
}

}  // namespace
}  // namespace corvane::win
