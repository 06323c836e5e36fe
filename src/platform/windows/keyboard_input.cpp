#include "platform/windows/keyboard_input.hpp"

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

WORD virtual_key(ChordKey key) { return key == ChordKey::C ? kVkC : kVkV; }

namespace {

INPUT key_event(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = 0;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  input.ki.time = 0;
  input.ki.dwExtraInfo = 0;
  return input;
}

}  // namespace

std::vector<INPUT> ctrl_chord_inputs(WORD vk, const std::function<bool(WORD vk)>& key_down) {
  std::vector<INPUT> inputs;
  // Control itself is not released first: it is pressed next anyway.
  for (WORD held : {kVkShift, kVkAlt, kVkLeftWindows, kVkRightWindows}) {
    if (key_down(held)) inputs.push_back(key_event(held, true));
  }
  inputs.push_back(key_event(kVkControl, false));
  inputs.push_back(key_event(vk, false));
  inputs.push_back(key_event(vk, true));
  inputs.push_back(key_event(kVkControl, true));
  return inputs;
}

bool is_key_down(WORD vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

namespace {

class Win32Keyboard final : public Keyboard {
 public:
  bool is_down(WatchedKey key) override { return is_key_down(virtual_key(key)); }
  void send_ctrl_chord(ChordKey key) override {
    std::vector<INPUT> inputs = ctrl_chord_inputs(virtual_key(key), is_key_down);
    // One call, so no other input can land between our key events; the result is not
    // actionable (blocked input just means nothing is copied or pasted).
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }
};

}  // namespace

std::unique_ptr<Keyboard> create_win32_keyboard() { return std::make_unique<Win32Keyboard>(); }

}  // namespace corvane::win
