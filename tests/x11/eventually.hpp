// Polls a condition that another X client or the window manager makes true in its own time.
// The bound only keeps a broken run from hanging; it is not a speed expectation.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::testing {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace corvane::testing
