#include "platform/windows/main_icon.hpp"

namespace corvane::win {

IconHandle load_main_icon() {
  int size = GetSystemMetrics(SM_CXICON);
  // Some systems (and a session without a display) report no size at all.
  if (size < 1) size = 32;
  return IconHandle(static_cast<HICON>(LoadImageW(
      GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMainIconResource), IMAGE_ICON, size, size, 0)));
}

}  // namespace corvane::win
