/*
 * Runs paste_replacement and copy_text against a FakeDesktop and checks what they leave on the
 * clipboard, which keys they send and when. Time is the fake clock's, so key releases and later
 * copies are scheduled before the call and play out during its waits. A full paste hides the popup
 * once Enter is up, reactivates the editor, sends Ctrl+V while the rewrite is on offer and then
 * puts the earlier contents back. The offer is therefore sampled from the keyboard callback,
 * because by the time the call returns the rewrite is gone again.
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
// Ten characters but 26 bytes in UTF-8; the expected log lines say chars=10 because they count
// characters.
const std::string kRewrite = "검토 부탁드립니다.";

struct PasteCase {
  std::string name;
  std::chrono::milliseconds enter_released{0};
  bool editor_closed = false;
  bool clipboard_busy = false;
  std::optional<std::chrono::milliseconds> user_copies_at =
      std::nullopt;  // after the start of the paste
  // expected
  std::optional<std::chrono::milliseconds> hidden_at;  // nothing: the popup stays
  std::optional<std::chrono::milliseconds> ctrl_v_at;
  bool refocused;
  std::string log_line;
  std::string clipboard_text_after;  // the clipboard's text once the paste is over
  // Zero both when nothing was replaced and when the user's newer copy has to win.
  int restores;
};

class PasteReplacement : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PasteReplacement, PastesTheRewriteAndPutsTheUsersClipboardBack) {
  const PasteCase& c = GetParam();
  FakeDesktop d;
  d.foreground.front = kPopup;
  d.foreground.own = {kPopup};
  d.foreground.names[kEditor] = "mousepad";
  if (c.editor_closed) d.foreground.closed = {kEditor};
  // The image beside the text lets the restore check show that other formats come back too.
  d.clipboard.put({text_entry("before"), {"image/png", {0x89, 'P', 'N', 'G'}}});
  const auto users_content = d.clipboard.offered;
  d.keyboard.hold_until(WatchedKey::Enter, c.enter_released);
  std::optional<std::chrono::milliseconds> hidden_at;
  std::vector<ClipboardEntry> clipboard_at_ctrl_v;
  // Taken at the moment of the chord, as this is what the editor would receive.
  d.keyboard.on_chord = [&](ChordKey) { clipboard_at_ctrl_v = d.clipboard.offered; };
  if (c.user_copies_at) {
    d.clock.at(*c.user_copies_at, [&] { d.clipboard.put({text_entry("copied meanwhile")}); });
  }
  // Switched on after the user's content is in place and off again before the checks, so the
  // refusal covers the paste alone.
  d.clipboard.busy = c.clipboard_busy;
  std::atomic<WindowHandle> last{kEditor};

  paste_replacement(d.desktop, last, kRewrite, [&] {
    hidden_at = d.clock.elapsed();
    d.foreground.front = kEditor + 1;  // the window manager picks some window
  });
  d.clipboard.busy = false;

  EXPECT_EQ(hidden_at, c.hidden_at);
  // Hiding the popup moved the front to kEditor + 1, so the paste has to activate kEditor itself.
  // An empty list means it left the focus alone.
  EXPECT_EQ(d.foreground.activated,
            c.refocused ? std::vector<WindowHandle>{kEditor} : std::vector<WindowHandle>{});
  if (c.ctrl_v_at) {
    ASSERT_EQ(d.keyboard.chords.size(), 1u);
    EXPECT_EQ(d.keyboard.chords[0].key, ChordKey::V);
    EXPECT_EQ(d.keyboard.chords[0].at, *c.ctrl_v_at);
    ASSERT_FALSE(clipboard_at_ctrl_v.empty());
    EXPECT_EQ(clipboard_at_ctrl_v[0].data,
              std::vector<std::uint8_t>(kRewrite.begin(), kRewrite.end()));
  } else {
    EXPECT_TRUE(d.keyboard.chords.empty()) << "no Ctrl+V over the user's selection";
  }
  EXPECT_EQ(d.log, std::vector<std::string>{c.log_line});
  EXPECT_EQ(d.clipboard.read_text(), c.clipboard_text_after);
  EXPECT_EQ(d.clipboard.restores, c.restores);
  if (c.restores == 1) {
    // The paste itself offers two entries as well, so the count alone would not tell it from the
    // user's two; the image bytes in entry 1 do.
    ASSERT_EQ(d.clipboard.offered.size(), users_content.size());
    EXPECT_EQ(d.clipboard.offered[1].data, users_content[1].data);
  }
}

// Enter held for 300ms delays the paste to 300ms, while a hold of 2000ms is cut off at 1000ms and
// the paste goes ahead. A copy at 500ms comes after the chord at 0ms but before the restore, so it
// stays and restores is 0. A closed editor stops the paste with the popup still showing; a busy
// clipboard still hides the popup and refocuses the editor, and just the chord is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteReplacement,
    ::testing::Values(PasteCase{.name = "EnterReleasedAfter300ms",
                                .enter_released = 300ms,
                                .hidden_at = 300ms,
                                .ctrl_v_at = 300ms,
                                .refocused = true,
                                .log_line = "replace: mousepad chars=10",
                                .clipboard_text_after = "before",
                                .restores = 1},
                      PasteCase{.name = "EnterHeldTwoSeconds",
                                .enter_released = 2000ms,
                                .hidden_at = 1000ms,
                                .ctrl_v_at = 1000ms,
                                .refocused = true,
                                .log_line = "replace: mousepad chars=10",
                                .clipboard_text_after = "before",
                                .restores = 1},
                      PasteCase{.name = "UserCopiesWithin700ms",
                                .user_copies_at = 500ms,
                                .hidden_at = 0ms,
                                .ctrl_v_at = 0ms,
                                .refocused = true,
                                .log_line = "replace: mousepad chars=10",
                                .clipboard_text_after = "copied meanwhile",
                                .restores = 0},
                      PasteCase{.name = "EditorClosedMeanwhile",
                                .editor_closed = true,
                                .hidden_at = std::nullopt,
                                .ctrl_v_at = std::nullopt,
                                .refocused = false,
                                .log_line = "replace: pid:4242 chars=10 skipped=window_gone",
                                .clipboard_text_after = "before",
                                .restores = 0},
                      PasteCase{
                          .name = "ClipboardUnavailableSkipsCtrlV",
                          .clipboard_busy = true,
                          .hidden_at = 0ms,
                          .ctrl_v_at = std::nullopt,
                          .refocused = true,
                          .log_line = "replace: mousepad chars=10 skipped=clipboard_unavailable",
                          .clipboard_text_after = "before",
                          .restores = 0}),
    [](const auto& info) { return info.param.name; });

// The hint is a second entry beside the text, in a format KDE's clipboard history recognises. Its
// format name is checked, not its data.
TEST(PasteReplacementClipboard, ThePastedTextCarriesTheHistoryHint) {
  FakeDesktop d;
  std::atomic<WindowHandle> last{kEditor};
  std::vector<ClipboardEntry> at_ctrl_v;
  d.keyboard.on_chord = [&](ChordKey) { at_ctrl_v = d.clipboard.offered; };

  paste_replacement(d.desktop, last, kRewrite, [] {});

  ASSERT_EQ(at_ctrl_v.size(), 2u);
  EXPECT_EQ(at_ctrl_v[1].format, "x-kde-passwordManagerHint");
}

// Here the text is meant to stay, so it is offered as a single entry and the call finishes without
// any wait on the clock.
TEST(CopyText, StaysOnTheClipboardWithoutTheHistoryHint) {
  FakeDesktop d;
  d.clipboard.put({text_entry("before")});

  ASSERT_TRUE(copy_text(d.desktop, kRewrite).has_value());

  ASSERT_EQ(d.clipboard.offered.size(), 1u);
  EXPECT_EQ(d.clipboard.read_text(), kRewrite);
  EXPECT_EQ(d.clock.elapsed(), 0ms);
}

// The failure comes back as a value holding the message, and the earlier text has to survive it.
TEST(CopyText, AClipboardThatCannotBeWrittenFailsWithTheKoreanMessage) {
  FakeDesktop d;
  d.clipboard.put({text_entry("before")});
  d.clipboard.busy = true;

  auto result = copy_text(d.desktop, kRewrite);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "클립보드에 복사하지 못했어요. 다시 시도해 주세요.");
  d.clipboard.busy = false;
  EXPECT_EQ(d.clipboard.read_text(), "before");
}

}  // namespace
}  // namespace corvane::testing
