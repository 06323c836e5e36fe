// What makes a clipboard change count as the copy of a selection: made by the window the
// chord went to, and not an editor's copy of the current line made with nothing selected.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "capture/copy_evidence.hpp"
#include "fake_desktop.hpp"

namespace corvane::testing {
namespace {

using capture_detail::editor_data_says_empty_selection;
using capture_detail::keeps_primary_selection;
using capture_detail::same_selection_text;
using capture_detail::web_custom_data_value;

// The values only have to differ from one another and from 0, which a grab stores when no window
// is in front. kPopup plays our own window: the tests that use it list it in foreground.own.
constexpr WindowHandle kEditor = 0x500;
constexpr WindowHandle kOther = 0x600;
constexpr WindowHandle kPopup = 0x900;

// Chromium's pickled custom data: size, count, then UTF-16 type and value pairs, 4-aligned.
std::string pickle_of(const std::vector<std::pair<std::u16string, std::u16string>>& pairs) {
  // String lengths count UTF-16 units, not bytes, and numbers go out in the host's byte order. The
  // string "a" therefore takes eight bytes: length 1 in four, two of text, two of padding.
  std::string payload;
  const auto u32 = [&](std::uint32_t v) { payload.append(reinterpret_cast<const char*>(&v), 4); };
  const auto s16 = [&](const std::u16string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    payload.append(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    while (payload.size() % 4 != 0) payload += '\0';
  };
  u32(static_cast<std::uint32_t>(pairs.size()));
  for (const auto& [type, value] : pairs) {
    s16(type);
    s16(value);
  }
  std::string pickle;
  // The size covers the payload but not itself, so it is taken only once all pairs are written. In
  // the finished string the count starts at byte 4 and the first type's length at byte 8; the
  // damage tests below overwrite those offsets.
  const auto size = static_cast<std::uint32_t>(payload.size());
  pickle.append(reinterpret_cast<const char*>(&size), 4);
  return pickle + payload;
}

// The two texts differ only in the flag, so the cases that use them show that the flag decides and
// not the mere presence of editor data.
const std::string kLineCopy = R"({"version":1,"isFromEmptySelection":true,"mode":"plaintext"})";
const std::string kRealCopy = R"({"version":1,"isFromEmptySelection":false,"mode":"plaintext"})";

// One desktop state and the outcome a grab must have in it. The defaults describe a desktop that
// offers no evidence at all, so a case names only the evidence it is about; designated
// initializers must keep the order of the fields.
struct EvidenceCase {
  std::string name;
  std::string copied;                    // what Ctrl+C puts on the clipboard
  // While this is false the grab has no PRIMARY to consult and must send the chord to learn
  // anything.
  bool has_primary = false;              // X11
  WindowHandle primary_owner = kEditor;  // whose client holds PRIMARY
  std::optional<std::string> primary_text;
  std::map<std::string, std::string> marks;  // formats beside the copied text
  // Three answers: true ends the grab without a chord, false lets the chord go out, and nullopt
  // means automation has nothing to say, which also leads to the chord.
  std::optional<bool> automation_says_empty;
  // Decides whether a PRIMARY held by another client means anything: for a class ending in .exe it
  // does not, and the chord is sent all the same.
  std::string window_class;
  // expected
  PopupReason reason;
  // False where the evidence settles the matter beforehand; the log then shows
  // clipboard_changed=false and ms=0, since nothing was waited for.
  bool chord_sent;
  std::string log_tail;  // the grab line after "grab: kwrite "
};

class GrabEvidence : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(GrabEvidence, OnlyACopyOfASelectionOpensThePopupWithIt) {
  const EvidenceCase& c = GetParam();
  FakeDesktop d;
  // The log takes its name from the second argument and the PRIMARY rule looks at the class, so
  // the Wine case still logs "kwrite" while its class is "Notepad.EXE".
  d.foreground.put_in_front(kEditor, "kwrite", c.window_class);
  // Two formats, so that a restore which brought back only the text would fail.
  d.clipboard.put({text_entry("the user's own"), {"text/html", {'<', 'b', '>'}}});
  // Copied now, because the chord's put replaces what the clipboard offers.
  const auto users_content = d.clipboard.offered;
  d.clipboard.has_primary = c.has_primary;
  d.clipboard.primary_owner = c.primary_owner;
  d.clipboard.primary_text = c.primary_text;
  // The marks belong to the copy, not to the user's earlier content, so they appear only together
  // with the copied text. Both maps are held by pointer and have to outlive the grab.
  std::map<std::string, std::string> no_marks;
  d.foreground.marks = &no_marks;
  d.foreground.automation_says_empty = c.automation_says_empty;
  d.keyboard.on_chord = [&](ChordKey) {
    // The copy lands 30 ms after the chord on the fake clock, which gives the ms=30 in the logs.
    // Where no chord is sent this is never scheduled, so "never copied" cannot reach the
    // clipboard.
    d.clock.at(d.clock.elapsed() + 30ms, [&] {
      d.clipboard.put({text_entry(c.copied)});
      d.foreground.marks = &c.marks;
    });
  };
  std::atomic<WindowHandle> last{0};
  std::vector<std::pair<PopupReason, std::string>> popups;

  grab_selection(d.desktop, last, [&](PopupReason r, std::string t) { popups.emplace_back(r, t); });

  // The popup opens once even when nothing was selected; only its reason and text differ. The
  // assertion is fatal because the next lines index the vector.
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].first, c.reason);
  // A rejected copy must not leak into the popup: a line copied by the editor gives NoSelection
  // and an empty text although the clipboard did change.
  EXPECT_EQ(popups[0].second, c.reason == PopupReason::Grabbed ? c.copied : "");
  EXPECT_EQ(d.keyboard.chords.size(), c.chord_sent ? 1u : 0u);
  // Holds for every case: with a chord the content has to be put back, also when the copy was
  // rejected, and without one it must never have been touched.
  ASSERT_EQ(d.clipboard.offered.size(), users_content.size());
  for (std::size_t i = 0; i < users_content.size(); ++i) {
    EXPECT_EQ(d.clipboard.offered[i].format, users_content[i].format);
    EXPECT_EQ(d.clipboard.offered[i].data, users_content[i].data) << "the user's clipboard back";
  }
  ASSERT_EQ(d.log.size(), 1u);
  EXPECT_EQ(d.log[0], "grab: kwrite " + c.log_tail);
}

// The via field names what settled the grab: primary or automation without a chord, copy after
// one. skipped=nothing_selected appears only when a copy arrived and the evidence then spoke
// against it. chars counts the text as copied, before line ends are evened out for the comparison:
// "line one\r\nline two" is 8 + 2 + 8 = 18, though PRIMARY holds it with a bare line feed. A
// rejected copy counts 0. The case names become test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrabEvidence,
    ::testing::Values(
        EvidenceCase{.name = "PrimaryHoldsTheSameText",
                     .copied = "line one\r\nline two",
                     .has_primary = true,
                     .primary_text = "line one\nline two",
                     .reason = PopupReason::Grabbed,
                     .chord_sent = true,
                     .log_tail = "via=copy modifiers_released=true clipboard_changed=true "
                                 "chars=18 ms=30"},
        // KWrite's Ctrl+C with nothing selected copies the current line; its PRIMARY still
        // holds what was selected last.
        EvidenceCase{.name = "LineCopyDiffersFromPrimary",
                     .copied = "the whole current line\n",
                     .has_primary = true,
                     .primary_text = "selected earlier",
                     .reason = PopupReason::NoSelection,
                     .chord_sent = true,
                     .log_tail = "via=copy modifiers_released=true clipboard_changed=true "
                                 "chars=0 ms=30 skipped=nothing_selected"},
        // Nothing selected in this window: another client holds PRIMARY, so no chord and no
        // wait for a copy that will not come.
        EvidenceCase{.name = "PrimaryHeldByAnotherClient",
                     .copied = "never copied",
                     .has_primary = true,
                     .primary_owner = kOther,
                     .primary_text = "other's",
                     .reason = PopupReason::NoSelection,
                     .chord_sent = false,
                     .log_tail = "via=primary modifiers_released=true clipboard_changed=false "
                                 "chars=0 ms=0"},
        // A Windows program under Wine keeps no PRIMARY of its own: it is asked by the chord.
        EvidenceCase{.name = "WineProgramWithoutPrimary",
                     .copied = "selected in notepad",
                     .has_primary = true,
                     .primary_owner = kOther,
                     .primary_text = "other's",
                     .window_class = "Notepad.EXE",
                     .reason = PopupReason::Grabbed,
                     .chord_sent = true,
                     .log_tail = "via=copy modifiers_released=true clipboard_changed=true "
                                 "chars=19 ms=30"},
        EvidenceCase{.name = "PrimaryOfThisClientEmpty",
                     .copied = "never copied",
                     .has_primary = true,
                     .primary_text = "  ",
                     .reason = PopupReason::NoSelection,
                     .chord_sent = false,
                     .log_tail = "via=primary modifiers_released=true clipboard_changed=false "
                                 "chars=0 ms=0"},
        EvidenceCase{.name = "EditorDataMarksAnEmptySelection",
                     .copied = "    return value;\n",
                     .marks = {{"vscode-editor-data", kLineCopy}},
                     .reason = PopupReason::NoSelection,
                     .chord_sent = true,
                     .log_tail = "via=copy modifiers_released=true clipboard_changed=true "
                                 "chars=0 ms=30 skipped=nothing_selected"},
        EvidenceCase{.name = "EditorDataOfARealSelection",
                     .copied = "return value;",
                     .marks = {{"vscode-editor-data", kRealCopy}},
                     .reason = PopupReason::Grabbed,
                     .chord_sent = true,
                     .log_tail = "via=copy modifiers_released=true clipboard_changed=true "
                                 "chars=13 ms=30"},
        EvidenceCase{
            .name = "EditorDataInsideChromiumCustomData",
            .copied = "    return value;\n",
            .marks = {{"chromium/x-web-custom-data",
                       pickle_of({{u"text/x-other", u"x"},
                                  {u"vscode-editor-data", u"{\"isFromEmptySelection\":true}"}})}},
            .reason = PopupReason::NoSelection,
            .chord_sent = true,
            .log_tail = "via=copy modifiers_released=true clipboard_changed=true "
                        "chars=0 ms=30 skipped=nothing_selected"},
        EvidenceCase{.name = "AutomationSaysNothingSelected",
                     .copied = "never copied",
                     .automation_says_empty = true,
                     .reason = PopupReason::NoSelection,
                     .chord_sent = false,
                     .log_tail = "via=automation modifiers_released=true clipboard_changed=false "
                                 "chars=0 ms=0"},
        EvidenceCase{.name = "AutomationSaysSomethingSelected",
                     .copied = "selected",
                     .automation_says_empty = false,
                     .reason = PopupReason::Grabbed,
                     .chord_sent = true,
                     .log_tail = "via=copy modifiers_released=true clipboard_changed=true "
                                 "chars=8 ms=30"}),
    [](const auto& info) { return info.param.name; });

