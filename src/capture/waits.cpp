/*
 * Polls the keyboard, focus and clipboard through the desktop seams until a condition holds or its
 * time bound passes. The grab waits for the modifiers and then for the copy; the paste waits for
 * the keys, the focus and finally the target's reads. Time comes only from the Clock passed in,
 * and nothing is kept between calls.
 */
#include "capture/waits.hpp"

#include <array>
#include <optional>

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
    // The start is the caller's, so time the grab spent before this call counts against the bound.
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

bool wait_for_focus(Foreground& foreground, Clock& clock, WindowHandle window) {
  const auto start = clock.now();
  for (;;) {
    // Tested before the bound, so focus gained during the last sleep still counts.
    if (foreground.has_focus(window)) return true;
    if (elapsed_at_least(clock, start, kFocusBound)) return false;
    clock.sleep_for(kPollPeriod);
  }
}

bool wait_for_copy_by(Clipboard& clipboard, Foreground& foreground, Clock& clock,
                      WindowHandle window, std::uint64_t before) {
  const auto start = clock.now();
  std::uint64_t seen = before;
  for (;;) {
    // Sampled before the clipboard is read, so a change that lands during the last sleep still
    // gets one look.
    const bool out_of_time = elapsed_at_least(clock, start, kClipboardChangeWait);
    if (const std::uint64_t now = clipboard.sequence(); now != seen) {
      if (foreground.owns_clipboard(window).value_or(true)) return true;
      // Remembering a foreign change keeps its owner from being asked again, while a later copy by
      // the window still shows as new.
      seen = now;
    }
    if (out_of_time) return false;
    clock.sleep_for(kPollPeriod);
  }
}

void wait_for_paste_read(Clipboard& clipboard, Clock& clock, std::uint64_t sequence,
                         unsigned reads_before) {
  const auto start = clock.now();
  unsigned reads_seen = reads_before;
  std::optional<std::chrono::steady_clock::time_point> last_read;
  for (;;) {
    const unsigned reads = clipboard.text_reads(sequence);
    if (reads > reads_seen) {
      reads_seen = reads;
      last_read = clock.now();
    }
    // Each new read restarts the quiet time: reads seen at 20 ms and 60 ms end the wait at about
    // 110 ms, not 70.
    if (last_read && elapsed_at_least(clock, *last_read, kReadQuiet)) return;
    // Somebody else's content is there now: nobody can read ours any more.
    if (clipboard.sequence() != sequence) return;
    if (elapsed_at_least(clock, start, kReadBound)) return;
    clock.sleep_for(kPollPeriod);
  }
}

}  // namespace corvane::capture_detail
