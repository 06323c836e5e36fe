// A desktop in memory for the grab and paste tests: a clock that only moves when slept on,
// keys that are down until a set instant, a foreground window and a clipboard that behaves
// like the X11 one (checked by the shared clipboard contract suite).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/capture.hpp"
#include "platform/desktop.hpp"

namespace corvane::testing {

using namespace std::chrono_literals;

class FakeClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void sleep_for(std::chrono::milliseconds duration) override { advance(duration); }

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - origin_);
  }
  // Runs action once the clock reaches origin + at.
  void at(std::chrono::milliseconds at, std::function<void()> action) {
    timers_.emplace(at, std::move(action));
    run_due();
  }
  void advance(std::chrono::milliseconds duration) {
    now_ += duration;
    run_due();
  }

 private:
  void run_due() {
    while (!timers_.empty() && timers_.begin()->first <= elapsed()) {
      auto action = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      action();
    }
  }
  std::chrono::steady_clock::time_point origin_{std::chrono::hours(1000)};
  std::chrono::steady_clock::time_point now_ = origin_;
  std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;
};

// The system clipboard as the other applications see it: an ordered list of targets.
class FakeClipboard : public Clipboard {
 public:
  static constexpr std::size_t kLimit = 31'457'280;

  // What another application does when it copies: it owns the clipboard with these targets.
  void put(std::vector<ClipboardEntry> entries) {
    offered = std::move(entries);
    ++sequence_;
  }
  std::optional<std::vector<std::uint8_t>> offered_bytes(const std::string& target) const {
    for (const auto& e : offered) {
      if (e.format == target) return e.data;
    }
    return std::nullopt;
  }

