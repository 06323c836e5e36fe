// A benchmark aid, off unless CORVANE_SHOW_TIMING is set: one line on standard error for each
// step of showing a window ("show-timing popup mapped 1234.567"), stamped in milliseconds of the
// monotonic clock, which the benchmark reads too. It names steps only, never what a page holds.
#pragma once

#include <string_view>

namespace corvane::linux_shell {

bool show_timing_wanted();
void show_timing(std::string_view window, std::string_view step);

}  // namespace corvane::linux_shell
