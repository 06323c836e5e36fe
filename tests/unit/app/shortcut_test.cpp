// The shortcut commands and the registration at start, over a shortcut service that refuses the
// combinations another program holds.
#include <gtest/gtest.h>

#include <utility>

#include "app/shortcut_control.hpp"
#include "harness.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

// One row of the table below. The rows are filled by position, so a new field must go in the same
// place in each row. An empty stored_before leaves the key out of the settings, which is a
// different start from a key holding JSON null.
struct SetCase {
  std::string name;
  std::optional<json> stored_before;     // the `shortcut` value in settings.json at start
  std::set<std::string> held_elsewhere;  // combinations another program has grabbed
  std::string accelerator;
  json answer;          // the whole answer without its id
  Calls service_calls;  // after start-up's registration
  Calls registered_after;
  json stored_after;
};

// Carries no state of its own: the test body builds a new Harness per row, so a combination
// registered or stored by one row cannot reach the next.
class SetShortcut : public ::testing::TestWithParam<SetCase> {};

// Runs the setup hook first, as a real start would, then sends one set_shortcut and compares four
// things: the answer, the order of service calls, what is registered at the end, and what is
// stored. The order matters because a refused combination is found out only after the old one has
// been unregistered.
TEST_P(SetShortcut, FollowsParseRuleUnregisterRegisterStoreOrRollBack) {
  const SetCase& c = GetParam();
  json settings = json::object();
  if (c.stored_before) settings["shortcut"] = *c.stored_before;
  Harness h(settings);
  // Set before the setup hook so that start-up meets the same held combinations. In the last row
  // the default itself is held, so start-up registers nothing, the hook still succeeds, and the
  // registered list is empty both before and after the command.
  h.shortcuts.held_elsewhere = c.held_elsewhere;
  ASSERT_TRUE(h.app->setup_hook());
  // Start-up has just used the same service to register a shortcut; without this its calls would
  // stand in front of the command's in the comparison below.
  h.shortcuts.calls.clear();

  EXPECT_EQ(without_id(h.invoke("set_shortcut", {{"accelerator", c.accelerator}})), c.answer);
  EXPECT_EQ(h.shortcuts.calls, c.service_calls);
  EXPECT_EQ(h.shortcuts.registered, c.registered_after);
  EXPECT_EQ(h.stored("shortcut"), c.stored_after);
  // A stored change is on disk at once, not after the auto-save's quiet period.
  if (c.answer["kind"] == "resolve") {
    // Checked for resolved rows alone: a refusal stores nothing new, and kAbsent is what
    // h.stored() gives for a missing key, not a value to look for in the file.
    EXPECT_EQ(h.on_disk()["shortcut"], c.stored_after);
  }
}

// The marker h.stored() gives for a missing key. Rows that expect it together with a registered
// shift+control+Space show that the default can be in force without being written to the settings.
const json kAbsent = "<absent>";

