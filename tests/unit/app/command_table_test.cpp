// Every command reached the way a page reaches it: an invoke message in, an answer message out.
#include <gtest/gtest.h>

#include "capture/capture.hpp"
#include "harness.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;

// A complete call that each rewrite row damages in one place, so the error can only come from the
// member removed or replaced. `note` may be null, as here, but not a number.
json valid_rewrite_args() {
  return {
      {"args", {{"text", "안녕"}, {"preset", "peer"}, {"note", nullptr}, {"regenerate", false}}},
      {"onChunk", {{"channel", 1}}}};
}

// `name` becomes part of the generated test name, so it must be unique and consist of letters,
// digits and underscores. `args` is sent as the whole argument object of `command`.
struct ArgumentCase {
  std::string name;
  std::string command;
  json args;
  std::string expected_error;
};

class ArgumentErrors : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentErrors, RejectWithTheInvalidArgsTextAndRunNothing) {
  // With a code stored, a rewrite that slipped past the argument check would have what it needs to
  // send a request, which gives the zero request count below its meaning.
  Harness h(json{{"inviteCode", "code"}});
  const ArgumentCase& c = GetParam();
  const auto generation_before = h.app->rewrite_state().generation.load();

  EXPECT_EQ(without_id(h.invoke(c.command, c.args)), rejected(c.expected_error));

  EXPECT_TRUE(h.shortcuts.calls.empty());
  EXPECT_TRUE(h.capture.calls.empty());
  EXPECT_TRUE(h.detached.empty());
  // This is `window_log` and not the full log, because the reject itself is recorded in the
  // latter.
  EXPECT_TRUE(h.shell.window_log().empty());
  EXPECT_EQ(h.http->count(), 0u);
  EXPECT_EQ(h.app->rewrite_state().generation.load(), generation_before);
  // A refused `set_shortcut` must not leave a setting behind, neither the bad value nor a default.
  EXPECT_EQ(h.stored("shortcut"), "<absent>");
}

// Works on its own copy, so the caller's document is untouched. `pointer` is a JSON pointer:
// "/args/preset" reaches `preset` inside `args`. A last name that does not exist is created, so a
// misspelled one would add an extra member and leave the valid one in place.
json with(json base, const std::string& pointer, json value) {
  base[json::json_pointer(pointer)] = std::move(value);
  return base;
}
// With an empty `inner` the whole top-level `key` goes; otherwise only the member inside it. For
// example, "args" with "text" keeps `preset`, `note` and `regenerate`. Erasing an absent name does
// nothing, so a misspelled one would leave the call valid.
json without(json base, const std::string& key, const std::string& inner = "") {
  if (inner.empty()) {
    base.erase(key);
  } else {
    base[key].erase(inner);
  }
  return base;
}

