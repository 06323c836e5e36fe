#include "core/page_scripts.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace corvane {

std::string page_label_script(std::string_view label_name) {
  return "window.__corvane = {label: \"" + std::string(label_name) + "\"};";
}

std::optional<std::string> page_receive_script(std::string_view message) {
  if (!nlohmann::json::accept(message)) return std::nullopt;
  // The engine may report the page loaded before the page's modules have run (WebKitGTK does
  // under load), and a message sent then would find no receiver and be lost: it waits in
  // `early`, in order, for the bridge to take when it starts.
  return "((m) => { const c = (window.__corvane ??= {}); if (typeof c.receive === 'function') "
         "c.receive(m); else (c.early ??= []).push(m); })(" +
         std::string(message) + ");";
}

bool page_developer_tools_wanted() {
  const char* value = std::getenv("CORVANE_DEVTOOLS");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace corvane
