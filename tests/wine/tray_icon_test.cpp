// The tray icon on the real message window, with its Shell_NotifyIconW calls watched: added again
// when the taskbar is re-created, only a left button's release reported as a click, and its image
// the default window icon or else the fallback PNG, which must decode either way.
#include <gtest/gtest.h>

#include "app/tray_menu.hpp"
#include "icon_pixels.hpp"
#include "message_pump.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_tray.hpp"

namespace corvane::win {
namespace {

struct NotifyCall {
  DWORD message;
  NOTIFYICONDATAW data;
};

using testing::tray_png;

const std::vector<TrayItem> kMenu = tray_menu_items();

constexpr unsigned char kNotPng[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};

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
    TrayIcon tray(**window, tray_png(), [&calls](DWORD message, NOTIFYICONDATAW& data) {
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
      EXPECT_NE(call.data.hIcon, nullptr);
      EXPECT_EQ(call.data.hIcon, calls[0].data.hIcon);
    }
  }
  // Gone with the program.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(calls[2].data.uID, calls[0].data.uID);
}

// Started at log-on before the taskbar exists: the program keeps running, and the icon comes
// with the taskbar's announcement; once there, nothing adds it again.
TEST(TrayIcon, WithoutANotificationAreaTheBuildSucceedsAndTheNewTaskbarGetsTheIcon) {
  auto window = MessageWindow::create(L"com.corvane.test.tray-late");
  ASSERT_TRUE(window.has_value()) << window.error();
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  bool taskbar = false;
  std::vector<DWORD> calls;
  TrayIcon tray(**window, tray_png(), [&](DWORD message, NOTIFYICONDATAW&) {
    calls.push_back(message);
    return taskbar;
  });
  ASSERT_TRUE(tray.build(kMenu, {}).has_value());
  EXPECT_EQ(calls, std::vector<DWORD>{NIM_ADD});

  taskbar = true;
  PostMessageW(HWND_BROADCAST, taskbar_created, 0, 0);
  handle_posted_messages(**window);
  EXPECT_EQ(calls, (std::vector<DWORD>{NIM_ADD, NIM_ADD}));
  // The retry stopped with the icon added.
  testing::pump_until([] { return false; }, std::chrono::milliseconds(TrayIcon::kAddRetryMs + 500));
  EXPECT_EQ(calls.size(), 2u);
}

TEST(TrayIcon, AnIconTheSystemRefusedAtFirstIsAddedByTheRetry) {
  auto window = MessageWindow::create(L"com.corvane.test.tray-retry");
  ASSERT_TRUE(window.has_value()) << window.error();
  std::vector<DWORD> calls;
  {
    TrayIcon tray(**window, tray_png(), [&](DWORD message, NOTIFYICONDATAW&) {
      calls.push_back(message);
      return calls.size() > 1;  // the first attempt fails
    });
    ASSERT_TRUE(tray.build(kMenu, {}).has_value());
    testing::pump_until([&] { return calls.size() == 2; },
                        std::chrono::milliseconds(TrayIcon::kAddRetryMs * 3));
    EXPECT_EQ(calls, (std::vector<DWORD>{NIM_ADD, NIM_ADD}));
  }
  // Removed with the program, as an icon added at once is.
  EXPECT_EQ(calls, (std::vector<DWORD>{NIM_ADD, NIM_ADD, NIM_DELETE}));
}

TEST(TrayIcon, OnlyALeftButtonReleaseIsAClick) {
  auto window = MessageWindow::create(L"com.corvane.test.tray-click");
  ASSERT_TRUE(window.has_value()) << window.error();
  TrayIcon tray(**window, tray_png(), [](DWORD, NOTIFYICONDATAW&) { return true; });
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

// The test program has no main icon, as a program built without one would not.
TEST(TrayIcon, WithoutAMainIconShowsTheFallbackImage) {
  auto window = MessageWindow::create(L"com.corvane.test.tray-image");
  ASSERT_TRUE(window.has_value()) << window.error();
  testing::IconPixels shown;
  TrayIcon tray(**window, tray_png(), [&shown](DWORD message, NOTIFYICONDATAW& data) {
    if (message == NIM_ADD) shown = testing::read_icon(data.hIcon);
    return true;
  });
  ASSERT_TRUE(tray.build(kMenu, {}).has_value());
  ASSERT_EQ(shown.width, 32);
  ASSERT_EQ(shown.height, 32);
  EXPECT_EQ(shown.at(10, 10), 0xFFFFFFFFu);  // the white stroke of the fallback's syllable
}

TEST(TrayIcon, AFallbackImageThatDoesNotDecodeFailsTheBuild) {
  auto window = MessageWindow::create(L"com.corvane.test.tray-broken");
  ASSERT_TRUE(window.has_value()) << window.error();
  int notify_calls = 0;
  int clicks = 0;
  TrayCallbacks callbacks;
  callbacks.left_click = [&clicks] { ++clicks; };
  {
    TrayIcon tray(**window, kNotPng, [&notify_calls](DWORD, NOTIFYICONDATAW&) {
      ++notify_calls;
      return true;
    });
    auto built = tray.build(kMenu, std::move(callbacks));
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().rfind("the tray image could not be decoded: not a PNG image", 0), 0u)
        << built.error();
    // Nothing reached the notification area and no mouse event is taken.
    PostMessageW((*window)->handle(), kTrayCallbackMessage, kTrayIconId, WM_LBUTTONUP);
    handle_posted_messages(**window);
  }
  EXPECT_EQ(notify_calls, 0);
  EXPECT_EQ(clicks, 0);
}

// The fallback is decoded at every start, so a broken one fails even where the main icon exists.
TEST(TrayIcon, ImageIsTheDefaultIconWhenThereIsOneAndTheFallbackMustDecodeRegardless) {
  struct Case {
    const char* name;
    bool with_default_icon;
    std::span<const unsigned char> fallback;
    bool ok;
  };
  const Case cases[] = {
      {"default icon, good fallback", true, tray_png(), true},
      {"default icon, broken fallback", true, kNotPng, false},
      {"no default icon, good fallback", false, tray_png(), true},
      {"no default icon, broken fallback", false, kNotPng, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IconHandle default_icon;
    if (c.with_default_icon) default_icon.reset(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)));
    ASSERT_EQ(default_icon != nullptr, c.with_default_icon);
    const HICON given = default_icon.get();

    auto image = choose_tray_image(std::move(default_icon), c.fallback);
    ASSERT_EQ(image.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(image.error().rfind("the tray image could not be decoded: ", 0), 0u);
    } else if (c.with_default_icon) {
      EXPECT_EQ(image->get(), given);
    } else {
      EXPECT_EQ(testing::read_icon(image->get()).width, 32);
    }
  }
}

}  // namespace
}  // namespace corvane::win
