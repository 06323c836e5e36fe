// Show popup, Hide popup, Show settings, the window-event rules and the popup's placement.
#include <gtest/gtest.h>

#include "app/popup_placement.hpp"
#include "app/window_routines.hpp"
#include "harness.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

// Expected positions are absolute screen coordinates, so they can be negative on a monitor left of
// the primary. Width and height are the sizes after scaling.
struct PlacementCase {
  std::string name;
  Point pointer;
  Monitor monitor;
  PopupPlacement expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// The function under test takes the pointer and monitor as plain values, so no Harness is needed.
// The four numbers are compared one by one so that a failure shows which of them is off.
TEST_P(Placement, KeepsThePopupNextToThePointerAndInsideTheWorkArea) {
  const PlacementCase& c = GetParam();
  const PopupPlacement got = place_popup(c.pointer, c.monitor);
  EXPECT_EQ(got.position.x, c.expected.position.x);
  EXPECT_EQ(got.position.y, c.expected.position.y);
  EXPECT_EQ(got.width, c.expected.width);
  EXPECT_EQ(got.height, c.expected.height);
}

// The popup is 460 × 300 and sits 12 pixels from the pointer, both times the scale: at 1.5 that is
// 690 × 450 and 18, so 100 becomes 118. In the corner case, 1919 + 12 + 460 passes 1920, so x is
// 1920 − 460 = 1460; 1039 + 12 + 300 passes 1040, so y is 1039 − 12 − 300 = 727. On the short
// screen 412 passes 350 and above would be −212, so y is 0. When the work area is smaller than the
// popup, the left and top edges win.
INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    ::testing::Values(
        // Bottom-right corner: above and to the left, right edge on the work area's, bottom
        // edge 12 pixels above the pointer.
        PlacementCase{"bottom_right_corner",
                      {1919, 1039},
                      {{0, 0, 1920, 1040}, 1.0},
                      {{1460, 727}, 460, 300}},
        PlacementCase{"below_and_right_when_it_fits",
                      {100, 100},
                      {{0, 0, 1920, 1040}, 1.0},
                      {{112, 112}, 460, 300}},
        // Fits neither below nor above: the top edge sits on the work area's top.
        PlacementCase{"short_screen", {500, 100}, {{0, 0, 1920, 350}, 1.0}, {{512, 0}, 460, 300}},
        PlacementCase{
            "scale_one_and_a_half", {100, 100}, {{0, 0, 3840, 2160}, 1.5}, {{118, 118}, 690, 450}},
        PlacementCase{"scale_one_and_a_quarter",
                      {100, 100},
                      {{0, 0, 2400, 1350}, 1.25},
                      {{115, 115}, 575, 375}},
        // 517.5 × 337.5 round away from zero; the offset 13.5 is truncated.
        PlacementCase{"halves_round_away_from_zero",
                      {0, 0},
                      {{0, 0, 3000, 2000}, 1.125},
                      {{13, 13}, 518, 338}},
        PlacementCase{"second_monitor_to_the_right",
                      {1930, 10},
                      {{1920, 0, 1920, 1080}, 1.0},
                      {{1942, 22}, 460, 300}},
        PlacementCase{"monitor_left_of_the_primary",
                      {-10, 500},
                      {{-1920, 0, 1920, 1080}, 1.0},
                      {{-460, 512}, 460, 300}},
        PlacementCase{"panel_on_top_shifts_the_work_area",
                      {100, 30},
                      {{0, 40, 1920, 1040}, 1.0},
                      {{112, 42}, 460, 300}},
        PlacementCase{"work_area_smaller_than_the_popup",
                      {10, 10},
                      {{0, 0, 300, 200}, 1.0},
                      {{0, 0}, 460, 300}}),
    [](const auto& info) { return info.param.name; });

// Gives the popup a known place, 112,112 at 460 × 300. Tests that skip this have no monitor, and
// then the popup is neither moved nor resized.
Harness& with_screen(Harness& h) {
  h.shell.pointer = Point{100, 100};
  h.shell.monitor_at_pointer = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
  return h;
}

