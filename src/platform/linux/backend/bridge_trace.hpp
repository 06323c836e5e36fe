// A debugging aid, off unless CORVANE_BRIDGE_TRACE names a file: one line per bridge message in
// either direction, with what identifies it (kind, command, store key, event name, popup reason)
// and never a value, so neither the invite code nor the user's text reaches the file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace corvane::linux_backend {

class BridgeTrace {
 public:
  // The trace the environment asks for, or nullptr.
  static std::unique_ptr<BridgeTrace> from_environment();
  explicit BridgeTrace(std::FILE* file);
  ~BridgeTrace();
  BridgeTrace(const BridgeTrace&) = delete;
  BridgeTrace& operator=(const BridgeTrace&) = delete;

  void page_to_backend(WindowLabel from, std::string_view message);
  void backend_to_page(WindowLabel to, std::string_view message);
  void note(WindowLabel window, std::string_view what);

 private:
  void write_line(const std::string& line);
  std::FILE* file_;
};

// The identifying summary of one bridge message, without any value ("invoke get_shortcut #3",
// "event popup:open reason=grabbed"). Exposed for its test.
std::string summarise_bridge_message(std::string_view message);

}  // namespace corvane::linux_backend
