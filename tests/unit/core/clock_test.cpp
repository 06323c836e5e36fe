/*
 * Checks that system_clock hands out one shared Clock whose sleep_for does not return early, using
 * a real 15ms wait, and that both window labels map to exact lower-case names.
 */
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/window_label.hpp"

namespace corvane {
namespace {

TEST(SystemClock, SleepsAtLeastTheAskedDuration) {
  Clock& clock = system_clock();
  EXPECT_EQ(&clock, &system_clock());
  const auto start = clock.now();
  clock.sleep_for(std::chrono::milliseconds(15));
  EXPECT_GE(clock.now() - start, std::chrono::milliseconds(15));
}

TEST(WindowLabel, NamesAreThePagesOwn) {
  EXPECT_EQ(window_label_name(WindowLabel::Popup), "popup");
  EXPECT_EQ(window_label_name(WindowLabel::Settings), "settings");
}

}  // namespace
}  // namespace corvane
