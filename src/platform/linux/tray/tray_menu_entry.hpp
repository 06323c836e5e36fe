// One entry of the tray's menu as the tray keeps it: what it says and, for a check item, whether
// it is ticked now. Both ways of showing the menu (the page host's pop-up for an XEmbed icon, the
// exported menu a StatusNotifierItem host draws) read the same list, so they never disagree.
#pragma once

#include <string>

namespace corvane::linux_tray {

struct TrayMenuEntry {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool checked = false;   // check items only
};

}  // namespace corvane::linux_tray
