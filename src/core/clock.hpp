// Time. The grab and paste loops wait on this so tests can run them on a fake clock; the
// steady clock of the standard library is the one every system uses.
#pragma once

#include <chrono>

namespace corvane {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};
Clock& system_clock();

}  // namespace corvane
