/*
 * Prints one timestamped line per step, or returns before reading the clock when timing is off.
 */
#include "platform/linux/pages/show_timing.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <glib.h>

namespace corvane::linux_shell {

bool show_timing_wanted() {
  // Read once, at the first call; an empty value counts as unset.
  static const bool wanted = [] {
    const char* value = std::getenv("CORVANE_SHOW_TIMING");
    return value != nullptr && *value != '\0';
  }();
  return wanted;
}

void show_timing(std::string_view window, std::string_view step) {
  if (!show_timing_wanted()) return;
  // g_get_monotonic_time is CLOCK_MONOTONIC, the clock of Python's time.monotonic().
  const double ms = static_cast<double>(g_get_monotonic_time()) / 1000.0;
  // A string_view need not end in a null byte, so its length goes in as the precision.
  std::fprintf(stderr, "show-timing %.*s %.*s %.3f\n", static_cast<int>(window.size()),
               window.data(), static_cast<int>(step.size()), step.data(), ms);
}

}  // namespace corvane::linux_shell
