#include "core/page_scripts.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace corvane {

std::string page_label_script(std::string_view label_name) {
  return "window.__corvane = {label: \"" + std::string(label_name) + "\"};";
}

std::optional<std::string> page_receive_script(std::string_view message) {
  if (!nlohmann::json::accept(message)) return std::nullopt;
  return "window.__corvane.receive(" + std::string(message) + ");";
}

bool page_developer_tools_wanted() {
  const char* value = std::getenv("CORVANE_DEVTOOLS");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace corvane
