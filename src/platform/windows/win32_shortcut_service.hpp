// The global shortcut on RegisterHotKey, delivered to the message window on the UI thread.
#pragma once

#include <memory>

#include "platform/desktop.hpp"
#include "platform/windows/message_window.hpp"

namespace corvane::win {

// The service installs itself as the window's hotkey handler; the window must outlive it.
std::unique_ptr<ShortcutService> create_win32_shortcut_service(MessageWindow& window);

}  // namespace corvane::win
