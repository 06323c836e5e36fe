// The page bridge: one message string in, answers out through the page sender.
#pragma once

#include <string_view>

#include "app/command_table.hpp"
#include "app/page_sender.hpp"

namespace corvane {

class Bridge {
 public:
  Bridge(PageSender& pages, CommandContext& commands) : pages_(pages), commands_(commands) {}

  // UI thread. A malformed message is dropped; nothing runs and nothing is answered.
  void on_message(WindowLabel from, std::string_view message);

 private:
  PageSender& pages_;
  CommandContext& commands_;
};

std::string unknown_command_text(std::string_view name);

}  // namespace corvane