// A change made by somebody else after the chord (a clipboard manager, another program, our
// own restore of an earlier grab) is not the copy: the wait goes on for the target's own.
TEST(GrabOwnerCheck, OnlyTheTargetsOwnChangeCountsAsTheCopy) {
  struct Case {
    // nullopt: the target never copies, and the foreign change must not be taken in its place when
    // the wait runs out.
    std::optional<std::chrono::milliseconds> target_copies_at;  // after the chord
    PopupReason reason;
    std::string text;
  };
  for (const Case& c : {Case{100ms, PopupReason::Grabbed, "selected"},
                        Case{std::nullopt, PopupReason::NoSelection, ""}}) {
    FakeDesktop d;
    d.foreground.front = kEditor;
    d.clipboard.put({text_entry("before")});
    // Read through clipboard_owner at the moment the grab asks, so the events below can change the
    // answer while it waits.
    WindowHandle owner = kOther;
    d.foreground.clipboard_owner = [&] { return owner; };
    d.keyboard.on_chord = [&](ChordKey) {
      // Both changes are timed from the chord: the foreign one at 10 ms comes first and has to be
      // passed over, the target's at 100 ms is the one to take. The events run after this lambda
      // has returned, so they may refer only to variables of the loop body.
      const auto now = d.clock.elapsed();
      d.clock.at(now + 10ms, [&] {
        // The owner changes before the content, so a grab that notices the new content never sees
        // it paired with the wrong owner.
        owner = kOther;
        d.clipboard.put({text_entry("somebody else's")});
      });
      if (c.target_copies_at) {
        d.clock.at(now + *c.target_copies_at, [&] {
          owner = kEditor;
          d.clipboard.put({text_entry("selected")});
        });
      }
    };
    std::atomic<WindowHandle> last{0};
    std::vector<std::pair<PopupReason, std::string>> popups;

    grab_selection(d.desktop, last,
                   [&](PopupReason r, std::string t) { popups.emplace_back(r, t); });

    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0], std::pair(c.reason, c.text));
  }
}

