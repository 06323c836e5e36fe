/*
 * Backs the Clock interface with the standard steady clock and a real thread sleep, through one
 * shared instance built on first use.
 */
#include "core/clock.hpp"

#include <thread>

namespace corvane {

namespace {

class SteadyClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

Clock& system_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace corvane