TEST(ShowPopup, HidesSettingsSendsTheEventThenPlacesShowsAndFocusesInOneLaterTask) {
  Harness h;
  with_screen(h);
  ASSERT_TRUE(h.app->show_popup(PopupReason::Grabbed, "고칠 글"));
  // Before the UI task runs: settings hidden, the event out, the popup not yet touched.
  EXPECT_EQ(h.shell.window_log(), Calls{"hide settings"});
  const std::string event =
      R"({"kind":"event","event":"popup:open","payload":{"text":"고칠 글","reason":"grabbed","terminal":false}})";
  // The event goes to both pages, the popup's first. Tests that look at the first page message
  // rely on this order.
  EXPECT_EQ(h.shell.pages, (std::vector<std::pair<WindowLabel, std::string>>{
                               {WindowLabel::Popup, event}, {WindowLabel::Settings, event}}));
  // Move, resize, show and focus share a single queued task, so no other UI work can come between
  // them.
  EXPECT_EQ(h.shell.queued(), 1u);

  h.shell.drain();
  EXPECT_EQ(h.shell.window_log(), (Calls{"hide settings", "move popup 112,112",
                                         "resize popup 460x300", "show popup", "focus popup"}));
}

// The page asks before a paste of more than one line into a terminal, so it must know where
// the text came from: the window the grab remembered, at the moment it opens the popup.
TEST(ShowPopup, SaysWhetherTheGrabbedTextCameFromATerminal) {
  struct Case {
    std::string window_class;
    PopupReason reason;
    bool terminal;
  };
  // The flag needs both conditions: the remembered window's class is a known terminal and the text
  // was really grabbed from it. An empty class counts as no terminal.
  const Case cases[] = {
      {"XTerm", PopupReason::Grabbed, true},
      {"xfce4-terminal", PopupReason::Grabbed, true},
      {"ConsoleWindowClass", PopupReason::Grabbed, true},
      {"CASCADIA_HOSTING_WINDOW_CLASS", PopupReason::Grabbed, true},
      {"Gedit", PopupReason::Grabbed, false},
      {"", PopupReason::Grabbed, false},
      // The editor opens for typing; what is typed there is copied, never pasted.
      {"XTerm", PopupReason::NoSelection, false},
  };
  for (const Case& c : cases) {
    Harness h;
    with_screen(h);
    // The grab reports window 7, the program remembers it, and the class is then looked up under
    // that same number.
    h.capture.grab_finds_window = 7;
    h.capture.grab_reason = c.reason;
    h.capture.grab_text = c.reason == PopupReason::Grabbed ? "ls -l" : "";
    h.foreground.classes[7] = c.window_class;
    h.shortcuts.handler(ShortcutState::Pressed);
    // The grab runs on a second thread, as in the program, so the messages appear only after the
    // drain below.
    std::thread grab([&] { h.run_detached(); });
    grab.join();
    h.shell.drain();
    const auto to_popup = h.shell.messages_to(WindowLabel::Popup);
    ASSERT_EQ(to_popup.size(), 1u);
    EXPECT_EQ(to_popup[0]["payload"]["terminal"], c.terminal) << c.window_class;
  }
  // From the tray the popup is an editor too, whatever window was grabbed from last.
  Harness h;
  // Window 7 is a terminal and is still remembered from an earlier grab, but the reason is Manual,
  // so the flag must stay false.
  h.foreground.classes[7] = "XTerm";
  h.app->last_foreground_window().store(7);
  ASSERT_TRUE(h.app->show_popup(PopupReason::Manual, ""));
  h.shell.drain();
  EXPECT_EQ(h.shell.messages_to(WindowLabel::Popup).at(0)["payload"]["terminal"], false);
}

TEST(ShowPopup, UsesThePrimaryMonitorWhenNoneHoldsThePointer) {
  Harness h;
  h.shell.pointer = Point{5000, 5000};
  h.shell.primary = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
  ASSERT_TRUE(h.app->show_popup(PopupReason::Manual, ""));
  h.shell.drain();
  // The pointer at 5000,5000 lies outside this monitor. To the right there is no room, so x is
  // 1920 − 460 = 1460. Above the pointer would give 5000 − 12 − 300 = 4688, still below the work
  // area, so y is pulled up to 1040 − 300 = 740.
  EXPECT_EQ(h.shell.window_log(), (Calls{"hide settings", "move popup 1460,740",
                                         "resize popup 460x300", "show popup", "focus popup"}));
}

