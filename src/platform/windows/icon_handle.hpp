// An icon this program created (LoadImageW without LR_SHARED, CreateIconIndirect), destroyed with
// its owner.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace corvane::win {

struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

}  // namespace corvane::win
