/*
 * Supplies the process-wide clock, whose readings and sleeps don't follow changes to the
 * wall-clock time, and the text names of window labels.
 */
#include <thread>

#include "platform/desktop.hpp"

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

std::string_view window_label_name(WindowLabel label) {
  switch (label) {
    case WindowLabel::Popup: return "popup";
    case WindowLabel::Settings: return "settings";
  }
  // Reached for a value outside the listed enumerators.
  return "settings";
}

}  // namespace corvane