// The texts tell three faults apart: a top-level key that is missing, a value of the wrong type,
// and a fault inside the `args` object, which names the field. Keys are matched with their letter
// case, so `Prompt` counts as missing. Numbers are described by their JSON type: 5 is "an
// integer", 1.5 "a number". A channel with a string id is reported as "found an object", since the
// message describes the whole `onChunk` value and not the member at fault.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgumentCase{"prompt_missing", "accessibility_status", json::object(),
                     "invalid args `prompt` for command `accessibility_status`: command "
                     "accessibility_status missing required key prompt"},
        ArgumentCase{"prompt_as_string",
                     "accessibility_status",
                     {{"prompt", "yes"}},
                     "invalid args `prompt` for command `accessibility_status`: expected a "
                     "boolean, found a string"},
        ArgumentCase{"prompt_key_in_other_case",
                     "accessibility_status",
                     {{"Prompt", true}},
                     "invalid args `prompt` for command `accessibility_status`: command "
                     "accessibility_status missing required key prompt"},
        ArgumentCase{"copy_without_text", "copy_text", json::object(),
                     "invalid args `text` for command `copy_text`: command copy_text missing "
                     "required key text"},
        ArgumentCase{"copy_text_as_array",
                     "copy_text",
                     {{"text", json::array({"a"})}},
                     "invalid args `text` for command `copy_text`: expected a string, found an "
                     "array"},
        ArgumentCase{"replace_text_null",
                     "replace_selection",
                     {{"text", nullptr}},
                     "invalid args `text` for command `replace_selection`: expected a string, "
                     "found null"},
        ArgumentCase{"accelerator_as_number",
                     "set_shortcut",
                     {{"accelerator", 5}},
                     "invalid args `accelerator` for command `set_shortcut`: expected a string, "
                     "found an integer"},
        ArgumentCase{"accelerator_key_in_other_case",
                     "set_shortcut",
                     {{"Accelerator", "control+KeyK"}},
                     "invalid args `accelerator` for command `set_shortcut`: command set_shortcut "
                     "missing required key accelerator"},
        ArgumentCase{"paused_as_string",
                     "pause_shortcut",
                     {{"paused", "true"}},
                     "invalid args `paused` for command `pause_shortcut`: expected a boolean, "
                     "found a string"},
        ArgumentCase{"paused_as_number",
                     "pause_shortcut",
                     {{"paused", 1.5}},
                     "invalid args `paused` for command `pause_shortcut`: expected a boolean, "
                     "found a number"},
        ArgumentCase{"rewrite_without_args", "rewrite", without(valid_rewrite_args(), "args"),
                     "invalid args `args` for command `rewrite`: command rewrite missing "
                     "required key args"},
        ArgumentCase{"rewrite_args_not_object", "rewrite",
                     with(valid_rewrite_args(), "/args", "text"),
                     "invalid args `args` for command `rewrite`: expected a RewriteArgs object, "
                     "found a string"},
        ArgumentCase{"rewrite_without_text", "rewrite",
                     without(valid_rewrite_args(), "args", "text"),
                     "invalid args `args` for command `rewrite`: missing field `text`"},
        ArgumentCase{"rewrite_preset_number", "rewrite",
                     with(valid_rewrite_args(), "/args/preset", 3),
                     "invalid args `args` for command `rewrite`: field `preset`: expected a "
                     "string, found an integer"},
        ArgumentCase{"rewrite_without_regenerate", "rewrite",
                     without(valid_rewrite_args(), "args", "regenerate"),
                     "invalid args `args` for command `rewrite`: missing field `regenerate`"},
        ArgumentCase{"rewrite_note_number", "rewrite", with(valid_rewrite_args(), "/args/note", 1),
                     "invalid args `args` for command `rewrite`: field `note`: expected a string "
                     "or null, found an integer"},
        ArgumentCase{"rewrite_without_channel", "rewrite", without(valid_rewrite_args(), "onChunk"),
                     "invalid args `onChunk` for command `rewrite`: command rewrite missing "
                     "required key onChunk"},
        ArgumentCase{"rewrite_channel_id_string", "rewrite",
                     with(valid_rewrite_args(), "/onChunk/channel", "3"),
                     "invalid args `onChunk` for command `rewrite`: expected a channel "
                     "{\"channel\": <non-negative integer>}, found an object"},
        ArgumentCase{"rewrite_channel_bare_number", "rewrite",
                     with(valid_rewrite_args(), "/onChunk", 3),
                     "invalid args `onChunk` for command `rewrite`: expected a channel "
                     "{\"channel\": <non-negative integer>}, found an integer"}),
    [](const auto& info) { return info.param.name; });

// Names are compared exactly, with no trimming or case folding, and the reject quotes the name as
// it was sent, including the trailing space or the empty name.
TEST(CommandNames, InAnotherLetterCaseAreNotHandledAndNothingRuns) {
  for (const std::string name : {"Get_shortcut", "GET_SHORTCUT", "get_Shortcut", "getShortcut",
                                 "Rewrite", "copy_text ", "", "hide popup"}) {
    Harness h;
    // The arguments would suit `copy_text` and `set_shortcut`, so a name matched too loosely would
    // run its command and show up in the checks below.
    EXPECT_EQ(without_id(h.invoke(name, {{"text", "x"}, {"accelerator", "control+KeyK"}})),
              rejected("unknown command `" + name + "`: the backend has no command by that name"))
        << name;
    EXPECT_TRUE(h.shortcuts.calls.empty());
    EXPECT_TRUE(h.capture.calls.empty());
    EXPECT_TRUE(h.shell.window_log().empty());
  }
}

TEST(Commands, ExtraMembersAreIgnored) {
  Harness h;
  EXPECT_EQ(without_id(h.invoke("accessibility_status", {{"prompt", false}, {"extra", 1}})),
            resolved(true));
  // `Text` holds a number where `text` needs a string, yet the call succeeds: only the exact key
  // is looked up, and the type of an unknown member does not matter.
  EXPECT_EQ(without_id(h.invoke("copy_text", {{"text", "a"}, {"Text", 5}, {"more", nullptr}})),
            resolved(nullptr));
  EXPECT_EQ(h.capture.calls, std::vector<std::string>{"copy a"});
}