// Input is brought to one form first: "ctrl+shift+k" becomes "shift+control+KeyK", with shift in
// front, and that form is registered, stored and answered. Text that does not parse, or has no
// modifier besides shift, is rejected before the service is touched, so the call list is empty and
// the current shortcut stays. A held combination costs three calls: unregister all, the failed
// register, then a register of the previous shortcut. If that last one fails too, nothing is left
// registered, but the answer is still the taken message.
INSTANTIATE_TEST_SUITE_P(
    Table, SetShortcut,
    ::testing::Values(
        SetCase{"canonical_succeeds",
                std::nullopt,
                {},
                "shift+control+KeyK",
                resolved("shift+control+KeyK"),
                {"unregister all", "register shift+control+KeyK"},
                {"shift+control+KeyK"},
                "shift+control+KeyK"},
        SetCase{"accepted_form_is_stored_canonically",
                std::nullopt,
                {},
                "ctrl+shift+k",
                resolved("shift+control+KeyK"),
                {"unregister all", "register shift+control+KeyK"},
                {"shift+control+KeyK"},
                "shift+control+KeyK"},
        SetCase{"shift_alone_needs_another_modifier",
                std::nullopt,
                {},
                "shift+KeyK",
                rejected(std::string(kShortcutNeedsModifierMessage)),
                {},
                {"shift+control+Space"},
                kAbsent},
        SetCase{"key_alone_needs_a_modifier",
                std::nullopt,
                {},
                "KeyK",
                rejected(std::string(kShortcutNeedsModifierMessage)),
                {},
                {"shift+control+Space"},
                kAbsent},
        SetCase{"empty_token",
                std::nullopt,
                {},
                "control+",
                rejected(std::string(kShortcutUnusableMessage)),
                {},
                {"shift+control+Space"},
                kAbsent},
        SetCase{"two_keys",
                std::nullopt,
                {},
                "control+KeyK+KeyJ",
                rejected(std::string(kShortcutUnusableMessage)),
                {},
                {"shift+control+Space"},
                kAbsent},
        SetCase{"unknown_key",
                std::nullopt,
                {},
                "control+Hyper",
                rejected(std::string(kShortcutUnusableMessage)),
                {},
                {"shift+control+Space"},
                kAbsent},
        SetCase{"refused_rolls_back_to_the_default",
                std::nullopt,
                {"alt+KeyR"},
                "alt+r",
                rejected(std::string(kShortcutTakenMessage)),
                {"unregister all", "register alt+KeyR", "register shift+control+Space"},
                {"shift+control+Space"},
                kAbsent},
        SetCase{"refused_rolls_back_to_the_stored_one",
                json("control+alt+KeyJ"),
                {"alt+KeyR"},
                "alt+KeyR",
                rejected(std::string(kShortcutTakenMessage)),
                {"unregister all", "register alt+KeyR", "register control+alt+KeyJ"},
                {"control+alt+KeyJ"},
                "control+alt+KeyJ"},
        SetCase{"refused_and_the_previous_one_held_too",
                std::nullopt,
                {"alt+KeyR", "shift+control+Space"},
                "alt+KeyR",
                rejected(std::string(kShortcutTakenMessage)),
                {"unregister all", "register alt+KeyR", "register shift+control+Space"},
                {},
                kAbsent}),
    [](const auto& info) { return info.param.name; });

// The setup hook is not run here, so the answer comes from the settings and not from what the
// service has registered. Parsing is the one condition: "shift+KeyK" is shown as stored although
// set_shortcut would reject it for lack of a modifier.
TEST(GetShortcut, IsTheStoredOneWhenItParsesElseTheDefault) {
  struct Case {
    std::optional<json> stored;
    std::string shown;
  };
  for (const Case& c :
       {Case{std::nullopt, "shift+control+Space"},
        Case{json("control+alt+KeyJ"), "control+alt+KeyJ"}, Case{json("shift+KeyK"), "shift+KeyK"},
        Case{json("ctrl+shift+k"), "shift+control+KeyK"}, Case{json(5), "shift+control+Space"},
        Case{json("control+NoSuchKey"), "shift+control+Space"},
        Case{json(nullptr), "shift+control+Space"}}) {
    json settings = json::object();
    // A missing key and a key holding JSON null are two different settings files. The first and
    // last cases cover them separately, and both must show the default.
    if (c.stored) settings["shortcut"] = *c.stored;
    Harness h(settings);
    EXPECT_EQ(without_id(h.invoke("get_shortcut")), resolved(c.shown))
        << (c.stored ? c.stored->dump() : "absent");
  }
}

// The modifier rule belongs to set_shortcut, not to start-up. A stored "shift+KeyK" parses, so it
// is registered as it stands; applying the rule here would silently swap a working shortcut for
// the default.
TEST(RegisterAtStart, RegistersTheStoredShortcutUnchangedEvenWithoutTheModifierRule) {
  Harness h(json{{"shortcut", "shift+KeyK"}, {"inviteCode", "c"}});
  ASSERT_TRUE(h.app->setup_hook());
  EXPECT_EQ(h.shortcuts.registered, Calls{"shift+KeyK"});
  EXPECT_TRUE(h.error_lines.empty());
}

