// The Clock seam in memory: time moves only when slept on or advanced, and actions set for an
// instant run when the clock reaches it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "platform/desktop.hpp"

namespace corvane::testing {

using namespace std::chrono_literals;

class FakeClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void sleep_for(std::chrono::milliseconds duration) override { advance(duration); }

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - origin_);
  }
  // Runs action once the clock reaches origin + at.
  void at(std::chrono::milliseconds at, std::function<void()> action) {
    timers_.emplace(at, std::move(action));
    run_due();
  }
  void advance(std::chrono::milliseconds duration) {
    now_ += duration;
    run_due();
  }

 private:
  void run_due() {
    while (!timers_.empty() && timers_.begin()->first <= elapsed()) {
      auto action = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      action();
    }
  }
  std::chrono::steady_clock::time_point origin_{std::chrono::hours(1000)};
  std::chrono::steady_clock::time_point now_ = origin_;
  std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;
};

}  // namespace corvane::testing
