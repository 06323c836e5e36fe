// The tray icon on the real message window, with its Shell_NotifyIconW calls watched: added again
// when the taskbar is re-created, and only a left button's release reported as a click.
#include <gtest/gtest.h>

#include "message_pump.hpp"
#include "platform/windows/tray_icon.hpp"
#include "platform/windows/wide_text.hpp"

namespace corvane::win {
namespace {

struct NotifyCall {
  DWORD message;
  NOTIFYICONDATAW data;
};

const std::vector<TrayItem> kMenu = {
    {TrayItem::Kind::Item, "open", "직접 입력해서 고치기"},
    {TrayItem::Kind::Item, "settings", "설정…"},
    {TrayItem::Kind::Check, "pause", "일시정지"},
    {TrayItem::Kind::Separator, "", ""},
    {TrayItem::Kind::Item, "quit", "종료"},
};

// Posted after the messages under test, so it runs after them: the window's queue keeps order.
void handle_posted_messages(MessageWindow& window) {
  bool reached = false;
  window.post([&reached] { reached = true; });
  testing::pump_until([&reached] { return reached; });
}

TEST(TrayIcon, IsAddedAgainWhenTheTaskbarIsRecreated) {
  auto window = MessageWindow::create(L"com.corvane.test.tray");
  ASSERT_TRUE(window.has_value()) << window.error();
  std::vector<NotifyCall> calls;
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  ASSERT_NE(taskbar_created, 0u);
  {
    TrayIcon tray(**window, [&calls](DWORD message, NOTIFYICONDATAW& data) {
      calls.push_back({message, data});
      return true;
    });
    // Explorer announces a new taskbar to every top-level window; before the tray is built
    // there is nothing to add.
    PostMessageW(HWND_BROADCAST, taskbar_created, 0, 0);
    handle_posted_messages(**window);
    EXPECT_TRUE(calls.empty());

    ASSERT_TRUE(tray.build(kMenu, {}).has_value());
    PostMessageW(HWND_BROADCAST, taskbar_created, 0, 0);
    handle_posted_messages(**window);

    ASSERT_EQ(calls.size(), 2u);
    for (const NotifyCall& call : calls) {
      EXPECT_EQ(call.message, static_cast<DWORD>(NIM_ADD));
      EXPECT_EQ(call.data.hWnd, (*window)->handle());
      EXPECT_EQ(call.data.uID, calls[0].data.uID);
      EXPECT_EQ(call.data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP),
                static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
      EXPECT_EQ(call.data.uCallbackMessage, kTrayCallbackMessage);
      EXPECT_EQ(from_wide(call.data.szTip), "누리결");
    }
  }
  // Gone with the program.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(calls[2].data.uID, calls[0].data.uID);
}

TEST(TrayIcon, OnlyALeftButtonReleaseIsAClick) {
  auto window = MessageWindow::create(L"com.corvane.test.tray-click");
  ASSERT_TRUE(window.has_value()) << window.error();
  TrayIcon tray(**window, [](DWORD, NOTIFYICONDATAW&) { return true; });
  int clicks = 0;
  TrayCallbacks callbacks;
  callbacks.left_click = [&clicks] { ++clicks; };
  ASSERT_TRUE(tray.build(kMenu, std::move(callbacks)).has_value());

  const std::pair<UINT, int> cases[] = {
      {WM_MOUSEMOVE, 0}, {WM_LBUTTONDOWN, 0}, {WM_LBUTTONUP, 1}, {WM_LBUTTONDBLCLK, 0},
      {WM_MBUTTONUP, 0}, {WM_RBUTTONDOWN, 0}, {WM_LBUTTONUP, 1},
  };
  for (const auto& [mouse, expected_clicks] : cases) {
    clicks = 0;
    PostMessageW((*window)->handle(), kTrayCallbackMessage, kTrayIconId, mouse);
    handle_posted_messages(**window);
    EXPECT_EQ(clicks, expected_clicks) << "mouse message " << mouse;
  }
}

}  // namespace
}  // namespace corvane::win