// The shortcut's keys held long enough for our popup (opened by an earlier press) to come in
// front: Ctrl+C now would copy the popup's own half-written result.
TEST(GrabForegroundCheck, NoChordWhenTheFrontMovedDuringTheKeyWait) {
  // Our own popup and a foreign window must both stop the grab: what counts is that the target is
  // no longer in front, not whose window took its place.
  for (const WindowHandle comes_in_front : {kPopup, kOther}) {
    FakeDesktop d;
    d.foreground.front = kEditor;
    d.foreground.own = {kPopup};
    d.clipboard.put({text_entry("before")});
    // Shift keeps the grab waiting until 200 ms, and the front changes at 50 ms, inside that wait.
    // A check made only at the start of the grab would still see kEditor.
    d.keyboard.hold_until(WatchedKey::Shift, 200ms);
    d.clock.at(50ms, [&] { d.foreground.front = comes_in_front; });
    std::atomic<WindowHandle> last{0};
    int popups = 0;

    grab_selection(d.desktop, last, [&](PopupReason, std::string) { ++popups; });

    EXPECT_TRUE(d.keyboard.chords.empty());
    // Not even a NoSelection popup: the press is dropped and only the log tells of it.
    EXPECT_EQ(popups, 0);
    EXPECT_EQ(d.clipboard.restores, 0) << "the clipboard is not touched";
    EXPECT_EQ(d.clipboard.read_text(), "before");
    ASSERT_EQ(d.log.size(), 1u);
    EXPECT_TRUE(d.log[0].ends_with(" skipped=foreground_moved")) << d.log[0];
  }
}

