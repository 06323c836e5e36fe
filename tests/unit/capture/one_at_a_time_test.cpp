// A second press (or an Enter in the popup) while a grab or a paste is under way: it is noted
// in the log and does nothing else, so the two never interleave their clipboard work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/capture_adapter.hpp"
#include "fake_desktop.hpp"

namespace corvane::testing {
namespace {

constexpr WindowHandle kEditor = 0x500;

TEST(OneAtATime, APressOrAPasteDuringAGrabOnlyLeavesALogLine) {
  FakeDesktop d;
  DesktopCaptureActions actions(d.desktop);
  d.foreground.put_in_front(kEditor, "kwrite");
  d.clipboard.put({text_entry("the user's own")});
  std::atomic<WindowHandle> last{0};
  std::vector<std::pair<PopupReason, std::string>> popups;
  const auto show = [&](PopupReason r, std::string t) { popups.emplace_back(r, t); };
  PasteOutcome during = PasteOutcome::Pasted;
  int snapshots_during = -1;
  // The application is slow to copy; meanwhile the user presses again and hits Enter.
  d.keyboard.on_chord = [&](ChordKey) {
    const int snapshots = d.clipboard.snapshots_taken;
    actions.grab(last, show);
    during = actions.paste(last, "rewrite", [] {});
    snapshots_during = d.clipboard.snapshots_taken - snapshots;
    d.clock.at(d.clock.elapsed() + 300ms, [&] { d.clipboard.put({text_entry("selected")}); });
  };

  actions.grab(last, show);

  ASSERT_EQ(d.keyboard.chords.size(), 1u) << "one Ctrl+C";
  EXPECT_EQ(snapshots_during, 0);
  EXPECT_EQ(during, PasteOutcome::Skipped);
  EXPECT_EQ(popups,
            (std::vector<std::pair<PopupReason, std::string>>{{PopupReason::Grabbed, "selected"}}));
  EXPECT_EQ(d.clipboard.read_text(), "the user's own");
  ASSERT_EQ(d.log.size(), 3u);
  EXPECT_EQ(d.log[0], "grab: ignored, a grab or paste is under way");
  EXPECT_EQ(d.log[1], "replace: ignored, a grab or paste is under way");
  EXPECT_TRUE(d.log[2].starts_with("grab: kwrite via=copy ")) << d.log[2];

  // Once it is over, the next press is a grab again.
  d.keyboard.on_chord = [&](ChordKey) { d.clipboard.put({text_entry("again")}); };
  actions.grab(last, show);
  EXPECT_EQ(popups.back(), std::pair(PopupReason::Grabbed, std::string("again")));
}

TEST(OneAtATime, APressDuringAPasteIsIgnored) {
  FakeDesktop d;
  DesktopCaptureActions actions(d.desktop);
  d.clipboard.put({text_entry("the user's own")});
  std::atomic<WindowHandle> last{kEditor};
  int popups = 0;
  d.keyboard.on_chord = [&](ChordKey) {
    actions.grab(last, [&](PopupReason, std::string) { ++popups; });
  };

  EXPECT_EQ(actions.paste(last, "rewrite", [] {}), PasteOutcome::Pasted);

  EXPECT_EQ(d.keyboard.chords.size(), 1u) << "only the paste's Ctrl+V";
  EXPECT_EQ(popups, 0);
  EXPECT_EQ(d.log, (std::vector<std::string>{"replace: pid:4242 chars=7",
                                             "grab: ignored, a grab or paste is under way"}));
  EXPECT_EQ(d.clipboard.read_text(), "the user's own");
}

}  // namespace
}  // namespace corvane::testing