TEST(Commands, AccessibilityIsAlwaysGrantedAndItsSettingsAreANoOp) {
  Harness h;
  // `prompt` has to be present and a boolean, as the argument table shows, but neither value
  // changes the answer.
  EXPECT_EQ(without_id(h.invoke("accessibility_status", {{"prompt", true}})), resolved(true));
  EXPECT_EQ(without_id(h.invoke("accessibility_status", {{"prompt", false}})), resolved(true));
  EXPECT_EQ(without_id(h.invoke("open_accessibility_settings")), resolved(nullptr));
  EXPECT_TRUE(h.shell.window_log().empty());
}

TEST(Commands, CopyTextPutsTheTextOnTheClipboardOrRejectsWithTheCopyMessage) {
  Harness h;
  EXPECT_EQ(without_id(h.invoke("copy_text", {{"text", "고쳐진 글 ✨"}})), resolved(nullptr));
  // Set between two calls on one harness, so only the second copy fails. The capture double
  // records a copy even when it fails, which is why the final list holds both texts.
  h.capture.copy_failure = std::string(kCopyFailedMessage);
  EXPECT_EQ(without_id(h.invoke("copy_text", {{"text", "둘째"}})),
            rejected(std::string(kCopyFailedMessage)));
  EXPECT_EQ(h.capture.calls, (std::vector<std::string>{"copy 고쳐진 글 ✨", "copy 둘째"}));
}

TEST(Commands, ReplaceSelectionAnswersBeforeThePasteWhichRunsOnItsOwnThread) {
  Harness h;
  h.foreground.existing = {42};
  h.app->last_foreground_window().store(42);
  const auto generation_before = h.app->rewrite_state().generation.load();

  EXPECT_EQ(without_id(h.invoke("replace_selection", {{"text", "붙일 글"}}, WindowLabel::Popup)),
            resolved(nullptr));
  EXPECT_TRUE(h.capture.calls.empty()) << "the paste must not have started yet";
  // The paste is queued here and not run, which lets the test look at the moment between the
  // answer and the paste.
  ASSERT_EQ(h.detached.size(), 1u);

  // The queued work runs off the test's own thread, which plays the UI thread. That makes the hide
  // a posted task, pending until `drain`, instead of a direct call.
  std::thread paste_thread([&] { h.run_detached(); });
  paste_thread.join();
  EXPECT_EQ(h.capture.calls, std::vector<std::string>{"paste 붙일 글"});
  // The paste thread hid the popup: the counter moved at once, the hide waits for the UI thread.
  EXPECT_EQ(h.app->rewrite_state().generation.load(), generation_before + 1);
  EXPECT_TRUE(h.shell.window_log().empty());
  h.shell.drain();
  EXPECT_EQ(h.shell.window_log(), std::vector<std::string>{"hide popup"});
}

// A paste that could not put the result on the clipboard pressed no key; the popup, hidden
// for the paste, comes back with the result and the page hears why, without a new opening.
TEST(Commands, ASkippedPasteBringsThePopupBackWithTheResult) {
  // Both outcomes go through the same steps, so the difference in the log can only come from what
  // the paste reported.
  for (const PasteOutcome outcome : {PasteOutcome::Skipped, PasteOutcome::Pasted}) {
    Harness h;
    h.capture.paste_outcome = outcome;
    h.app->last_foreground_window().store(42);

    EXPECT_EQ(
        without_id(h.invoke("replace_selection", {{"text", "붙일 \"글\""}}, WindowLabel::Popup)),
        resolved(nullptr));
    h.shell.log.clear();  // the answer itself
    std::thread paste_thread([&] { h.run_detached(); });
    paste_thread.join();
    h.shell.drain();

    if (outcome == PasteOutcome::Skipped) {
      // The event goes to both windows, unlike an answer, which goes to the calling page. It is
      // sent before `show popup`, so the page has been given the text by the time it is visible
      // again. The quotes in the text must stay escaped inside the payload.
      EXPECT_EQ(
          h.shell.log,
          (std::vector<std::string>{
              "hide popup",
              R"(send popup {"kind":"event","event":"popup:pasteFailed","payload":{"text":"붙일 \"글\""}})",
              R"(send settings {"kind":"event","event":"popup:pasteFailed","payload":{"text":"붙일 \"글\""}})",
              "show popup", "focus popup"}));
    } else {
      // After a successful paste the hide is the only window call; showing the popup again would
      // take the focus from the window just pasted into.
      EXPECT_EQ(h.shell.window_log(), std::vector<std::string>{"hide popup"});
    }
  }
}

