/*
 * Answers whether a watched key is held and types chords into whatever has the focus. A watched
 * key becomes keysyms, those become keycodes under the server's current mapping, and the keycodes
 * are looked up in a snapshot of the server's key bitmap. Both public methods hold the shared
 * mutex from start to end, so a chord's events are not interleaved with other users of the
 * connection that take the same lock.
 */
#include "platform/linux/x11/x11_keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <vector>

namespace corvane::x11 {

namespace {

// Both physical keys count for Shift, Control and Alt, as the left/right-blind key codes do
// on Windows.
std::vector<KeySym> keysyms_of(WatchedKey key) {
  switch (key) {
    case WatchedKey::Shift: return {XK_Shift_L, XK_Shift_R};
    case WatchedKey::Control: return {XK_Control_L, XK_Control_R};
    case WatchedKey::Alt: return {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R};
    case WatchedKey::SuperLeft: return {XK_Super_L};
    case WatchedKey::SuperRight: return {XK_Super_R};
    case WatchedKey::Enter: return {XK_Return, XK_KP_Enter};
  }
  return {};
}

// The keymap has one bit per keycode: keycode 50 is byte 6, bit 2. Keycode 0 is Xlib's answer for
// a keysym that no key carries, so it counts as up.
bool keycode_down(const std::array<char, 32>& keys, KeyCode code) {
  return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

std::vector<KeyCode> held_keycodes(Display* display, const std::array<char, 32>& keys,
                                   WatchedKey key) {
  std::vector<KeyCode> held;
  for (KeySym sym : keysyms_of(key)) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (keycode_down(keys, code)) held.push_back(code);
  }
  return held;
}

KeySym keysym_of(ChordKey key) {
  switch (key) {
    case ChordKey::C: return XK_c;
    case ChordKey::V: return XK_v;
    case ChordKey::Insert: return XK_Insert;
  }
  return NoSymbol;
}

std::array<char, 32> query_keymap(Display* display) {
  std::array<char, 32> keys{};
  XQueryKeymap(display, keys.data());
  return keys;
}

}  // namespace

X11Keyboard::X11Keyboard(std::shared_ptr<XConnection> connection, std::shared_ptr<std::mutex> mutex)
    : connection_(std::move(connection)), mutex_(std::move(mutex)) {}

bool X11Keyboard::is_down(WatchedKey key) {
  std::lock_guard lock(*mutex_);
  Display* display = connection_->display();
  return !held_keycodes(display, query_keymap(display), key).empty();
}

void X11Keyboard::send_chord(KeyChord chord) {
  std::lock_guard lock(*mutex_);
  Display* display = connection_->display();
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode key = XKeysymToKeycode(display, keysym_of(chord.key));
  // Decided before any event goes out, so a chord that cannot be typed whole leaves the keyboard
  // untouched.
  if (key == 0 || (chord.control && control == 0) || (chord.shift && shift == 0)) return;
  // A held Shift would turn Ctrl+C into Ctrl+Shift+C (a different command in many
  // applications, and in terminals), so the held modifiers the chord does not use go up
  // first; the ones it uses are ours to press anyway.
  const auto keys = query_keymap(display);
  // The snapshot predates every fake event, so this loop judges by what was held on entry.
  for (WatchedKey held : {WatchedKey::Shift, WatchedKey::Control, WatchedKey::Alt,
                          WatchedKey::SuperLeft, WatchedKey::SuperRight}) {
    if ((held == WatchedKey::Shift && chord.shift) ||
        (held == WatchedKey::Control && chord.control))
      continue;
    for (KeyCode code : held_keycodes(display, keys, held))
      XTestFakeKeyEvent(display, code, False, CurrentTime);
  }
  // Modifiers enclose the key: Ctrl+C goes out as Control down, C down, C up, Control up.
  if (chord.control) XTestFakeKeyEvent(display, control, True, CurrentTime);
  if (chord.shift) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  if (chord.shift) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  if (chord.control) XTestFakeKeyEvent(display, control, False, CurrentTime);
  connection_->sync_and_take_error();
}

}  // namespace corvane::x11