// A large clipboard takes a while to save; the popup of an earlier press can come up meanwhile.
TEST(GrabForegroundCheck, NoChordWhenTheFrontMovedDuringTheSnapshot) {
  FakeDesktop d;
  d.foreground.front = kEditor;
  d.foreground.own = {kPopup};
  d.clipboard.put({text_entry("before")});
  // Runs while the clipboard is being saved, after the key wait is over. The front therefore has
  // to be checked between the snapshot and the chord; a check before the snapshot would still find
  // kEditor.
  d.clipboard.on_snapshot = [&] {
    d.clock.advance(200ms);
    d.foreground.front = kPopup;
  };
  std::atomic<WindowHandle> last{0};
  int popups = 0;

  grab_selection(d.desktop, last, [&](PopupReason, std::string) { ++popups; });

  EXPECT_TRUE(d.keyboard.chords.empty()) << "no Ctrl+C into our own popup";
  EXPECT_EQ(popups, 0);
  // The snapshot was taken but nothing was written since, so there is nothing to put back.
  EXPECT_EQ(d.clipboard.restores, 0);
}

// Only the JSON boolean true counts. A missing flag, the string "true", another JSON type or
// broken JSON all give false, so data that cannot be understood never throws away a real copy.
TEST(CopyEvidence, EditorDataSaysAnEmptySelectionOnlyWithTheFlagTrue) {
  const std::vector<std::pair<std::string, bool>> cases{
      {kLineCopy, true},
      {kRealCopy, false},
      {R"({"version":1})", false},
      {R"({"isFromEmptySelection":"true"})", false},
      {"[true]", false},
      {"{not json", false},
      {"", false},
  };
  for (const auto& [data, empty] : cases) {
    EXPECT_EQ(editor_data_says_empty_selection(data), empty) << data;
  }
}