// A value of the wrong JSON type is treated like one that does not parse: the default is
// registered and start-up succeeds.
TEST(RegisterAtStart, AStoredNumberFallsBackToTheDefault) {
  Harness h(json{{"shortcut", 17}, {"inviteCode", "c"}});
  ASSERT_TRUE(h.app->setup_hook());
  EXPECT_EQ(h.shortcuts.registered, Calls{"shift+control+Space"});
}

TEST(RegisterAtStart, ARefusalWritesOneLineAndStartUpGoesOn) {
  Harness h(json{{"inviteCode", "c"}});
  h.shortcuts.held_elsewhere = {"shift+control+Space"};
  EXPECT_TRUE(h.app->setup_hook());
  // The line is a fixed prefix, the service's own error text and a newline. The same text comes
  // back from pause_shortcut when it cannot register.
  EXPECT_EQ(h.error_lines,
            Calls{"failed to register global shortcut: combination is grabbed already\n"});
  EXPECT_TRUE(h.shortcuts.registered.empty());
}

// Without the setup hook nothing is registered beforehand, so the one registered combination comes
// from the reset itself. The key is written with the default's text, not removed, and reaches the
// disk without waiting for the auto-save.
TEST(ResetShortcut, StoresTheDefaultExplicitly) {
  Harness h(json{{"shortcut", "control+alt+KeyJ"}});
  EXPECT_EQ(without_id(h.invoke("reset_shortcut")), resolved("shift+control+Space"));
  EXPECT_EQ(h.shortcuts.registered, Calls{"shift+control+Space"});
  EXPECT_EQ(h.on_disk()["shortcut"], "shift+control+Space");
}

TEST(ResetShortcut, IsRefusedLikeSetWhenTheDefaultIsHeldElsewhere) {
  Harness h(json{{"shortcut", "control+alt+KeyJ"}});
  h.shortcuts.held_elsewhere = {"shift+control+Space"};
  EXPECT_EQ(without_id(h.invoke("reset_shortcut")), rejected(std::string(kShortcutTakenMessage)));
  // Nothing was registered before the command, as the setup hook did not run. The old shortcut
  // being registered now shows that the roll-back takes it from the settings, not from a list of
  // what was active earlier.
  EXPECT_EQ(h.shortcuts.registered, Calls{"control+alt+KeyJ"});
  EXPECT_EQ(h.stored("shortcut"), "control+alt+KeyJ");
}

// Resuming has no argument naming a shortcut, so it depends on the stored value being untouched by
// the pause. Both directions answer with null.
TEST(PauseShortcut, UnregistersThenRegistersTheSavedShortcutAgain) {
  Harness h(json{{"shortcut", "control+alt+KeyJ"}, {"inviteCode", "c"}});
  ASSERT_TRUE(h.app->setup_hook());
  EXPECT_EQ(without_id(h.invoke("pause_shortcut", {{"paused", true}})), resolved(nullptr));
  EXPECT_TRUE(h.shortcuts.registered.empty());
  EXPECT_EQ(without_id(h.invoke("pause_shortcut", {{"paused", false}})), resolved(nullptr));
  EXPECT_EQ(h.shortcuts.registered, Calls{"control+alt+KeyJ"});
  // Pausing is never stored.
  EXPECT_EQ(h.stored("shortcut"), "control+alt+KeyJ");
}

// Unlike set_shortcut, which answers a held combination with kShortcutTakenMessage, this command
// passes the service's text on unchanged, whether unregistering or registering failed.
TEST(PauseShortcut, ServiceFailuresAreReturnedAsTheirText) {
  Harness h;
  h.shortcuts.unregister_failure = "the display went away";
  EXPECT_EQ(without_id(h.invoke("pause_shortcut", {{"paused", true}})),
            rejected("the display went away"));

  // A second harness keeps the unregister failure out of this half. It has no stored shortcut, so
  // resuming tries the default, which is held.
  Harness g;
  g.shortcuts.held_elsewhere = {"shift+control+Space"};
  EXPECT_EQ(without_id(g.invoke("pause_shortcut", {{"paused", false}})),
            rejected("combination is grabbed already"));
}

