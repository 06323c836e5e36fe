// The ShortcutService seam in memory.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/accelerator.hpp"
#include "platform/desktop.hpp"

namespace corvane::testing {

// Registers what it is given, refusing the combinations a test says another program holds.
class FakeShortcutService final : public ShortcutService {
 public:
  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override {
    const std::string text = format_accelerator(shortcut);
    // Logged before the check, so a refused attempt shows in calls but not in registered.
    calls.push_back("register " + text);
    if (held_elsewhere.contains(text)) return std::unexpected("combination is grabbed already");
    // Repeats are not refused: the same shortcut given twice is listed twice.
    registered.push_back(text);
    return {};
  }
  std::expected<void, std::string> unregister_all() override {
    calls.push_back("unregister all");
    if (unregister_failure) return std::unexpected(*unregister_failure);
    registered.clear();
    return {};
  }
  void set_handler(std::function<void(ShortcutState)> given) override {
    handler = std::move(given);
  }

  // Entries must be spelled exactly as format_accelerator writes them, since the lookup compares
  // text.
  std::set<std::string> held_elsewhere;
  // While set, each unregister_all fails with this text and leaves registered as it was, though
  // the attempt is still logged.
  std::optional<std::string> unregister_failure;
  std::vector<std::string> registered;
  std::vector<std::string> calls;
  // Empty until set_handler runs, and calling it before then throws std::bad_function_call. The
  // fake only stores it and never calls it itself.
  std::function<void(ShortcutState)> handler;
};

}  // namespace corvane::testing
