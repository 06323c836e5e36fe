// An application context that cannot be built means a broken build (the page or the tray image
// missing from the executable): start-up ends with a line on standard error and status 101.
#pragma once

#include <cstdio>
#include <string>

namespace corvane::win {

inline constexpr int kContextBuildFailedStatus = 101;

inline int report_context_failure(const std::string& message) {
  std::fprintf(stderr, "corvane: application context: %s\n", message.c_str());
  std::fflush(stderr);
  return kContextBuildFailedStatus;
}

}  // namespace corvane::win
