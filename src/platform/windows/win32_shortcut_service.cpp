/*
 * Registers system-wide key combinations with RegisterHotKey on the message window and passes
 * their presses to one handler. Each success records its id, and that list decides both which
 * incoming ids reach the handler and what unregister_all releases.
 */
#include "platform/windows/win32_shortcut_service.hpp"

#include <vector>

#include "platform/windows/hotkey_keys.hpp"

namespace corvane::win {
namespace {

class Win32ShortcutService final : public ShortcutService {
 public:
  explicit Win32ShortcutService(MessageWindow& window) : window_(window) {}
  ~Win32ShortcutService() override { (void)unregister_all(); }

  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override {
    const std::optional<UINT> vk = virtual_key_for_code(shortcut.code);
    if (!vk) return std::unexpected("no Windows key for " + shortcut.code);
    // An id is used up even when registration fails: if 1 is refused, the next attempt uses 2.
    const int id = next_id_++;
    if (!RegisterHotKey(window_.handle(), id, hotkey_modifiers(shortcut), *vk)) {
      // Read at once, before building the message can overwrite the thread's last error.
      const DWORD error = GetLastError();
      return std::unexpected(error == ERROR_HOTKEY_ALREADY_REGISTERED
                                 ? std::string("the combination is already registered")
                                 : "RegisterHotKey failed (error " + std::to_string(error) + ")");
    }
    registered_.push_back(id);
    return {};
  }

  std::expected<void, std::string> unregister_all() override {
    for (int id : registered_) UnregisterHotKey(window_.handle(), id);
    registered_.clear();
    return {};
  }

  void set_handler(std::function<void(ShortcutState)> handler) override {
    handler_ = std::move(handler);
    window_.set_hotkey_handler([this](int id) {
      // Windows reports presses only; RegisterHotKey has no release.
      for (int registered : registered_) {
        // A press arriving after unregister_all matches no id and is dropped, as is one before a
        // handler is set.
        if (registered == id && handler_) handler_(ShortcutState::Pressed);
      }
    });
  }

 private:
  MessageWindow& window_;
  // Ids 0x0000-0xBFFF are the application's own.
  int next_id_ = 1;
  std::vector<int> registered_;
  std::function<void(ShortcutState)> handler_;
};

}  // namespace

std::unique_ptr<ShortcutService> create_win32_shortcut_service(MessageWindow& window) {
  return std::make_unique<Win32ShortcutService>(window);
}

}  // namespace corvane::win
