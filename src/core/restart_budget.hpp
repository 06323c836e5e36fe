// How often the pages may be brought back in a minute (the Windows web views, the Linux page
// host). A crash now and then (an out-of-memory kill, a runtime update gone wrong) is recovered
// from; one that recurs at every start would only burn the machine, so after four recoveries in a
// minute the program gives up.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvane {

class RestartBudget {
 public:
  static constexpr int kPerMinute = 4;

  // True, and counted, when one more recovery fits into the last minute.
  bool take(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    std::erase_if(taken_, [now](auto at) { return now - at >= std::chrono::minutes(1); });
    if (static_cast<int>(taken_.size()) >= kPerMinute) return false;
    taken_.push_back(now);
    return true;
  }

 private:
  std::vector<std::chrono::steady_clock::time_point> taken_;
};

}  // namespace corvane
