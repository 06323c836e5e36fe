#include "capture/waits.hpp"

#include <array>

namespace corvane::capture_detail {

namespace {

constexpr std::array kWatchedModifiers = {WatchedKey::Shift, WatchedKey::Control, WatchedKey::Alt,
                                          WatchedKey::SuperLeft, WatchedKey::SuperRight};

bool elapsed_at_least(Clock& clock, std::chrono::steady_clock::time_point start,
                      std::chrono::milliseconds bound) {
  return clock.now() - start >= bound;
}

}  // namespace

bool modifiers_up(Keyboard& keyboard) {
  for (WatchedKey key : kWatchedModifiers) {
    if (keyboard.is_down(key)) return false;
  }
  return true;
}

bool wait_for_modifiers_released(Keyboard& keyboard, Clock& clock,
                                 std::chrono::steady_clock::time_point start) {
  for (;;) {
    if (elapsed_at_least(clock, start, kModifierWait)) return modifiers_up(keyboard);
    if (modifiers_up(keyboard)) return true;
    clock.sleep_for(kPollPeriod);
  }
}

void wait_for_paste_keys_released(Keyboard& keyboard, Clock& clock) {
  const auto start = clock.now();
  for (;;) {
    if (elapsed_at_least(clock, start, kPasteKeyWait)) return;
    if (!keyboard.is_down(WatchedKey::Enter) && modifiers_up(keyboard)) return;
    clock.sleep_for(kPollPeriod);
  }
}

bool wait_for_clipboard_change(Clipboard& clipboard, Clock& clock, std::uint64_t before) {
  const auto start = clock.now();
  for (;;) {
    if (elapsed_at_least(clock, start, kClipboardChangeWait)) return clipboard.sequence() != before;
    if (clipboard.sequence() != before) return true;
    clock.sleep_for(kPollPeriod);
  }
}

}  // namespace corvane::capture_detail