// The plain suite shares its name with the parameterised one without a clash, because googletest
// registers the latter under its prefix, as Table/SetShortcut.
TEST(SetShortcut, AnUnregisterFailureIsReturnedAndNothingIsStored) {
  Harness h;
  h.shortcuts.unregister_failure = "the display went away";
  EXPECT_EQ(without_id(h.invoke("set_shortcut", {{"accelerator", "control+KeyK"}})),
            rejected("the display went away"));
  // A failed unregister ends the command at once: the new combination is not tried and there is no
  // roll-back. This differs from a refused register, where the old shortcut is already gone and
  // has to be put back.
  EXPECT_EQ(h.shortcuts.calls, Calls{"unregister all"});
  EXPECT_EQ(h.stored("shortcut"), "<absent>");
}

TEST(PressHandler, APressStartsOneGrabThreadAndAReleaseNothing) {
  Harness h;
  // The handler is in place as soon as the Harness exists, before any setup hook. The assertion
  // also guards the calls below, since calling an empty std::function throws.
  ASSERT_TRUE(h.shortcuts.handler);
  h.shortcuts.handler(ShortcutState::Released);
  EXPECT_TRUE(h.detached.empty());
  h.shortcuts.handler(ShortcutState::Pressed);
  // The press leaves a task in h.detached instead of starting a thread, so the test decides when
  // the grab runs.
  ASSERT_EQ(h.detached.size(), 1u);
  EXPECT_TRUE(h.capture.calls.empty()) << "the handler returns before the grab runs";

  h.capture.grab_text = "잡힌 글";
  h.capture.grab_finds_window = 99;
  h.shell.pointer = Point{100, 100};
  h.shell.monitor_at_pointer = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
  // Run on a real second thread because the program treats calls from there differently: window
  // work is queued for the UI thread instead of being done on the spot.
  std::thread grab_thread([&] { h.run_detached(); });
  grab_thread.join();
  EXPECT_EQ(h.capture.calls, Calls{"grab"});
  // The window found by the grab is remembered here; replace_selection later relies on this value
  // for its target, as the paste tests below set it by hand.
  EXPECT_EQ(h.app->last_foreground_window().load(), 99u);
  EXPECT_TRUE(h.shell.log.empty()) << "window work waits for the UI thread";

  // Stands in for the UI thread's loop and runs what the grab queued. The popup lands at 112,112,
  // which is the pointer at 100,100 plus 12 pixels each way at scale 1.0.
  h.shell.drain();
  const auto to_popup = h.shell.messages_to(WindowLabel::Popup);
  ASSERT_EQ(to_popup.size(), 1u);
  EXPECT_EQ(to_popup[0]["payload"],
            (json{{"text", "잡힌 글"}, {"reason", "grabbed"}, {"terminal", false}}));
  EXPECT_EQ(h.shell.window_log(), (Calls{"hide settings", "move popup 112,112",
                                         "resize popup 460x300", "show popup", "focus popup"}));
}

