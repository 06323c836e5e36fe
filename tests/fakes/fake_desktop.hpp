// A desktop in memory for the grab and paste tests: the fake clock, clipboard, keyboard and
// foreground wired together as the capture room sees them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.hpp"
#include "fake_clipboard.hpp"
#include "fake_clock.hpp"
#include "fake_foreground.hpp"
#include "fake_keyboard.hpp"
#include "platform/desktop.hpp"

namespace corvane::testing {

// Everything a grab or paste touches, wired together, with the log lines kept in memory.
struct FakeDesktop {
  FakeClock clock;
  FakeClipboard clipboard;
  FakeKeyboard keyboard{clock};
  FakeForeground foreground;
  std::vector<std::string> log;
  CaptureDesktop desktop{clipboard, keyboard, foreground, clock,
                         [this](std::string_view line) { log.emplace_back(line); }};
};

inline ClipboardEntry text_entry(std::string_view text) {
  return {"UTF8_STRING", {text.begin(), text.end()}};
}

}  // namespace corvane::testing
