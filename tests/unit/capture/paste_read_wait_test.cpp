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
  std::optional<std::chrono::milliseconds> restored_at;
  const int restores_before = d.clipboard.restores;
  std::atomic<WindowHandle> last{kEditor};

  const PasteOutcome outcome = paste_replacement(d.desktop, last, kRewrite, [] {});
  if (d.clipboard.restores > restores_before) restored_at = d.clock.elapsed();

  EXPECT_EQ(outcome, PasteOutcome::Pasted);
  ASSERT_EQ(d.keyboard.chords.size(), 1u);
  EXPECT_EQ(d.keyboard.chords[0].at, 120ms);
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
        ReadCase{"TargetReadsLate", {1620ms}, 1670ms, {kRewrite}},
        ReadCase{"TargetReadsAtOnce", {130ms}, 180ms, {kRewrite}},
        // A second target (several formats, or a retry) restarts the quiet period.
        ReadCase{"TwoReadsInABurst", {130ms, 160ms}, 210ms, {kRewrite, kRewrite}},
        ReadCase{"NeverRead", {}, 3120ms, {}},
        // A read before the chord (an application refreshing its paste menu) is no paste.
        ReadCase{"ReadBeforeTheChordDoesNotCount", {50ms}, 3120ms, {kRewrite}}),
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

// On a busy machine the window manager hands the focus back later than the settle: the chord
// waits for the target to be in front (and goes anyway once that has taken too long).
TEST(PasteWaitsForTheFocus, TheChordGoesOnlyOnceTheTargetIsInFront) {
  for (const auto& [focus_at, chord_at] :
       {std::pair{300ms, 300ms}, std::pair{100ms, 120ms}, std::pair{5000ms, 620ms}}) {
    FakeDesktop d;
    d.foreground.slow_window_manager = true;
    d.clipboard.put({text_entry("before")});
    d.clock.at(focus_at, [&] { d.foreground.front = kEditor; });
    std::atomic<WindowHandle> last{kEditor};

    paste_replacement(d.desktop, last, kRewrite, [] {});

    ASSERT_EQ(d.keyboard.chords.size(), 1u);
    EXPECT_EQ(d.keyboard.chords[0].at, chord_at) << "focus at " << focus_at.count();
  }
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
