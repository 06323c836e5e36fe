/*
 * Appends a one-line summary of each bridge message to a log file whose path comes from an
 * environment variable. Both direction methods reduce a message to its kind and a few identifying
 * fields, leaving the rest of its content out, and note() adds free text. All three end in
 * write_line(). Without a path that opens there is no trace object, so the holder must check for
 * null.
 */
#include "platform/linux/backend/bridge_trace.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace corvane::linux_backend {
namespace {

std::string string_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return "?";
  return found->get<std::string>();
}

// Only a JSON integer counts: 7 gives "7", while 7.0 or a quoted "7" gives "?".
std::string id_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return "?";
  return std::to_string(found->get<long long>());
}

}  // namespace

std::string summarise_bridge_message(std::string_view message) {
  // With exceptions off, broken JSON parses to a discarded value, which is no object, so it ends
  // as "malformed" just like a valid array or bare number.
  const auto parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return "malformed";
  const std::string kind = string_member(parsed, "kind");
  if (kind == "invoke")
    return "invoke " + string_member(parsed, "cmd") + " #" + id_member(parsed, "id");
  if (kind == "store") {
    return "store " + string_member(parsed, "op") + " " + string_member(parsed, "key") + " #" +
           id_member(parsed, "id");
  }
  if (kind == "resolve" || kind == "reject") return kind + " #" + id_member(parsed, "id");
  if (kind == "channel") return "channel " + id_member(parsed, "channel");
  if (kind == "event") {
    std::string line = "event " + string_member(parsed, "event");
    const auto payload = parsed.find("payload");
    // Checked first so that an event without a reason gets no "reason=?" tail.
    if (payload != parsed.end() && payload->is_object() && payload->contains("reason")) {
      line += " reason=" + string_member(*payload, "reason");
    }
    return line;
  }
  return "unknown";
}

std::unique_ptr<BridgeTrace> BridgeTrace::from_environment() {
  const char* path = std::getenv("CORVANE_BRIDGE_TRACE");
  if (path == nullptr || *path == '\0') return nullptr;
  // "a" keeps the lines of earlier runs; "e" closes the descriptor in programs this process
  // executes.
  std::FILE* file = std::fopen(path, "ae");
  if (file == nullptr) return nullptr;
  return std::make_unique<BridgeTrace>(file);
}

// Takes ownership of an open, non-null file, which the destructor closes.
BridgeTrace::BridgeTrace(std::FILE* file) : file_(file) {}

BridgeTrace::~BridgeTrace() { std::fclose(file_); }

void BridgeTrace::page_to_backend(WindowLabel from, std::string_view message) {
  write_line(std::string(window_label_name(from)) + " -> " + summarise_bridge_message(message));
}

void BridgeTrace::backend_to_page(WindowLabel to, std::string_view message) {
  write_line(std::string(window_label_name(to)) + " <- " + summarise_bridge_message(message));
}

void BridgeTrace::note(WindowLabel window, std::string_view what) {
  write_line(std::string(window_label_name(window)) + " " + std::string(what));
}

void BridgeTrace::write_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), file_);
  std::fflush(file_);  // a test reads the file while the program runs
}

}  // namespace corvane::linux_backend
