// Runs the test thread's messages until a condition holds or a bound passes.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::win::testing {

inline void pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = std::chrono::seconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  MSG message;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace corvane::win::testing