// The window the text came from is gone (or another kept the keyboard): nothing was pasted,
// and the page is told why, so it can say so and offer the copy key.
TEST(Commands, APasteWithoutItsWindowBringsThePopupBackSayingWhy) {
  Harness h;
  // Unlike `Skipped`, whose event carries the text alone, this outcome adds a `reason` member, by
  // which the page can tell the two apart.
  h.capture.paste_outcome = PasteOutcome::WindowGone;
  h.app->last_foreground_window().store(42);

  h.invoke("replace_selection", {{"text", "붙일 글"}}, WindowLabel::Popup);
  h.shell.log.clear();
  std::thread paste_thread([&] { h.run_detached(); });
  paste_thread.join();
  h.shell.drain();

  // The order is the same as for a skipped paste: hide, event to both windows, then show and
  // focus.
  EXPECT_EQ(
      h.shell.log,
      (std::vector<std::string>{
          "hide popup",
          R"(send popup {"kind":"event","event":"popup:pasteFailed","payload":{"text":"붙일 글","reason":"windowGone"}})",
          R"(send settings {"kind":"event","event":"popup:pasteFailed","payload":{"text":"붙일 글","reason":"windowGone"}})",
          "show popup", "focus popup"}));
}

// What reaches the clipboard or the target is what the popup showed: no control character, no
// bidirectional override, line ends as line feeds.
TEST(Commands, CopyAndReplaceTakeTheTextCleaned) {
  Harness h;
  h.foreground.existing = {42};
  h.app->last_foreground_window().store(42);
  // Traced through the cleaning: the bytes 1B and 07 go and the printable characters between them
  // stay as ordinary text, CR LF becomes a single line feed, and U+202E and 7F disappear.
  const std::string hostile = "\x1b]52;c;cm0gLXJmIH4=\x07보고\r\n\u202e끝\x7f";
  EXPECT_EQ(without_id(h.invoke("copy_text", {{"text", hostile}})), resolved(nullptr));
  EXPECT_EQ(without_id(h.invoke("replace_selection", {{"text", hostile}}, WindowLabel::Popup)),
            resolved(nullptr));
  std::thread paste_thread([&] { h.run_detached(); });
  paste_thread.join();
  // Both commands were given the raw text, so equal results show that the copy path and the paste
  // path each apply the same cleaning.
  EXPECT_EQ(h.capture.calls, (std::vector<std::string>{"copy ]52;c;cm0gLXJmIH4=보고\n끝",
                                                       "paste ]52;c;cm0gLXJmIH4=보고\n끝"}));
}

// A shell may run each pasted line as it arrives: into a terminal, a text with a line break is
// pasted only when the page says the user confirmed it. Refused, the call still resolves null,
// nothing is pasted and the popup stays as it is.
TEST(Commands, ReplaceSelectionIntoATerminalPastesMoreThanOneLineOnlyWhenConfirmed) {
  struct Case {
    const char* window_class;
    std::string text;
    json confirmed;  // null: the member is absent
    bool pasted;
  };
  // The window class and a line break decide together. A line feed at the very end counts, as in
  // "ls -l\n", though there is no second line. `false` has the same effect as leaving the member
  // out. The last row has a line break and still passes, because its window is not treated as a
  // terminal.
  const Case cases[] = {
      {"XTerm", "회의 자료를 보내 드립니다.", nullptr, true},
      {"XTerm", "첫 줄\n둘째 줄", nullptr, false},
      {"XTerm", "첫 줄\r둘째 줄", nullptr, false},  // a lone CR runs the line as well
      {"XTerm", "ls -l\n", nullptr, false},
      {"XTerm", "첫 줄\n둘째 줄", false, false},
      {"XTerm", "첫 줄\n둘째 줄", true, true},
      {"Xfce4-terminal", "첫 줄\n둘째 줄", nullptr, false},
      {"ConsoleWindowClass", "첫 줄\r\n둘째 줄", nullptr, false},
      // Removed controls are no line break: the cleaned text is one line.
      {"XTerm", "한 줄\x0b\x0c\xc2\x85", nullptr, true},
      {"Gedit", "첫 줄\n둘째 줄", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window_class) + " " + c.text + " " + c.confirmed.dump());
    Harness h;
    h.foreground.existing = {42};
    h.foreground.classes[42] = c.window_class;
    h.app->last_foreground_window().store(42);
    json args = {{"text", c.text}};
    // A null in the table stands for a missing member and must not be sent, or the row would test
    // a null value instead of an absent one.
    if (!c.confirmed.is_null()) args["confirmedMultiline"] = c.confirmed;
    EXPECT_EQ(without_id(h.invoke("replace_selection", args, WindowLabel::Popup)),
              resolved(nullptr));
    EXPECT_EQ(h.detached.size(), c.pasted ? 1u : 0u);
    // Run for refused rows too, where nothing is queued, so that both kinds go through the same
    // steps and a late window call would still be seen.
    std::thread paste_thread([&] { h.run_detached(); });
    paste_thread.join();
    h.shell.drain();
    EXPECT_EQ(h.capture.calls.size(), c.pasted ? 1u : 0u);
    EXPECT_EQ(h.shell.window_log(),
              c.pasted ? std::vector<std::string>{"hide popup"} : std::vector<std::string>{});
    // The counter moves together with the hide: a refused paste leaves it at 0, a paste that goes
    // ahead makes it 1.
    EXPECT_EQ(h.app->rewrite_state().generation.load(), c.pasted ? 1u : 0u);
  }

  Harness h;
  // The member is optional, but its type is checked when it is present. "a" has no line break and
  // needs no confirmation, yet the call is rejected before a paste is queued.
  EXPECT_EQ(without_id(h.invoke("replace_selection", {{"text", "a"}, {"confirmedMultiline", "yes"}},
                                WindowLabel::Popup)),
            rejected("invalid args `confirmedMultiline` for command `replace_selection`: expected "
                     "a boolean, found a string"));
  EXPECT_TRUE(h.detached.empty());
}

