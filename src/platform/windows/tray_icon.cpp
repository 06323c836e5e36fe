#include "platform/windows/tray_icon.hpp"

#include "platform/windows/wide_text.hpp"

namespace corvane::win {

bool system_notify_icon(DWORD message, NOTIFYICONDATAW& data) {
  return Shell_NotifyIconW(message, &data) != FALSE;
}

TrayIcon::TrayIcon(MessageWindow& window, NotifyIconFunction notify)
    : window_(window), notify_(std::move(notify)) {}

TrayIcon::~TrayIcon() {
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
  checked_.assign(menu.size(), false);
  callbacks_ = std::move(callbacks);
  if (!add()) return std::unexpected("the tray icon cannot be added");
  added_ = true;
  window_.set_tray_handler([this](UINT mouse_message) { on_mouse(mouse_message); });
  // A new taskbar knows none of the icons the old one had.
  window_.set_taskbar_created_handler([this] { (void)add(); });
  return {};
}

bool TrayIcon::add() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_.handle();
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512),
                                             IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wcscpy_s(data.szTip, L"누리결");
  const bool added = notify_(NIM_ADD, data);
  // The shell keeps its own copy of the icon.
  if (data.hIcon != nullptr) DestroyIcon(data.hIcon);
  return added;
}

void TrayIcon::on_mouse(UINT mouse_message) {
  if (mouse_message == WM_LBUTTONUP) {
    if (callbacks_.left_click) callbacks_.left_click();
    return;
  }
  if (mouse_message == WM_RBUTTONUP) show_menu();  // the menu opens on a right click only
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
  bool checked = false;
  if (menu_[index].kind == TrayItem::Kind::Check) {
    checked_[index] = !checked_[index];
    checked = checked_[index];
  }
  if (callbacks_.menu_chosen) callbacks_.menu_chosen(menu_[index].id, checked);
}

}  // namespace corvane::win
