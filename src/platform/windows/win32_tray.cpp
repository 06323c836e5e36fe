#include "platform/windows/win32_tray.hpp"

#include "core/app_identity.hpp"
#include "platform/windows/main_icon.hpp"
#include "platform/windows/png_icon.hpp"
#include "platform/windows/wide_text.hpp"

namespace corvane::win {

bool system_notify_icon(DWORD message, NOTIFYICONDATAW& data) {
  return Shell_NotifyIconW(message, &data) != FALSE;
}

std::expected<IconHandle, std::string> choose_tray_image(
    IconHandle default_icon, std::span<const unsigned char> fallback_png) {
  auto fallback = decode_png_icon(fallback_png);
  if (!fallback) return std::unexpected("the tray image could not be decoded: " + fallback.error());
  if (default_icon) return default_icon;
  return std::move(*fallback);
}

TrayIcon::TrayIcon(MessageWindow& window, std::span<const unsigned char> fallback_png,
                   NotifyIconFunction notify)
    : window_(window), fallback_png_(fallback_png), notify_(std::move(notify)) {}

TrayIcon::~TrayIcon() {
  stop_retrying();
  window_.set_tray_handler({});
  window_.set_taskbar_created_handler({});
  if (!added_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_.handle();
  data.uID = kTrayIconId;
  notify_(NIM_DELETE, data);
}

std::expected<void, std::string> TrayIcon::build(const std::vector<TrayItem>& menu,
                                                 TrayCallbacks callbacks) {
  menu_ = menu;
  checked_.clear();
  for (const TrayItem& item : menu) checked_.push_back(item.checked);
  callbacks_ = std::move(callbacks);
  auto image = choose_tray_image(load_main_icon(), fallback_png_);
  if (!image) return std::unexpected(image.error());
  image_ = std::move(*image);
  window_.set_tray_handler([this](UINT mouse_message) { on_mouse(mouse_message); });
  // A new taskbar knows none of the icons the old one had. Started at log-on, the program can
  // also come before the first taskbar: it keeps running, and the icon comes with the taskbar.
  window_.set_taskbar_created_handler([this] {
    if (add()) stop_retrying();
  });
  if (add()) return {};
  retries_left_ = kAddRetries;
  retrying_ = true;
  SetTimer(window_.handle(), reinterpret_cast<UINT_PTR>(this), kAddRetryMs,
           [](HWND, UINT, UINT_PTR id, DWORD) {
             auto* self = reinterpret_cast<TrayIcon*>(id);
             if (self->add() || --self->retries_left_ <= 0) self->stop_retrying();
           });
  return {};
}

void TrayIcon::stop_retrying() {
  // The counter reaching zero is also a stop; the timer must still go then.
  if (!retrying_) return;
  retrying_ = false;
  KillTimer(window_.handle(), reinterpret_cast<UINT_PTR>(this));
}

bool TrayIcon::add() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_.handle();
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = image_.get();
  wcscpy_s(data.szTip, to_wide(kProductName).c_str());
  if (!notify_(NIM_ADD, data)) return false;
  added_ = true;
  return true;
}

void TrayIcon::on_mouse(UINT mouse_message) {
  if (mouse_message == WM_LBUTTONUP) {
    if (callbacks_.left_click) callbacks_.left_click();
    return;
  }
  if (mouse_message == WM_RBUTTONUP) show_menu();  // the menu opens on a right click only
}

void TrayIcon::set_checked(const std::string& id, bool checked) {
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    if (menu_[i].kind == TrayItem::Kind::Check && menu_[i].id == id) checked_[i] = checked;
  }
}

void TrayIcon::show_menu() {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    const TrayItem& item = menu_[i];
    if (item.kind == TrayItem::Kind::Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const UINT checked = item.kind == TrayItem::Kind::Check && checked_[i] ? MF_CHECKED : 0;
    AppendMenuW(menu, MF_STRING | checked, i + 1, to_wide(item.text).c_str());
  }
  POINT cursor;
  GetCursorPos(&cursor);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window_.handle());
  const auto chosen =
      static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                       cursor.x, cursor.y, 0, window_.handle(), nullptr));
  DestroyMenu(menu);
  PostMessageW(window_.handle(), WM_NULL, 0, 0);
  if (chosen == 0 || chosen > menu_.size()) return;
  const std::size_t index = chosen - 1;
  // A check entry reports the state the user asked for; the tick itself is the application's
  // to set (set_checked), so it never shows a state the application refused.
  const bool checked = menu_[index].kind == TrayItem::Kind::Check && !checked_[index];
  if (callbacks_.menu_chosen) callbacks_.menu_chosen(menu_[index].id, checked);
}

}  // namespace corvane::win
