// copy_text: the editor-mode result goes onto the clipboard for good, like any copy.
#include <string>

#include "capture/capture.hpp"

namespace corvane {

std::expected<void, std::string> copy_text(CaptureDesktop& desktop, std::string_view text) {
  // Answering success without a write would make the page flash "copied" and, in editor mode,
  // close the popup with the result lost; failing keeps the popup and the text on screen.
  if (!desktop.clipboard.write_text(text, false).written) {
    return std::unexpected(std::string(kCopyFailedMessage));
  }
  return {};
}

}  // namespace corvane
