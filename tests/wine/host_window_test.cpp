// The web views' host windows as Windows reports them: what makes the popup a frameless,
// see-through, topmost panel off the taskbar, and that none of it reaches the settings window.
#include <gtest/gtest.h>

#include "platform/windows/host_window.hpp"
#include "platform/windows/wide_text.hpp"

namespace corvane::win {
namespace {

struct Expected {
  const WindowConfig* config;
  const char* title;
  int width, height;  // logical pixels
  bool caption, resizable, topmost, off_taskbar, no_redirection_surface, class_shadow;
};

TEST(HostWindow, PopupIsSeeThroughTopmostAndFramelessSettingsIsOrdinary) {
  const Expected cases[] = {
      {&kPopupWindow, "누리결", 460, 300, false, false, true, true, true, true},
      {&kSettingsWindow, "누리결 설정", 540, 720, true, true, false, false, false, false},
  };
  for (const Expected& c : cases) {
    const std::string name = c.title;
    auto created = create_host_window(*c.config, &DefWindowProcW, nullptr);
    ASSERT_TRUE(created.has_value()) << name << ": " << created.error();
    HWND window = *created;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    const auto class_style = static_cast<DWORD>(GetClassLongPtrW(window, GCL_STYLE));

    EXPECT_FALSE(IsWindowVisible(window)) << name;  // both start hidden
    EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, c.caption) << name;
    EXPECT_EQ((style & WS_THICKFRAME) != 0, c.resizable) << name;
    EXPECT_EQ((extended & WS_EX_TOPMOST) != 0, c.topmost) << name;
    EXPECT_EQ((extended & WS_EX_TOOLWINDOW) != 0, c.off_taskbar) << name;
    EXPECT_EQ((extended & WS_EX_APPWINDOW) != 0, !c.off_taskbar) << name;
    EXPECT_EQ((extended & WS_EX_NOREDIRECTIONBITMAP) != 0, c.no_redirection_surface) << name;
    EXPECT_EQ((class_style & CS_DROPSHADOW) != 0, c.class_shadow) << name;

    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_EQ(from_wide(title), name);
    // The size is the page's, so the client area's, at the window's own DPI; the settings
    // window's frame comes on top of it.
    RECT client{};
    GetClientRect(window, &client);
    const int dpi = static_cast<int>(GetDpiForWindow(window));
    EXPECT_EQ(client.right, MulDiv(c.width, dpi, 96)) << name;
    EXPECT_EQ(client.bottom, MulDiv(c.height, dpi, 96)) << name;
    RECT bounds{};
    GetWindowRect(window, &bounds);
    EXPECT_EQ(bounds.right - bounds.left > client.right, c.caption) << name;
    DestroyWindow(window);
  }
}

}  // namespace
}  // namespace corvane::win
