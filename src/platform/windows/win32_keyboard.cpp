#include "platform/windows/win32_keyboard.hpp"

namespace corvane::win {

WORD virtual_key(WatchedKey key) {
  switch (key) {
    case WatchedKey::Shift: return kVkShift;
    case WatchedKey::Control: return kVkControl;
    case WatchedKey::Alt: return kVkAlt;
    case WatchedKey::SuperLeft: return kVkLeftWindows;
    case WatchedKey::SuperRight: return kVkRightWindows;
    case WatchedKey::Enter: return kVkEnter;
  }
  return 0;
}

WORD virtual_key(ChordKey key) {
  switch (key) {
    case ChordKey::C: return kVkC;
    case ChordKey::V: return kVkV;
    case ChordKey::Insert: return kVkInsert;
  }
  return 0;
}

namespace {

INPUT key_event(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = 0;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  // Insert is the key of the editing block: without the flag it reads as keypad 0 with Num
  // Lock off, which terminals do not take for Shift+Insert.
  if (vk == kVkInsert) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  input.ki.time = 0;
  input.ki.dwExtraInfo = 0;
  return input;
}

}  // namespace

std::vector<INPUT> chord_inputs(KeyChord chord, const std::function<bool(WORD vk)>& key_down) {
  std::vector<INPUT> inputs;
  // A modifier of the chord itself is not released first: it is pressed next anyway. A held
  // one that is not (a Shift still down from the shortcut would turn Ctrl+C into Ctrl+Shift+C)
  // goes up.
  for (WORD held : {kVkShift, kVkControl, kVkAlt, kVkLeftWindows, kVkRightWindows}) {
    if ((held == kVkShift && chord.shift) || (held == kVkControl && chord.control)) continue;
    if (key_down(held)) inputs.push_back(key_event(held, true));
  }
  const WORD vk = virtual_key(chord.key);
  if (chord.control) inputs.push_back(key_event(kVkControl, false));
  if (chord.shift) inputs.push_back(key_event(kVkShift, false));
  inputs.push_back(key_event(vk, false));
  inputs.push_back(key_event(vk, true));
  if (chord.shift) inputs.push_back(key_event(kVkShift, true));
  if (chord.control) inputs.push_back(key_event(kVkControl, true));
  return inputs;
}

bool is_key_down(WORD vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

namespace {

class Win32Keyboard final : public Keyboard {
 public:
  bool is_down(WatchedKey key) override { return is_key_down(virtual_key(key)); }
  void send_chord(KeyChord chord) override {
    std::vector<INPUT> inputs = chord_inputs(chord, is_key_down);
    // One call, so no other input can land between our key events; the result is not
    // actionable (blocked input just means nothing is copied or pasted).
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }
};

}  // namespace

std::unique_ptr<Keyboard> create_win32_keyboard() { return std::make_unique<Win32Keyboard>(); }

}  // namespace corvane::win