  ClipboardSnapshot take_snapshot() override {
    ++snapshots_taken;
    if (on_snapshot) on_snapshot();
    ClipboardSnapshot snapshot;
    if (busy) return snapshot;
    // Read in saving order until the bound, handed back in the owner's order.
    std::size_t total = 0;
    std::vector<std::size_t> kept;
    for (std::size_t i : snapshot_order()) {
      total += offered[i].data.size();
      if (total > kLimit) break;
      kept.push_back(i);
    }
    std::ranges::sort(kept);
    for (std::size_t i : kept) snapshot.entries.push_back(offered[i]);
    return snapshot;
  }
  void restore_snapshot(const ClipboardSnapshot& snapshot) override {
    ++restores;
    if (busy) return;
    offered = snapshot.entries;
    ++sequence_;
  }
  std::optional<std::string> read_text() override {
    if (busy || text_unreadable) return std::nullopt;
    if (auto bytes = offered_bytes("UTF8_STRING")) return std::string(bytes->begin(), bytes->end());
    // Latin-1 from a program without UTF-8, as the X11 clipboard reads it.
    auto latin1 = offered_bytes("STRING");
    if (!latin1) return std::nullopt;
    std::string text;
    for (std::uint8_t byte : *latin1) {
      if (byte < 0x80) {
        text += static_cast<char>(byte);
      } else {
        text += static_cast<char>(0xC0 | (byte >> 6));
        text += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
    return text;
  }
  WriteResult write_text(std::string_view utf8, bool exclude_from_history) override {
    if (busy) return {false, sequence_};
    std::vector<ClipboardEntry> entries{{"UTF8_STRING", {utf8.begin(), utf8.end()}}};
    if (exclude_from_history)
      entries.push_back({"x-kde-passwordManagerHint", {'s', 'e', 'c', 'r', 'e', 't'}});
    put(std::move(entries));
    reads_ = 0;
    if (on_write) on_write();
    return {true, sequence_};
  }
  std::uint64_t sequence() override { return sequence_; }
  unsigned text_reads(std::uint64_t sequence) override {
    return sequence == sequence_ ? reads_ : 0;
  }
  HeldSelection read_selection_held_by(WindowHandle window) override {
    if (!has_primary) return {};
    if (primary_owner != window) return {true, std::nullopt};
    return {true, primary_text};
  }
  Clipboard* primary_selection() override { return primary; }

  // The application in front fetches the text now (a clipboard manager's fetch is not
  // counted by the real clipboards, so a test just leaves it out).
  std::optional<std::string> target_reads() {
    ++reads_;
    return read_text();
  }

  std::vector<ClipboardEntry> offered;
  bool busy = false;             // another program holds the clipboard: nothing works
  bool text_unreadable = false;  // the text cannot be read, everything else works
  int snapshots_taken = 0;
  int restores = 0;
  // X11's PRIMARY: whether the system has it, which window's client owns it and its text.
  bool has_primary = false;
  WindowHandle primary_owner = 0;
  std::optional<std::string> primary_text;
  Clipboard* primary = nullptr;       // the PRIMARY selection as a clipboard, when there is one
  std::function<void()> on_write;     // runs after each write of ours
  std::function<void()> on_snapshot;  // runs as each snapshot is taken (a slow one moves time)

 private:
  // As the X11 clipboard reads: the one text, HTML, rich text, one image, the file lists, every
  // other target in the owner's order, the other images last; never the protocol's own
  // targets nor the text's other names. Positions in `offered`.
  std::vector<std::size_t> snapshot_order() const {
    static constexpr std::string_view kTexts[] = {
        "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "COMPOUND_TEXT", "TEXT", "text/plain"};
    static constexpr std::string_view kProtocol[] = {"TARGETS", "MULTIPLE",     "TIMESTAMP",
                                                     "DELETE",  "SAVE_TARGETS", "INCR"};
    std::vector<std::size_t> order;
    auto take = [&](std::size_t i) {
      if (std::ranges::find(order, i) == order.end()) order.push_back(i);
    };
    auto find = [&](std::string_view name) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < offered.size(); ++i) {
        if (offered[i].format == name) return i;
      }
      return std::nullopt;
    };
    for (std::string_view t : kTexts) {
      if (auto i = find(t)) {
        take(*i);
        break;
      }
    }
    for (std::string_view t : {"text/html", "text/rtf"}) {
      if (auto i = find(t)) take(*i);
    }
    auto image = find("image/png");
    for (std::size_t i = 0; i < offered.size() && !image; ++i) {
      if (offered[i].format.starts_with("image/")) image = i;
    }
    if (image) take(*image);
    for (std::string_view t : {"x-special/gnome-copied-files", "text/uri-list"}) {
      if (auto i = find(t)) take(*i);
    }
    auto other = [&](std::size_t i) {
      const std::string& f = offered[i].format;
      return find(f) == i && std::ranges::find(kTexts, f) == std::end(kTexts) &&
             std::ranges::find(kProtocol, f) == std::end(kProtocol);
    };
    for (std::size_t i = 0; i < offered.size(); ++i) {
      if (other(i) && !offered[i].format.starts_with("image/")) take(i);
    }
    for (std::size_t i = 0; i < offered.size(); ++i) {
      if (other(i)) take(i);
    }
    return order;
  }
  std::uint64_t sequence_ = 1;
  unsigned reads_ = 0;
};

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

class FakeForeground : public Foreground {
 public:
  WindowHandle current() override { return front; }
  bool is_own(WindowHandle window) override { return std::ranges::find(own, window) != own.end(); }
  bool exists(WindowHandle window) override {
    return std::ranges::find(closed, window) == closed.end();
  }
  void activate(WindowHandle window) override {
    activated.push_back(window);
    if (!slow_window_manager) front = window;
  }
  std::string app_name() override {
    if (front == 0) return "unknown";
    auto it = names.find(front);
    return it == names.end() ? "pid:4242" : it->second;
  }
  std::string window_class(WindowHandle window) override {
    auto it = classes.find(window);
    return it == classes.end() ? "" : it->second;
  }
  bool has_focus(WindowHandle window) override {
    return front == window && (!keyboard_focus_lags || keyboard_focus == window);
  }
  std::optional<bool> owns_clipboard(WindowHandle window) override {
    if (!clipboard_owner) return std::nullopt;
    return clipboard_owner() == window;
  }
  std::optional<std::string> clipboard_format(std::string_view name) override {
    ++format_reads;
    if (!marks) return std::nullopt;
    auto it = marks->find(std::string(name));
    if (it == marks->end()) return std::nullopt;
    return it->second;
  }
  std::optional<bool> focused_selection_empty(WindowHandle window) override {
    (void)window;
    return automation_says_empty;
  }
  WindowHandle front = 0;
  // The server's keyboard focus, when it may lag behind the window named in front.
  bool keyboard_focus_lags = false;
  WindowHandle keyboard_focus = 0;
  // Whose the clipboard is now, when the fake is to tell (X11 and Windows can).
  std::function<WindowHandle()> clipboard_owner;
  // Marks beside the clipboard's content (editor data), by format name.
  const std::map<std::string, std::string>* marks = nullptr;
  int format_reads = 0;
  std::optional<bool> automation_says_empty;
  std::map<WindowHandle, std::string> classes;
  std::vector<WindowHandle> own;
  std::vector<WindowHandle> closed;
  std::map<WindowHandle, std::string> names;
  std::vector<WindowHandle> activated;
  bool slow_window_manager = false;  // activation only asks; the test moves `front` itself
};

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
