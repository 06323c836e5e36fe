// Why the popup opened; travels to the page as a string in the `popup:open` payload.
#pragma once

#include <string_view>

namespace corvane {

enum class PopupReason { Grabbed, Manual, NoSelection, NeedsPermission };

constexpr std::string_view popup_reason_name(PopupReason reason) {
  switch (reason) {
    case PopupReason::Grabbed: return "grabbed";
    case PopupReason::Manual: return "manual";
    case PopupReason::NoSelection: return "noSelection";
    case PopupReason::NeedsPermission: return "needsPermission";
  }
  return "manual";
}

}  // namespace corvane