TEST(CopyEvidence, ChromiumCustomDataIsReadSafelyWhateverItHolds) {
  // The wanted pair comes second, so the reader has to step over the first one, padding included,
  // to find it.
  const std::string good =
      pickle_of({{u"a", u"1"}, {u"vscode-editor-data", u"{\"isFromEmptySelection\":true}"}});
  EXPECT_EQ(web_custom_data_value(good, u"vscode-editor-data"), R"({"isFromEmptySelection":true})");
  EXPECT_EQ(web_custom_data_value(good, u"absent"), std::nullopt);
  // Cut anywhere, or claiming more pairs or longer strings than it holds: nothing, no crash.
  for (std::size_t size = 0; size < good.size(); ++size) {
    // The whole pickle is 128 bytes: 4 of size, 4 of count, then 8, 8, 40 and 64 for the four
    // strings. The last two bytes are padding, so cuts at 126 and 127 leave the value itself
    // complete and still must give nothing, as the data is shorter than its size field says.
    EXPECT_EQ(web_custom_data_value(good.substr(0, size), u"vscode-editor-data"), std::nullopt)
        << size;
  }
  // The count goes from 2 to 65535. The search is for an absent name, because a present one could
  // be found before the reader runs past the real pairs.
  std::string lying = good;
  lying[4] = '\xff';  // count
  lying[5] = '\xff';
  EXPECT_EQ(web_custom_data_value(lying, u"nothing-like-it"), std::nullopt);
  // The first length becomes 0x7F0000FF units, about 4 GB once doubled to bytes. The reader has to
  // compare it with what is left before it steps forward or allocates.
  std::string long_string = good;
  long_string[8] = '\xff';  // the first type's length
  long_string[11] = '\x7f';
  EXPECT_EQ(web_custom_data_value(long_string, u"vscode-editor-data"), std::nullopt);
}

// The ending .exe decides, in either letter case and with its dot: "exe" and "Xexe" are ordinary
// names, while ".exe" alone already counts as Wine. An empty class is taken to keep a PRIMARY.
TEST(CopyEvidence, OnlyWineProgramsKeepNoPrimarySelection) {
  for (const std::string_view keeps : {"kwrite", "Mousepad", "firefox", "", "exe", "Xexe"}) {
    EXPECT_TRUE(keeps_primary_selection(keeps)) << keeps;
  }
  for (const std::string_view lacks : {"notepad.exe", "WINWORD.EXE", ".exe"}) {
    EXPECT_FALSE(keeps_primary_selection(lacks)) << lacks;
  }
}

TEST(CopyEvidence, TwoReadingsOfOneSelectionMayDifferOnlyInLineEnds) {
  // A CR LF pair has to count as one break. Turning each of the two characters into its own would
  // make "a\n\nb\n\n" of the first text, and the comparison would fail.
  EXPECT_TRUE(same_selection_text("a\r\nb\r\n", "a\nb\n"));
  EXPECT_TRUE(same_selection_text("a\rb", "a\nb"));
  EXPECT_TRUE(same_selection_text(" 안녕 ", " 안녕 "));
  // KWrite's copy of the line the caret is on, its PRIMARY still the same words selected
  // earlier: the line break tells them apart.
  EXPECT_FALSE(same_selection_text("첫 줄입니다\n", "첫 줄입니다"));
  EXPECT_FALSE(same_selection_text("whole line\n", "line"));
  // Breaks are converted, never merged: a blank line is part of the selection.
  EXPECT_FALSE(same_selection_text("a\n\nb", "a\nb"));
}

}  // namespace
}  // namespace corvane::testing
