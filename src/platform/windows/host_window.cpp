#include "platform/windows/host_window.hpp"

#include "core/app_identity.hpp"
#include "platform/windows/main_icon.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win_error.hpp"

namespace corvane::win {
namespace {

// One class per window kind: the drop shadow is a class style, and the framed settings window
// has the system's own shadow and wants nothing of the popup's.
std::wstring class_of(const WindowConfig& config) {
  return to_wide(kAppIdentifier) + L"." + to_wide(window_label_name(config.label));
}

std::expected<void, std::string> register_class(const WindowConfig& config, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  // A frameless window has no shadow of the system's: it gets the class's.
  window_class.style = config.decorated ? 0 : CS_DROPSHADOW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The class keeps the icon for the life of the process.
  window_class.hIcon = load_main_icon().release();
  // No background brush: the web view covers the whole client area, and the popup has no
  // surface a brush could paint on.
  const std::wstring class_name = class_of(config);
  window_class.lpszClassName = class_name.c_str();
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(last_error("window class"));
  }
  return {};
}

DWORD style_of(const WindowConfig& config) {
  if (!config.decorated) return WS_POPUP;
  return config.resizable ? WS_OVERLAPPEDWINDOW
                          : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
}

// WS_EX_NOREDIRECTIONBITMAP: a see-through window draws nothing itself, so where the web view's
// transparent background is, nothing at all is drawn and the desktop shows. A tool window is
// the one kind Windows keeps off the taskbar.
DWORD extended_style_of(const WindowConfig& config) {
  DWORD style = config.in_taskbar ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
  if (config.always_on_top) style |= WS_EX_TOPMOST;
  if (config.transparent) style |= WS_EX_NOREDIRECTIONBITMAP;
  return style;
}

}  // namespace

SIZE frame_size_for_client(const WindowConfig& config, int width, int height, UINT dpi) {
  RECT frame{0, 0, MulDiv(width, static_cast<int>(dpi), 96),
             MulDiv(height, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&frame, style_of(config), FALSE, extended_style_of(config), dpi);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

std::expected<HWND, std::string> create_host_window(const WindowConfig& config, WNDPROC procedure,
                                                    void* create_param) {
  if (auto registered = register_class(config, procedure); !registered) {
    return std::unexpected(registered.error());
  }
  // Created at the system's DPI, then sized for the DPI of the monitor it landed on, which
  // only the window itself can tell.
  const SIZE first = frame_size_for_client(config, config.width, config.height, GetDpiForSystem());
  HWND window = CreateWindowExW(extended_style_of(config), class_of(config).c_str(),
                                to_wide(config.title).c_str(), style_of(config), CW_USEDEFAULT,
                                CW_USEDEFAULT, first.cx, first.cy, nullptr, nullptr,
                                GetModuleHandleW(nullptr), create_param);
  if (window == nullptr) return std::unexpected(last_error("create window"));
  const SIZE size =
      frame_size_for_client(config, config.width, config.height, GetDpiForWindow(window));
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0, y = 0;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (config.centred &&
      GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) {
    const RECT& work = info.rcWork;
    x = work.left + (work.right - work.left - size.cx) / 2;
    y = work.top + (work.bottom - work.top - size.cy) / 2;
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(window, nullptr, x, y, size.cx, size.cy, flags);
  return window;
}

}  // namespace corvane::win
