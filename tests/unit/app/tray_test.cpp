// The tray menu as built by the setup hook, and what each entry and the left click do.
#include <gtest/gtest.h>

#include "app/shortcut_control.hpp"
#include "app/tray_menu.hpp"
#include "harness.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

// A program that has already started: the setup hook has built the tray and registered
// control+alt+KeyJ. The logs are then cleared, but the registration and the menu stay, so a test
// sees just the effects of its own choices.
struct TrayHarness : Harness {
  TrayHarness() : Harness(json{{"inviteCode", "c"}, {"shortcut", "control+alt+KeyJ"}}) {
    shell.pointer = Point{100, 100};
    shell.monitor_at_pointer = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
    // EXPECT and not ASSERT, because googletest's fatal assertions contain a return and cannot be
    // used in a constructor.
    EXPECT_TRUE(app->setup_hook());
    shell.log.clear();
    shortcuts.calls.clear();
  }
};

TEST(TrayMenu, HasTheFiveEntriesInOrder) {
  TrayHarness h;
  // Fatal, since the loop below indexes the menu by the expected entries and would read past the
  // end of a shorter one.
  ASSERT_EQ(h.shell.tray_menu.size(), 5u);
  using Kind = TrayItem::Kind;
  const std::vector<std::tuple<Kind, std::string, std::string>> expected = {
      {Kind::Item, "open", "직접 입력해서 고치기"},
      {Kind::Item, "settings", "설정…"},
      {Kind::Check, "pause", "일시정지"},
      {Kind::Separator, "", ""},
      {Kind::Item, "quit", "종료"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(h.shell.tray_menu[i].kind, std::get<0>(expected[i])) << i;
    EXPECT_EQ(h.shell.tray_menu[i].id, std::get<1>(expected[i])) << i;
    EXPECT_EQ(h.shell.tray_menu[i].text, std::get<2>(expected[i])) << i;
  }
}

// Both ways in must give the same result: an event with empty text and the reason "manual", and
// the popup placed at the pointer. The whole message is compared as text, so the order of its keys
// counts too.
TEST(TrayMenu, OpenAndLeftClickOpenThePopupForTyping) {
  for (const bool by_click : {false, true}) {
    TrayHarness h;
    if (by_click) {
      h.shell.tray.left_click();
    } else {
      h.shell.tray.menu_chosen("open", false);
    }
    // The popup's move, resize, show and focus wait in a queued task, so without this the window
    // log would hold just the hiding of the settings window.
    h.shell.drain();
    ASSERT_FALSE(h.shell.pages.empty());
    EXPECT_EQ(h.shell.pages[0],
              std::make_pair(
                  WindowLabel::Popup,
                  std::string(R"({"kind":"event","event":"popup:open",)"
                              R"("payload":{"text":"","reason":"manual","terminal":false}})")));
    EXPECT_EQ(h.shell.window_log(), (Calls{"hide settings", "move popup 112,112",
                                           "resize popup 460x300", "show popup", "focus popup"}));
  }
}

TEST(TrayMenu, SettingsShowsAndFocusesTheSettingsWindow) {
  TrayHarness h;
  h.shell.tray.menu_chosen("settings", false);
  EXPECT_EQ(h.shell.window_log(), (Calls{"show settings", "focus settings"}));
}

// The second argument is the state of the tick after the choice: true pauses, false resumes.
TEST(TrayMenu, PauseFollowsTheCheckMark) {
  TrayHarness h;
  h.shell.tray.menu_chosen("pause", true);
  EXPECT_TRUE(h.shortcuts.registered.empty());
  h.shell.tray.menu_chosen("pause", false);
  EXPECT_EQ(h.shortcuts.registered, Calls{"control+alt+KeyJ"});
  // Resuming also begins with an unregister, so a repeated resume cannot leave the same
  // combination registered twice.
  EXPECT_EQ(h.shortcuts.calls,
            (Calls{"unregister all", "unregister all", "register control+alt+KeyJ"}));
}

// The combination becomes held after start-up had registered it, so resuming drops it and then
// fails to get it back. In contrast to a refusal at start, no error line is written.
TEST(TrayMenu, PauseErrorsAreDropped) {
  TrayHarness h;
  h.shortcuts.held_elsewhere = {"control+alt+KeyJ"};
  h.shell.tray.menu_chosen("pause", false);
  EXPECT_TRUE(h.shortcuts.registered.empty());
  EXPECT_TRUE(h.error_lines.empty());
}

// The settings screen pauses around a recording; its bracket ends in the state it found, and the
// tray's tick always shows the one paused flag.
TEST(TrayMenu, RecordingAShortcutKeepsTheUsersPauseAndItsTick) {
  // The same recording is played with and without a pause by the user. It may end in a registered
  // shortcut only in the second case.
  for (const bool paused_first : {false, true}) {
    SCOPED_TRACE(paused_first ? "paused from the tray first" : "not paused");
    TrayHarness h;
    EXPECT_FALSE(h.shell.tray_checked("pause"));
    // Unlike menu_chosen, which is told the state, choose_tray_item flips the tick itself, as a
    // user's click does.
    if (paused_first) h.shell.choose_tray_item("pause");
    EXPECT_EQ(h.shell.tray_checked("pause"), paused_first);

    // The recorder: hold, the new combination, let go (as the settings page sends them).
    EXPECT_EQ(without_id(h.invoke("pause_shortcut", {{"paused", true}})), resolved(nullptr));
    // While paused the new combination is accepted and stored, but it does not stay registered; it
    // takes effect when the pause ends.
    EXPECT_EQ(without_id(h.invoke("set_shortcut", {{"accelerator", "control+KeyK"}})),
              resolved("control+KeyK"));
    EXPECT_TRUE(h.shortcuts.registered.empty()) << "nothing works while recording";
    // This lets go of the recorder's hold alone. If it cleared the user's pause as well, the
    // shortcut would start working again while the user still expects it to be off.
    EXPECT_EQ(without_id(h.invoke("pause_shortcut", {{"paused", false}})), resolved(nullptr));

    EXPECT_EQ(h.stored("shortcut"), "control+KeyK");
    EXPECT_EQ(h.shell.tray_checked("pause"), paused_first);
    if (paused_first) {
      EXPECT_TRUE(h.shortcuts.registered.empty()) << "the user's pause outlives the recording";
      // One choice ends the pause, with the newly recorded shortcut.
      h.shell.choose_tray_item("pause");
      EXPECT_FALSE(h.shell.tray_checked("pause"));
    }
    // Both runs arrive here with the new shortcut active: one through the recorder letting go, the
    // other through the user's choice just above.
    EXPECT_EQ(h.shortcuts.registered, Calls{"control+KeyK"});
    h.shell.choose_tray_item("pause");
    EXPECT_TRUE(h.shell.tray_checked("pause"));
    EXPECT_TRUE(h.shortcuts.registered.empty());
  }
}

// Being paused does not put off the check: a held combination is refused at once, not later when
// the user resumes. The stored shortcut stays as it was, and resuming registers that one.
TEST(TrayMenu, ATakenCombinationWhilePausedIsRefusedAndRegistersNothing) {
  TrayHarness h;
  h.shell.choose_tray_item("pause");
  h.shortcuts.held_elsewhere = {"control+KeyK"};
  EXPECT_EQ(without_id(h.invoke("set_shortcut", {{"accelerator", "control+KeyK"}})),
            rejected(std::string(kShortcutTakenMessage)));
  EXPECT_TRUE(h.shortcuts.registered.empty());
  EXPECT_EQ(h.stored("shortcut"), "control+alt+KeyJ");
  EXPECT_TRUE(h.shell.tray_checked("pause"));
  h.shell.choose_tray_item("pause");
  EXPECT_EQ(h.shortcuts.registered, Calls{"control+alt+KeyJ"});
}

// A failing service leaves the mark as the user set it: it shows the choice, not the service.
TEST(TrayMenu, ThePauseTickFollowsTheChoiceWhenTheServiceFails) {
  TrayHarness h;
  h.shortcuts.unregister_failure = "the display went away";
  h.shell.choose_tray_item("pause");
  EXPECT_TRUE(h.shell.tray_checked("pause"));
  h.shortcuts.unregister_failure.reset();
  // The service works again and the command succeeds, yet nothing is registered, because the pause
  // chosen in the tray still stands even though its unregister had failed.
  EXPECT_EQ(without_id(h.invoke("pause_shortcut", {{"paused", false}})), resolved(nullptr));
  EXPECT_TRUE(h.shortcuts.registered.empty());
}

// An unknown id must leave no trace in the window log or at the service, even with the tick
// argument set.
TEST(TrayMenu, QuitEndsWithStatusZeroAndUnknownIdsDoNothing) {
  TrayHarness h;
  h.shell.tray.menu_chosen("nothing-like-this", true);
  EXPECT_TRUE(h.shell.log.empty());
  EXPECT_TRUE(h.shortcuts.calls.empty());
  h.shell.tray.menu_chosen("quit", false);
  EXPECT_EQ(h.shell.quit_status, 0);
}

}  // namespace
}  // namespace corvane::testing
