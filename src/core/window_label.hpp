// The program's two windows, by the name the page knows each by.
#pragma once

#include <string_view>

namespace corvane {

enum class WindowLabel { Popup, Settings };

// "popup" / "settings": the label the page reads to pick its screen.
constexpr std::string_view window_label_name(WindowLabel label) {
  switch (label) {
    case WindowLabel::Popup: return "popup";
    case WindowLabel::Settings: return "settings";
  }
  return "settings";
}

}  // namespace corvane