// A quitting program waits for the grabs and pastes still running before it tears down what
// they use; the count follows every thread, whichever command started it.
TEST(DetachedWork, IsWaitedForUntilEveryGrabAndPasteHasEnded) {
  Harness h;
  // A bound of zero turns the wait into a plain question: true means nothing is counted at this
  // moment.
  EXPECT_TRUE(h.app->wait_for_detached_work(std::chrono::milliseconds(0)));
  // A task that never runs (its thread could not start) does not keep the program waiting.
  h.shortcuts.handler(ShortcutState::Pressed);
  // Destroying the task without running it must lower the count again. A count lowered only at the
  // end of the task's body would stay at one here.
  h.detached.clear();
  EXPECT_TRUE(h.app->wait_for_detached_work(std::chrono::milliseconds(0)));

  h.shortcuts.handler(ShortcutState::Pressed);
  // Window 42 is both the remembered one and an existing one, so that replace_selection queues a
  // paste to it.
  h.foreground.existing = {42};
  h.app->last_foreground_window().store(42);
  (void)h.invoke("replace_selection", {{"text", "붙일 글"}}, WindowLabel::Popup);
  ASSERT_EQ(h.detached.size(), 2u);
  EXPECT_FALSE(h.app->wait_for_detached_work(std::chrono::milliseconds(0)));

  // Moving the tasks out lets each be run and destroyed alone. A moved-from vector has no
  // specified content, hence the clear after it.
  auto tasks = std::move(h.detached);
  h.detached.clear();
  // A task counts until it is gone, as a thread's is once it has run.
  std::thread grab([&] { std::exchange(tasks[0], {})(); });
  // Joined before the question below, so the grab's task is certainly gone and the false answer
  // can only come from the paste.
  grab.join();
  EXPECT_FALSE(h.app->wait_for_detached_work(std::chrono::milliseconds(0)))
      << "the paste is still running";
  // Ending while the program waits wakes it.
  std::thread paste([&] { std::exchange(tasks[1], {})(); });
  // Thirty seconds is an upper limit, not a delay: the wait returns true as soon as the paste's
  // task is destroyed, whether that happens before or during the wait.
  EXPECT_TRUE(h.app->wait_for_detached_work(std::chrono::seconds(30)));
  paste.join();
  EXPECT_EQ(h.capture.calls, (Calls{"grab", "paste 붙일 글"}));
}

// A pending paste (its task queued, not run) for the quitting program to wait for.
void start_paste(Harness& h) {
  // Leaves exactly one task in h.detached. The paste itself runs when the caller calls
  // run_detached.
  h.foreground.existing = {42};
  h.app->last_foreground_window().store(42);
  (void)h.invoke("replace_selection", {{"text", "붙일 글"}}, WindowLabel::Popup);
  // ASSERT_EQ leaves this helper only, not the test that called it, so a caller goes on even when
  // no paste was queued.
  ASSERT_EQ(h.detached.size(), 1u);
}

// The platform's wait is the only one: on Windows it is what answers the clipboard's requests to
// the program's window, so a second wait of finish's own would leave them unanswered as long
// again. Once it gives up, the program ends at once, even if the paste ends just then.
TEST(DetachedWork, QuittingWaitsOnceThroughThePlatformsWaitForTheWholeBound) {
  Harness h;
  start_paste(h);
  std::vector<std::chrono::milliseconds> waits;
  // The lambda plays the platform's wait. It gets a question to ask, idle, and a time bound, and
  // its result tells finish whether the work ended. When it returns true, finish hands back the
  // status it was given, 7.
  const int status =
      h.app->finish(7, [&](const std::function<bool()>& idle, std::chrono::milliseconds bound) {
        waits.push_back(bound);
        EXPECT_FALSE(idle());
        h.run_detached();  // what the paste waited for is answered while the platform waits
        return idle();
      });
  EXPECT_EQ(status, 7);
  // Comparing the whole vector checks two things at once: the wait was called a single time, and
  // it was given the full five seconds.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)});
  EXPECT_EQ(h.capture.calls, Calls{"paste 붙일 글"});
}

TEST(DetachedWorkDeathTest, APasteStillRunningWhenThePlatformsWaitGivesUpEndsTheProgram) {
  // The body starts a thread, and forking a process with threads is unreliable. In this style the
  // child process runs the test binary anew up to the death test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Status 7 can only come from finish ending the process itself. Had it returned, the body would
  // join the thread and exit with 0, and the expectation would fail.
  EXPECT_EXIT(
      {
        Harness h;
        start_paste(h);
        std::thread late;
        (void)h.app->finish(7, [&](const std::function<bool()>&, std::chrono::milliseconds) {
          // The paste ends right after the wait gave up: a second wait would see it end and
          // go on as if nothing had been cut short.
          late = std::thread([&h] { h.run_detached(); });
          // False says the bound ran out with work left, which is the case where finish must not
          // return.
          return false;
        });
        late.join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace corvane::testing
