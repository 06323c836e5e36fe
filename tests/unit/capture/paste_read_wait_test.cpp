// The paste restores the user's clipboard once the target has fetched the rewrite, never on a
// guessed delay: a late reader still gets the rewrite, and one that never reads gets the
// user's clipboard back at the bound.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "fake_desktop.hpp"

namespace corvane::testing {
namespace {

constexpr WindowHandle kEditor = 0x500;
const std::string kRewrite = "검토 부탁드립니다.";

struct ReadCase {
  std::string name;
  std::vector<std::chrono::milliseconds> target_reads;  // after the start of the paste
  std::chrono::milliseconds restored_at;                // when the user's clipboard is back
  std::vector<std::optional<std::string>> texts_read;   // what each read got
  bool read_at_write = false;  // the target also fetches the text as soon as it is written
};

class PasteWaitsForTheRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PasteWaitsForTheRead, RestoresOnlyAfterTheTargetHasReadOrAtTheBound) {
  const ReadCase& c = GetParam();
  FakeDesktop d;
  d.foreground.names[kEditor] = "mousepad";
  const std::vector<ClipboardEntry> users_content{text_entry("before"),
                                                  {"text/html", {'<', 'i', '>', 0, 0xFF}}};
  d.clipboard.put(users_content);
  std::vector<std::optional<std::string>> texts_read;
  for (auto at : c.target_reads) {
    d.clock.at(at, [&] { texts_read.push_back(d.clipboard.target_reads()); });
  }
  if (c.read_at_write) {
    d.clipboard.on_write = [&] { texts_read.push_back(d.clipboard.target_reads()); };
  }
  std::optional<std::chrono::milliseconds> restored_at;
  const int restores_before = d.clipboard.restores;
  std::atomic<WindowHandle> last{kEditor};

  const PasteOutcome outcome = paste_replacement(d.desktop, last, kRewrite, [] {});
  if (d.clipboard.restores > restores_before) restored_at = d.clock.elapsed();

  EXPECT_EQ(outcome, PasteOutcome::Pasted);
  ASSERT_EQ(d.keyboard.chords.size(), 1u);
  EXPECT_EQ(d.keyboard.chords[0].at, 0ms) << "the target has the focus at once";
  EXPECT_EQ(texts_read, c.texts_read);
  ASSERT_TRUE(restored_at.has_value());
  EXPECT_EQ(*restored_at, c.restored_at);
  ASSERT_EQ(d.clipboard.offered.size(), users_content.size());
  for (std::size_t i = 0; i < users_content.size(); ++i) {
    EXPECT_EQ(d.clipboard.offered[i].format, users_content[i].format);
    EXPECT_EQ(d.clipboard.offered[i].data, users_content[i].data) << "byte-identical";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasteWaitsForTheRead,
    ::testing::Values(
        // Read 1.5 s after the chord: a fixed 700 ms restore would have handed it "before".
        ReadCase{"TargetReadsLate", {1500ms}, 1550ms, {kRewrite}},
        ReadCase{"TargetReadsAtOnce", {10ms}, 60ms, {kRewrite}},
        // A second target (several formats, or a retry) restarts the quiet period.
        ReadCase{"TwoReadsInABurst", {10ms, 40ms}, 90ms, {kRewrite, kRewrite}},
        ReadCase{"NeverRead", {}, 3000ms, {}},
        // A read before the chord (an application refreshing its paste menu) is no paste.
        ReadCase{"ReadBeforeTheChordDoesNotCount", {}, 3000ms, {kRewrite}, true}),
    [](const auto& info) { return info.param.name; });

TEST(PasteWaitsForTheRead, AClipboardThatMovesOnEndsTheWaitWithoutRestoring) {
  FakeDesktop d;
  d.clipboard.put({text_entry("before")});
  d.clock.at(400ms, [&] { d.clipboard.put({text_entry("copied meanwhile")}); });
  std::atomic<WindowHandle> last{kEditor};

  paste_replacement(d.desktop, last, kRewrite, [] {});

  EXPECT_EQ(d.clock.elapsed(), 400ms) << "nobody can read our text any more";
  EXPECT_EQ(d.clipboard.restores, 0);
  EXPECT_EQ(d.clipboard.read_text(), "copied meanwhile");
}

// On a busy machine the window manager hands the focus back late: the chord waits for the
// target to have the focus, and past the bound nothing is pasted at all, since the keys would
// go to whatever window holds the keyboard instead.
TEST(PasteWaitsForTheFocus, TheChordGoesOnlyOnceTheTargetHasTheFocus) {
  struct Case {
    std::chrono::milliseconds focus_at;
    std::optional<std::chrono::milliseconds> chord_at;
    PasteOutcome outcome;
  };
  for (const Case& c :
       {Case{300ms, 300ms, PasteOutcome::Pasted}, Case{100ms, 100ms, PasteOutcome::Pasted},
        Case{5000ms, std::nullopt, PasteOutcome::WindowGone}}) {
    FakeDesktop d;
    d.foreground.slow_window_manager = true;
    d.foreground.front = kEditor + 1;  // some other window has the keyboard meanwhile
    d.clipboard.put({text_entry("before")});
    const auto users_sequence = d.clipboard.sequence();
    d.clock.at(c.focus_at, [&] { d.foreground.front = kEditor; });
    std::atomic<WindowHandle> last{kEditor};

    const PasteOutcome outcome = paste_replacement(d.desktop, last, kRewrite, [] {});

    EXPECT_EQ(outcome, c.outcome) << "focus at " << c.focus_at.count();
    if (c.chord_at) {
      ASSERT_EQ(d.keyboard.chords.size(), 1u);
      EXPECT_EQ(d.keyboard.chords[0].at, *c.chord_at) << "focus at " << c.focus_at.count();
    } else {
      EXPECT_TRUE(d.keyboard.chords.empty()) << "no paste into the window that kept the focus";
      EXPECT_EQ(d.clipboard.sequence(), users_sequence) << "the user's clipboard untouched";
      EXPECT_EQ(d.log.back(), "replace: pid:4242 chars=10 skipped=window_gone");
    }
  }
}

// The window manager names the target active a moment before the server's keyboard focus is
// in it: keys sent in between reach the window that had the focus.
TEST(PasteWaitsForTheFocus, InFrontIsNotEnoughWithoutTheKeyboardFocus) {
  FakeDesktop d;
  d.foreground.keyboard_focus_lags = true;
  d.clipboard.put({text_entry("before")});
  d.clock.at(40ms, [&] { d.foreground.keyboard_focus = kEditor; });
  std::atomic<WindowHandle> last{kEditor};

  EXPECT_EQ(paste_replacement(d.desktop, last, kRewrite, [] {}), PasteOutcome::Pasted);

  ASSERT_EQ(d.keyboard.chords.size(), 1u);
  EXPECT_EQ(d.keyboard.chords[0].at, 40ms);
}

TEST(PasteReplacementOutcome, AClipboardThatCannotBeWrittenIsReportedSkipped) {
  FakeDesktop d;
  d.clipboard.put({text_entry("before")});
  d.clipboard.busy = true;
  std::atomic<WindowHandle> last{kEditor};

  EXPECT_EQ(paste_replacement(d.desktop, last, kRewrite, [] {}), PasteOutcome::Skipped);
  EXPECT_TRUE(d.keyboard.chords.empty());
}

}  // namespace
}  // namespace corvane::testing