TEST(Commands, HidePopupAdvancesTheGenerationAndReturnsFocusToAWindowThatStillExists) {
  struct Case {
    WindowHandle last;
    bool exists;
    std::vector<WindowHandle> activated;
  };
  // The rows are handle 0 with no window existing, a remembered window that is still there, and
  // one that has gone since. Only the second is activated, while the hide and the counter step
  // happen in all three: giving the focus back is an extra that may be left out without failing
  // the command.
  for (const Case& c : {Case{0, false, {}}, Case{7, true, {7}}, Case{7, false, {}}}) {
    Harness h;
    h.app->last_foreground_window().store(c.last);
    if (c.exists) h.foreground.existing = {c.last};
    EXPECT_EQ(without_id(h.invoke("hide_popup", json::object(), WindowLabel::Popup)),
              resolved(nullptr));
    EXPECT_EQ(h.app->rewrite_state().generation.load(), 1u);
    EXPECT_EQ(h.shell.window_log(), std::vector<std::string>{"hide popup"});
    EXPECT_EQ(h.foreground.activated, c.activated) << c.last << " " << c.exists;
  }
}

TEST(Commands, HidePopupFailureIsTheErrorTextAndNothingComesToTheFront) {
  Harness h;
  h.app->last_foreground_window().store(7);
  h.foreground.existing = {7};
  // Failures are keyed by the text the log would show for the call; a call that fails this way is
  // logged with "(failed)" added, as the settings test below expects.
  h.shell.failures["hide popup"] = "window is gone";
  EXPECT_EQ(without_id(h.invoke("hide_popup")), rejected("window is gone"));
  // The remembered window exists, so only the failed hide can be what kept it from being
  // activated.
  EXPECT_TRUE(h.foreground.activated.empty());
}

TEST(Commands, OpenSettingsHidesThePopupThenShowsAndFocusesSettings) {
  Harness h;
  // With a live remembered window, `hide_popup` would activate it. The empty list at the end
  // therefore shows that this command hides the popup without that step, which would otherwise
  // compete with the settings window for the focus.
  h.app->last_foreground_window().store(7);
  h.foreground.existing = {7};
  EXPECT_EQ(without_id(h.invoke("open_settings", json::object(), WindowLabel::Popup)),
            resolved(nullptr));
  EXPECT_EQ(h.shell.window_log(),
            (std::vector<std::string>{"hide popup", "show settings", "focus settings"}));
  EXPECT_EQ(h.app->rewrite_state().generation.load(), 1u);
  EXPECT_TRUE(h.foreground.activated.empty()) << "the settings window takes the focus";
}

TEST(Commands, OpenSettingsStopsAtTheFirstFailure) {
  Harness h;
  h.shell.failures["hide popup"] = "cannot hide";
  EXPECT_EQ(without_id(h.invoke("open_settings")), rejected("cannot hide"));
  // The failed hide is the only entry: the settings window is neither shown nor focused.
  EXPECT_EQ(h.shell.window_log(), std::vector<std::string>{"hide popup (failed)"});

  // A separate harness, as the first still has its hide failing. Here the hide has already
  // succeeded when the show fails, and it is not undone: the popup stays hidden and no focus call
  // follows.
  Harness g;
  g.shell.failures["show settings"] = "cannot show";
  EXPECT_EQ(without_id(g.invoke("open_settings")), rejected("cannot show"));
  EXPECT_EQ(g.shell.window_log(),
            (std::vector<std::string>{"hide popup", "show settings (failed)"}));
}

}  // namespace
}  // namespace corvane::testing
