// The script texts the web-view hosts hand their pages, the same on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Runs before the page's own scripts: tells the bridge which window it is in ("popup" or
// "settings", one of two fixed words, so it stands in the script as it is).
std::string page_label_script(std::string_view label_name);

// Delivers one bridge message to the page; one that comes before the page's bridge has started
// waits for it, in order. The message becomes script text, so only a well-formed JSON text may
// go in: anything else gives nothing.
std::optional<std::string> page_receive_script(std::string_view message);

// Whether the pages get developer tools (and their context menu): only when CORVANE_DEVTOOLS=1.
bool page_developer_tools_wanted();

}  // namespace corvane
