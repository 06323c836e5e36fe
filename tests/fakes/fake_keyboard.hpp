// The Keyboard seam in memory: keys are down until an instant of the fake clock, and every
// chord sent is kept with what was still held when it went.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "fake_clock.hpp"
#include "platform/desktop.hpp"

namespace corvane::testing {

struct SentChord {
  std::chrono::milliseconds at;
  ChordKey key;
  std::vector<WatchedKey> released_first;  // held Shift/Alt/Super the chord let go of first
  KeyChord chord;
};

class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock) : clock_(clock) {}
  void hold_until(WatchedKey key, std::chrono::milliseconds release) { release_at_[key] = release; }
  bool is_down(WatchedKey key) override {
    auto it = release_at_.find(key);
    return it != release_at_.end() && clock_.elapsed() < it->second;
  }
  void send_chord(KeyChord sent) override {
    SentChord chord{clock_.elapsed(), sent.key, {}, sent};
    for (WatchedKey k :
         {WatchedKey::Shift, WatchedKey::Alt, WatchedKey::SuperLeft, WatchedKey::SuperRight}) {
      if (k == WatchedKey::Shift && sent.shift) continue;
      if (is_down(k)) chord.released_first.push_back(k);
    }
    chords.push_back(chord);
    if (on_chord) on_chord(sent.key);
  }
  std::vector<SentChord> chords;
  std::function<void(ChordKey)> on_chord;

 private:
  FakeClock& clock_;
  std::map<WatchedKey, std::chrono::milliseconds> release_at_;
};

}  // namespace corvane::testing
