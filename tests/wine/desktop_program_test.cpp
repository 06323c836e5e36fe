// The desktop program's Win32 pieces: the message window as UI task queue,
// the single-instance hand-over between two real processes, a hotkey another process holds,
// the executable's resources and a start without the WebView2 runtime.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/shortcut_control.hpp"
#include "message_pump.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/webview_profile.hpp"
#include "platform/windows/win32_shortcut_service.hpp"
#include "probe_process.hpp"

namespace corvane::win {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::pump_until;
using testing::quoted;

// Bounds for other processes (Wine starts a process in a few hundred milliseconds).
constexpr auto kBound = 10s;

TEST(MessageWindow, RunsPostedTasksOnItsThreadInOrder) {
  auto window = MessageWindow::create(L"com.corvane.test.queue");
  ASSERT_TRUE(window.has_value()) << window.error();
  const DWORD ui_thread = GetCurrentThreadId();
  std::vector<int> order;
  std::set<DWORD> threads;
  std::vector<std::thread> posters;
  // Two other threads post five tasks each; each thread's own tasks keep their order.
  for (int poster = 0; poster < 2; ++poster) {
    posters.emplace_back([&, poster] {
      for (int i = 0; i < 5; ++i) {
        (*window)->post([&, value = poster * 100 + i] {
          order.push_back(value);
          threads.insert(GetCurrentThreadId());
        });
      }
    });
  }
  for (std::thread& t : posters) t.join();
  pump_until([&] { return order.size() == 10; });
  ASSERT_EQ(order.size(), 10u);
  EXPECT_EQ(threads, std::set<DWORD>{ui_thread});
  for (int poster = 0; poster < 2; ++poster) {
    std::vector<int> own;
    for (int value : order) {
      if (value / 100 == poster) own.push_back(value % 100);
    }
    EXPECT_EQ(own, (std::vector<int>{0, 1, 2, 3, 4}));
  }
}

TEST(MessageWindow, DeliversHotkeysAndHandOvers) {
  auto window = MessageWindow::create(L"com.corvane.test.events");
  ASSERT_TRUE(window.has_value()) << window.error();
  int hotkey = 0;
  int launches = 0;
  (*window)->set_hotkey_handler([&](int id) { hotkey = id; });
  (*window)->set_second_launch_handler([&] { ++launches; });
  PostMessageW((*window)->handle(), WM_HOTKEY, 7, 0);
  COPYDATASTRUCT foreign{};
  foreign.dwData = 1;  // not our tag: refused
  EXPECT_EQ(SendMessageW((*window)->handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&foreign)),
            FALSE);
  COPYDATASTRUCT ours{};
  ours.dwData = kSecondLaunchTag;
  EXPECT_EQ(SendMessageW((*window)->handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&ours)),
            TRUE);
  pump_until([&] { return hotkey == 7 && launches == 1; });
  EXPECT_EQ(hotkey, 7);
  EXPECT_EQ(launches, 1);
}

// A launch during our start-up hands over before the application has set its handler.
TEST(MessageWindow, KeepsAHandOverThatArrivesBeforeItsHandlerAndDeliversItOnce) {
  auto window = MessageWindow::create(L"com.corvane.test.early");
  ASSERT_TRUE(window.has_value()) << window.error();
  COPYDATASTRUCT ours{};
  ours.dwData = kSecondLaunchTag;
  EXPECT_EQ(SendMessageW((*window)->handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&ours)),
            TRUE);
  EXPECT_EQ(SendMessageW((*window)->handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&ours)),
            TRUE);
  int launches = 0;
  (*window)->set_second_launch_handler([&] { ++launches; });
  pump_until([&] { return launches > 0; });
  pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(launches, 1);  // two launches before the start ended ask for the same thing
  // Later ones reach the handler as before.
  EXPECT_EQ(SendMessageW((*window)->handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&ours)),
            TRUE);
  pump_until([&] { return launches == 2; });
  EXPECT_EQ(launches, 2);
}

TEST(MessageWindow, ACloseRequestEndsTheLoopWithStatusZeroAndKeepsTheWindow) {
  auto window = MessageWindow::create(L"com.corvane.test.close");
  ASSERT_TRUE(window.has_value()) << window.error();
  // Should the request be lost, the loop still ends, with another status.
  const UINT_PTR timer =
      SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(7); });
  PostMessageW((*window)->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(run_message_loop(), 0);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(IsWindow((*window)->handle()));
}

TEST(SingleInstance, ASecondLaunchHandsOverAndExitsZero) {
  const auto folder = testing::scratch_folder(L"corvane-instance-test");
  const auto probe = testing::own_folder() / L"instance_probe.exe";
  const std::wstring identifier = L"com.corvane.test.instance";
  const auto arguments = [&](const wchar_t* name) {
    return quoted(probe) + L" instance " + identifier + L" " +
           quoted(folder / (std::wstring(name) + L".ready")) + L" " + quoted(folder / L"result");
  };
  ChildProcess first(arguments(L"first"));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(testing::wait_for_file(folder / L"first.ready", kBound));

  ChildProcess second(arguments(L"second"));
  EXPECT_EQ(second.wait(kBound), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / L"second.ready"));  // it made no window
  EXPECT_EQ(first.wait(kBound), 0u);
  std::ifstream result(folder / L"result");
  std::string text((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "second launch");
}