// A pointer alone is not enough: with no monitor there is neither a scale nor a work area to place
// the popup by. Showing and focusing still happen.
TEST(ShowPopup, WithoutPointerOrMonitorItShowsWhereItWas) {
  for (const bool has_pointer : {false, true}) {
    Harness h;
    if (has_pointer) h.shell.pointer = Point{1, 1};
    ASSERT_TRUE(h.app->show_popup(PopupReason::Manual, ""));
    h.shell.drain();
    EXPECT_EQ(h.shell.window_log(), (Calls{"hide settings", "show popup", "focus popup"}));
  }
}

// The result is success although two steps fail, because they run in the later task, after
// show_popup has returned. A failed move skips the resize and nothing else: show is still tried,
// and focus follows even when show failed.
TEST(ShowPopup, ResizesOnlyAfterASuccessfulMoveAndIgnoresLaterErrors) {
  Harness h;
  with_screen(h);
  h.shell.failures["move popup 112,112"] = "no";
  h.shell.failures["show popup"] = "no";
  EXPECT_TRUE(h.app->show_popup(PopupReason::Manual, ""));
  h.shell.drain();
  EXPECT_EQ(h.shell.window_log(), (Calls{"hide settings", "move popup 112,112 (failed)",
                                         "show popup (failed)", "focus popup"}));
}

// These two steps come before the task is queued, so their error text can be returned to the
// caller, and an empty queue means the popup is not shown later by a call that reported failure.
TEST(ShowPopup, StopsWithTheErrorWhenHidingSettingsOrSendingTheEventFails) {
  Harness h;
  h.shell.failures["hide settings"] = "settings stuck";
  const auto stuck = h.app->show_popup(PopupReason::Manual, "");
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(), "settings stuck");
  EXPECT_TRUE(h.shell.pages.empty());
  EXPECT_EQ(h.shell.queued(), 0u);

  Harness g;
  g.shell.failures["send popup"] = "page gone";
  const auto gone = g.app->show_popup(PopupReason::Manual, "");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "page gone");
  EXPECT_EQ(g.shell.queued(), 0u);
}

// The missing popup is noticed before anything else, so not even the settings window is hidden,
// and the call counts as a success.
TEST(ShowPopup, WithoutAPopupWindowNothingHappens) {
  Harness h;
  h.shell.popup_exists = false;
  EXPECT_TRUE(h.app->show_popup(PopupReason::Manual, ""));
  h.shell.drain();
  EXPECT_TRUE(h.shell.log.empty());
}

// From the UI thread the hiding and the event happen at once; from another thread they are queued
// too. The call therefore returns success before any step has run and cannot report their errors.
TEST(ShowPopup, FromAnotherThreadEverythingWaitsForTheUiThreadInOrder) {
  Harness h;
  with_screen(h);
  std::thread grab([&] { ASSERT_TRUE(h.app->show_popup(PopupReason::NoSelection, "")); });
  grab.join();
  EXPECT_TRUE(h.shell.log.empty());
  h.shell.drain();
  EXPECT_EQ(
      h.shell.log,
      (Calls{
          "hide settings",
          R"(send popup {"kind":"event","event":"popup:open","payload":{"text":"","reason":"noSelection","terminal":false}})",
          R"(send settings {"kind":"event","event":"popup:open","payload":{"text":"","reason":"noSelection","terminal":false}})",
          "move popup 112,112", "resize popup 460x300", "show popup", "focus popup"}));
}

// The generation moves from 0 to 1 in both runs. A hide that stopped early for want of a window
// would leave it at 0.
TEST(HidePopup, AdvancesTheGenerationEvenWithoutAPopupWindow) {
  for (const bool exists : {true, false}) {
    Harness h;
    h.shell.popup_exists = exists;
    EXPECT_TRUE(h.app->hide_popup());
    EXPECT_EQ(h.app->rewrite_state().generation.load(), 1u);
    EXPECT_EQ(h.shell.window_log(), exists ? Calls{"hide popup"} : Calls{});
  }
}

