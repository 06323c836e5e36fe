// The global shortcut as the user sees it: the stored accelerator, changing it with roll-back
// when the system refuses a combination, pausing, and the registration at start-up.
//
// Two things keep the shortcut off, and it is registered only while neither does: the user's
// pause (the tray's "일시정지", the one paused flag the tray's tick is drawn from) and the
// settings screen's hold while it records a new combination (`pause_shortcut`). The hold ends
// in the state it found, so recording never undoes the user's pause.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/accelerator.hpp"
#include "platform/desktop.hpp"

namespace corvane {

class SettingsStore;

inline constexpr std::string_view kShortcutKey = "shortcut";
inline constexpr std::string_view kShortcutUnusableMessage = "이 조합은 쓸 수 없어요.";
inline constexpr std::string_view kShortcutNeedsModifierMessage =
    "⌘, Ctrl, ⌥(Alt) 중 하나를 함께 눌러 주세요.";
inline constexpr std::string_view kShortcutTakenMessage =
    "다른 앱이 이미 쓰고 있는 조합이에요. 다른 조합을 골라 주세요.";

using StoreAccess = std::function<std::expected<std::shared_ptr<SettingsStore>, std::string>()>;

// Every method runs on the UI thread, so one change never interleaves with another.
class ShortcutControl {
 public:
  ShortcutControl(ShortcutService& service, StoreAccess store,
                  std::function<void(std::string_view)> write_error_line)
      : service_(service),
        store_(std::move(store)),
        write_error_line_(std::move(write_error_line)) {}

  // The stored shortcut when it is a string that parses (no modifier rule), else the default.
  Shortcut load_shortcut() const;
  // The canonical string now registered and stored, or a message for the page.
  std::expected<std::string, std::string> set_shortcut(std::string_view accelerator);
  std::expected<std::string, std::string> reset_shortcut();
  // The user's pause. The flag follows the choice even when the service fails.
  std::expected<void, std::string> set_shortcut_paused(bool paused);
  bool paused() const { return paused_; }
  // The settings screen's hold around a recording (`pause_shortcut`): while held nothing is
  // registered; letting go registers the saved shortcut unless the user has paused it.
  std::expected<void, std::string> hold_for_recording(bool held);
  // A refusal is reported on the standard error stream only; start-up goes on.
  void register_shortcut_at_start();

 private:
  bool suppressed() const { return paused_ || held_; }
  // Off while suppressed, else the saved shortcut registered.
  std::expected<void, std::string> apply();

  ShortcutService& service_;
  StoreAccess store_;
  std::function<void(std::string_view)> write_error_line_;
  bool paused_ = false;
  bool held_ = false;
};

Shortcut default_shortcut();

}  // namespace corvane