// A copy running with administrator rights made the mutex with a security a launch without
// them cannot open: that is a running copy, not a failure to start.
TEST(SingleInstance, AMutexThatCannotBeOpenedForLackOfRightsMeansAlreadyRunning) {
  const std::wstring identifier = L"com.corvane.test.elevated";
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  // Everyone denied every right: what a launch without the rights meets.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr));
  HANDLE held = CreateMutexW(&attributes, FALSE, (L"Local\\" + identifier + L".instance").c_str());
  LocalFree(attributes.lpSecurityDescriptor);
  ASSERT_NE(held, nullptr);
  // The premise: opening it again is refused for lack of rights.
  HANDLE again = CreateMutexW(nullptr, FALSE, (L"Local\\" + identifier + L".instance").c_str());
  const DWORD error = GetLastError();
  if (again != nullptr) CloseHandle(again);
  if (again != nullptr || error != ERROR_ACCESS_DENIED) {
    CloseHandle(held);
    GTEST_SKIP() << "this system grants the mutex despite its security (error " << error << ")";
  }

  auto instance = SingleInstance::acquire(identifier);
  ASSERT_TRUE(instance.has_value()) << instance.error();
  EXPECT_EQ(instance->role(), SingleInstance::Role::HandedOver);
  CloseHandle(held);
}

// Two sessions of the same user run a copy each, and one browser profile serves one copy.
TEST(WebViewProfile, ASecondCopyTakesItsSessionsFolderWhileTheFirstHoldsTheUsualOne) {
  const auto base = testing::scratch_folder(L"corvane-profile-test");
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  {
    auto first = claim_webview_profile(base);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->folder(), base / L"webview");
    auto second = claim_webview_profile(base);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->folder(), base / (L"webview-session-" + std::to_wstring(session)));
    auto third = claim_webview_profile(base);
    EXPECT_FALSE(third.has_value());
  }
  // Let go with the copy: the next start has the usual folder again.
  auto later = claim_webview_profile(base);
  ASSERT_TRUE(later.has_value()) << later.error();
  EXPECT_EQ(later->folder(), base / L"webview");
}

TEST(Win32ShortcutService, RefusesACombinationAnotherProcessHolds) {
  const auto folder = testing::scratch_folder(L"corvane-hotkey-test");
  ChildProcess holder(quoted(testing::own_folder() / L"instance_probe.exe") + L" hold-hotkey " +
                      quoted(folder / L"ready") + L" " + quoted(folder / L"release"));
  ASSERT_TRUE(testing::wait_for_file(folder / L"ready", kBound));

  auto window = MessageWindow::create(L"com.corvane.test.hotkeys");
  ASSERT_TRUE(window.has_value());
  auto service = create_win32_shortcut_service(**window);
  std::vector<std::string> error_lines;
  ShortcutControl control(
      *service,
      [] {
        return std::expected<std::shared_ptr<SettingsStore>, std::string>(
            std::unexpected("no store in this test"));
      },
      [&](std::string_view line) { error_lines.emplace_back(line); });

  const auto refused = control.set_shortcut("control+alt+KeyJ");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kShortcutTakenMessage);

  // The refusal is about that combination only: a free one registers.
  EXPECT_TRUE(service->register_shortcut(Shortcut{true, true, true, false, "F13"}).has_value());
  std::ofstream(folder / L"release") << "done";
  EXPECT_EQ(holder.wait(kBound), 0u);
}

TEST(Win32ShortcutService, ReportsAPressOfARegisteredShortcut) {
  auto window = MessageWindow::create(L"com.corvane.test.press");
  ASSERT_TRUE(window.has_value());
  auto service = create_win32_shortcut_service(**window);
  std::vector<ShortcutState> presses;
  service->set_handler([&](ShortcutState state) { presses.push_back(state); });
  ASSERT_TRUE(service->register_shortcut(Shortcut{true, true, true, false, "F14"}).has_value());
  // Windows numbers our hotkeys from 1; an id we did not register is not ours to report.
  PostMessageW((*window)->handle(), WM_HOTKEY, 1, 0);
  PostMessageW((*window)->handle(), WM_HOTKEY, 42, 0);
  bool both_handled = false;  // posted after both, so it runs after both
  (*window)->post([&] { both_handled = true; });
  pump_until([&] { return both_handled; });
  EXPECT_EQ(presses, std::vector<ShortcutState>{ShortcutState::Pressed});
  EXPECT_TRUE(service->unregister_all().has_value());
}

}  // namespace
}  // namespace corvane::win
