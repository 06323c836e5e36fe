/*
 * Checks what one press leaves behind when the only evidence is the clipboard itself: the popup,
 * the Ctrl+C, the restored content, the remembered window and the log line. The table drives
 * grab_selection on a fake clock, where a chord schedules the application's copy and held
 * modifiers delay the chord, so times are compared exactly. Two further tests cover a press with
 * our own window in front, which must leave no trace, and one with no window in front, which goes
 * on under the name "unknown".
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "fake_desktop.hpp"

namespace corvane::testing {
namespace {

constexpr WindowHandle kEditor = 0x500;
constexpr WindowHandle kPopup = 0x900;

// One application's answer to Ctrl+C and everything the grab must then show. Times are on the fake
// clock, which starts at 0 with the press.
struct GrabCase {
  std::string name;
  std::optional<std::string> selection;  // nullopt: the application ignores Ctrl+C
  // Counted from the chord, not from the press, so a delayed chord moves the copy with it.
  std::chrono::milliseconds copy_delay{30};
  // When the user lets go of Shift; 0 means it does not hold up the chord.
  std::chrono::milliseconds shift_released{0};
  // The change is noticed but its text cannot be read, which ends as NoSelection and still needs a
  // restore.
  bool text_unreadable = false;
  PopupReason reason;
  std::string popup_text;
  std::chrono::milliseconds chord_at;
  // Keys still down when the wait gives up, which the chord has to lift itself. Empty when the
  // user let go in time, since nothing is left to release.
  std::vector<WatchedKey> chord_released_first = {};
  // 1 once the clipboard has changed, whatever the copy turned out to hold; 0 when no change was
  // seen, as the user's content is still there.
  int restores;
  std::string log_line;
};

class GrabSelection : public ::testing::TestWithParam<GrabCase> {};

TEST_P(GrabSelection, CopiesThroughTheClipboardAndPutsTheUsersContentBack) {
  const GrabCase& c = GetParam();
  FakeDesktop d;
  d.foreground.put_in_front(kEditor, "mousepad");
  const std::vector<ClipboardEntry> users_content{text_entry("before"),
                                                  {"text/html", {'<', 'b', '>'}}};
  d.clipboard.put(users_content);
  d.clipboard.text_unreadable = c.text_unreadable;
  d.keyboard.hold_until(WatchedKey::Shift, c.shift_released);
  // Control goes up at 100 ms at the latest, before a long-held Shift. The chord must therefore
  // wait for the last key and not the first: with Shift up at 250 ms it goes out at 250, not 100.
  // With Shift held for 2000 ms only Shift is left to release at 600.
  d.keyboard.hold_until(WatchedKey::Control, std::min(c.shift_released, 100ms));
  d.keyboard.on_chord = [&](ChordKey) {
    // With no copy scheduled the grab has to run to the end of its wait.
    if (!c.selection) return;
    d.clock.at(d.clock.elapsed() + c.copy_delay,
               [&] { d.clipboard.put({text_entry(*c.selection)}); });
  };
  // Starts at a value that is not the editor's, so the check below proves the grab stored the
  // window in front.
  std::atomic<WindowHandle> last{0x1};
  std::vector<std::pair<PopupReason, std::string>> popups;

  grab_selection(d.desktop, last, [&](PopupReason r, std::string t) { popups.emplace_back(r, t); });

  EXPECT_EQ(last.load(), kEditor);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].first, c.reason);
  EXPECT_EQ(popups[0].second, c.popup_text);
  ASSERT_EQ(d.keyboard.chords.size(), 1u);
  EXPECT_EQ(d.keyboard.chords[0].key, ChordKey::C);
  EXPECT_EQ(d.keyboard.chords[0].at, c.chord_at);
  EXPECT_EQ(d.keyboard.chords[0].released_first, c.chord_released_first);
  EXPECT_EQ(d.clipboard.restores, c.restores);
  // Not fatal, so the log is still compared after a mismatch; the loop is bounded by both sizes
  // for that reason.
  EXPECT_EQ(d.clipboard.offered.size(), users_content.size());
  for (std::size_t i = 0; i < users_content.size() && i < d.clipboard.offered.size(); ++i) {
    EXPECT_EQ(d.clipboard.offered[i].format, users_content[i].format);
    EXPECT_EQ(d.clipboard.offered[i].data, users_content[i].data);
  }
  EXPECT_EQ(d.log, std::vector<std::string>{c.log_line});
}

// ms covers the key wait and the copy wait together: 250 + 30 = 280, and 600 + 30 = 630 when Shift
// is never let go in time. The copy wait ends at 800 ms, so a change due at 801 is not seen and
// the user's content is still in place. chars counts Unicode scalars: the Korean text is 5 + 1 + 1
// = 7, though it takes 20 bytes in UTF-8. Text made only of white space, the ideographic and
// no-break spaces included, counts as no selection, while spaces around a word are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrabSelection,
    ::testing::Values(GrabCase{.name = "WordWithSpaces",
                               .selection = " hello ",
                               .reason = PopupReason::Grabbed,
                               .popup_text = " hello ",
                               .chord_at = 0ms,
                               .restores = 1,
                               .log_line = "grab: mousepad via=copy modifiers_released=true "
                                           "clipboard_changed=true chars=7 ms=30"},
                      GrabCase{.name = "KoreanCountsScalarsNotBytes",
                               .selection = "안녕하세요 😀",
                               .copy_delay = 0ms,
                               .reason = PopupReason::Grabbed,
                               .popup_text = "안녕하세요 😀",
                               .chord_at = 0ms,
                               .restores = 1,
                               .log_line = "grab: mousepad via=copy modifiers_released=true "
                                           "clipboard_changed=true chars=7 ms=0"},
                      GrabCase{.name = "ShortcutModifiersReleasedAfter250ms",
                               .selection = "x",
                               .shift_released = 250ms,
                               .reason = PopupReason::Grabbed,
                               .popup_text = "x",
                               .chord_at = 250ms,
                               .restores = 1,
                               .log_line = "grab: mousepad via=copy modifiers_released=true "
                                           "clipboard_changed=true chars=1 ms=280"},
                      GrabCase{.name = "ShiftHeldPast600ms",
                               .selection = "x",
                               .shift_released = 2000ms,
                               .reason = PopupReason::Grabbed,
                               .popup_text = "x",
                               .chord_at = 600ms,
                               .chord_released_first = {WatchedKey::Shift},
                               .restores = 1,
                               .log_line = "grab: mousepad via=copy modifiers_released=false "
                                           "clipboard_changed=true chars=1 ms=630"},
                      GrabCase{.name = "NoChangeWithin800ms",
                               .selection = std::nullopt,
                               .reason = PopupReason::NoSelection,
                               .popup_text = "",
                               .chord_at = 0ms,
                               .restores = 0,
                               .log_line = "grab: mousepad via=copy modifiers_released=true "
                                           "clipboard_changed=false chars=0 ms=800"},
                      GrabCase{.name = "ChangeJustAfter800msIsMissed",
                               .selection = "late",
                               .copy_delay = 801ms,
                               .reason = PopupReason::NoSelection,
                               .popup_text = "",
                               .chord_at = 0ms,
                               .restores = 0,
                               .log_line = "grab: mousepad via=copy modifiers_released=true "
                                           "clipboard_changed=false chars=0 ms=800"},
                      GrabCase{.name = "WhiteSpaceOnly",
                               .selection = " \t\u3000\u00a0",
                               .reason = PopupReason::NoSelection,
                               .popup_text = "",
                               .chord_at = 0ms,
                               .restores = 1,
                               .log_line = "grab: mousepad via=copy modifiers_released=true "
                                           "clipboard_changed=true chars=0 ms=30"},
                      GrabCase{.name = "LineFeedAlone",
                               .selection = "\n",
                               .reason = PopupReason::NoSelection,
                               .popup_text = "",
                               .chord_at = 0ms,
                               .restores = 1,
                               .log_line = "grab: mousepad via=copy modifiers_released=true "
                                           "clipboard_changed=true chars=0 ms=30"},
                      GrabCase{.name = "UnreadableClipboardStillRestored",
                               .selection = "secret",
                               .text_unreadable = true,
                               .reason = PopupReason::NoSelection,
                               .popup_text = "",
                               .chord_at = 0ms,
                               .restores = 1,
                               .log_line = "grab: mousepad via=copy modifiers_released=true "
                                           "clipboard_changed=true chars=0 ms=30"}),
    [](const auto& info) { return info.param.name; });

// The check for our own window has to come before any other step, because even saving the
// clipboard or overwriting the remembered window would be a trace.
TEST(GrabSelectionOwnWindow, APressWhileOurWindowIsInFrontDoesNothingAtAll) {
  FakeDesktop d;
  d.foreground.front = kPopup;
  d.foreground.own = {kPopup};
  d.clipboard.put({text_entry("before")});
  // Compared afterwards to show that nothing was written, not even the same text again.
  const auto sequence = d.clipboard.sequence();
  std::atomic<WindowHandle> last{kEditor};
  int popups = 0;

  grab_selection(d.desktop, last, [&](PopupReason, std::string) { ++popups; });

  EXPECT_EQ(popups, 0);
  // The remembered window is where a paste goes, so it must stay the editor and not become the
  // popup.
  EXPECT_EQ(last.load(), kEditor);
  EXPECT_TRUE(d.log.empty());
  EXPECT_TRUE(d.keyboard.chords.empty());
  EXPECT_EQ(d.clipboard.snapshots_taken, 0);
  EXPECT_EQ(d.clipboard.sequence(), sequence);
  // Not even the wait for the shortcut's keys has begun.
  EXPECT_EQ(d.clock.elapsed(), 0ms);
}

TEST(GrabSelectionNoWindow, WithoutAForegroundWindowTheGrabGoesOnAsUnknown) {
  FakeDesktop d;
  std::atomic<WindowHandle> last{kEditor};
  // Stays empty if the popup is never asked for, which the comparison below would report.
  std::optional<PopupReason> reason;

  grab_selection(d.desktop, last, [&](PopupReason r, std::string) { reason = r; });

  // The old handle is replaced by 0 and not kept, so a later paste cannot go to a window that this
  // press had nothing to do with.
  EXPECT_EQ(last.load(), 0u);
  EXPECT_EQ(reason, PopupReason::NoSelection);
  EXPECT_EQ(
      d.log,
      std::vector<std::string>{
          "grab: unknown via=copy modifiers_released=true clipboard_changed=false chars=0 ms=800"});
}

}  // namespace
}  // namespace corvane::testing
