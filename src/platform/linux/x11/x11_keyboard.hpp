// Key state straight from the X server and the synthetic chords through XTest.
#pragma once

#include <memory>
#include <mutex>

#include "platform/desktop.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace corvane::x11 {

class X11Keyboard final : public Keyboard {
 public:
  // Shares the connection with the foreground queries; mutex guards it.
  X11Keyboard(std::shared_ptr<XConnection> connection, std::shared_ptr<std::mutex> mutex);
  bool is_down(WatchedKey key) override;
  void send_chord(KeyChord chord) override;

 private:
  std::shared_ptr<XConnection> connection_;
  std::shared_ptr<std::mutex> mutex_;
};

}  // namespace corvane::x11