TEST(ShowSettings, ShowsThenFocusesAndStopsAtTheFirstError) {
  Harness h;
  EXPECT_TRUE(h.app->show_settings());
  EXPECT_EQ(h.shell.window_log(), (Calls{"show settings", "focus settings"}));

  Harness g;
  // The failed show ends the routine, so no focus appears in the log. This differs from the popup,
  // where focus is tried regardless.
  g.shell.failures["show settings"] = "nope";
  EXPECT_FALSE(g.app->show_settings());
  EXPECT_EQ(g.shell.window_log(), Calls{"show settings (failed)"});

  // With no settings window the call succeeds and does nothing, the same rule as for a missing
  // popup.
  Harness none;
  none.shell.settings_exists = false;
  EXPECT_TRUE(none.app->show_settings());
  EXPECT_TRUE(none.shell.log.empty());
}

// Losing focus has the same two effects as hide_popup: the window is hidden and the generation
// advances by one.
TEST(WindowRules, PopupFocusLossHidesItAndSilencesAStreamingAnswer) {
  Harness h;
  h.shell.handlers.focus_lost(WindowLabel::Popup);
  EXPECT_EQ(h.shell.window_log(), Calls{"hide popup"});
  EXPECT_EQ(h.app->rewrite_state().generation.load(), 1u);
}

TEST(WindowRules, SettingsFocusLossIsIgnored) {
  Harness h;
  h.shell.handlers.focus_lost(WindowLabel::Settings);
  EXPECT_TRUE(h.shell.log.empty());
}

// One harness is used for both windows, so the generations add up: closing the settings window
// leaves it at 0, and closing the popup then takes it to 1.
TEST(WindowRules, ACloseRequestHidesEitherWindowInsteadOfDestroyingIt) {
  Harness h;
  h.shell.handlers.close_requested(WindowLabel::Settings);
  EXPECT_EQ(h.shell.window_log(), Calls{"hide settings"});
  EXPECT_EQ(h.app->rewrite_state().generation.load(), 0u);
  h.shell.handlers.close_requested(WindowLabel::Popup);
  EXPECT_EQ(h.shell.window_log(), (Calls{"hide settings", "hide popup"}));
  EXPECT_EQ(h.app->rewrite_state().generation.load(), 1u);
}

// On top but inactive, the popup would take no key and never hear a focus loss; the settings
// window stays, since Windows flashes its taskbar button for the user.
TEST(WindowRules, APopupRefusedTheForegroundIsHiddenTheSettingsWindowStays) {
  struct Case {
    WindowLabel window;
    Calls log;
    std::uint64_t generation;
  };
  // The popup row matches what a focus loss does; the settings row expects an empty log and an
  // unchanged generation.
  for (const Case& c : {Case{WindowLabel::Popup, Calls{"hide popup"}, 1u},
                        Case{WindowLabel::Settings, Calls{}, 0u}}) {
    SCOPED_TRACE(window_label_name(c.window));
    Harness h;
    h.shell.handlers.foreground_refused(c.window);
    EXPECT_EQ(h.shell.window_log(), c.log);
    EXPECT_EQ(h.app->rewrite_state().generation.load(), c.generation);
  }
}

// Windows may end the process right after the session ends, without the program's own exit path.
TEST(WindowRules, TheSessionEndingWritesTheSettingsStillWaitingForTheirQuietPeriod) {
  Harness h;
  testing_support::TempFolder folder;
  const auto file = folder / "other-settings.json";
  // A quiet period of one hour keeps the auto-save from running during the test, so a file that
  // appears can only have been written by the session-ending handler.
  auto store = SettingsStore::open(file, std::chrono::hours(1));
  ASSERT_TRUE(store.has_value()) << store.error();
  ASSERT_TRUE((*store)->set("lastSlotId", "client").has_value());
  EXPECT_FALSE(std::filesystem::exists(file));

  // The app was never handed this store, yet the handler must write it: the flush reaches an open
  // store beyond the harness's own.
  h.shell.handlers.session_ending();
  std::ifstream in(file);
  // With exceptions off, a missing or broken file gives a discarded value. The comparison then
  // fails with a message instead of an exception ending the test.
  const auto written = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(written, (nlohmann::json{{"lastSlotId", "client"}})) << written.dump();
}

// A close request has no caller to take an error, so the failed hide shows up in the window log
// and nowhere else.
TEST(WindowRules, ACloseErrorIsDropped) {
  Harness h;
  h.shell.failures["hide settings"] = "x";
  h.shell.handlers.close_requested(WindowLabel::Settings);
  EXPECT_EQ(h.shell.window_log(), Calls{"hide settings (failed)"});
}

}  // namespace
}  // namespace corvane::testing
