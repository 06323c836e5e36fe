// Reading settings.json when a store opens. A file that is there but is not a JSON object is
// never overwritten: it is moved aside to "<name>.corrupt" (or ".corrupt.1", ".corrupt.2", …
// when that name is taken) and the store starts empty, so a hand edit gone wrong can be
// recovered. A file that cannot be read at all is an error, not an empty store.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

struct LoadedSettings {
  nlohmann::json object = nlohmann::json::object();
  std::filesystem::path moved_aside_to;  // empty unless a broken file was moved aside
};

std::expected<LoadedSettings, std::string> load_settings_file(const std::filesystem::path& file);

// The name a broken file is moved to: the first of <name>.corrupt, <name>.corrupt.1, … that
// is free at the moment of the move.
std::expected<std::filesystem::path, std::string> move_aside_corrupt_file(
    const std::filesystem::path& file);

}  // namespace corvane
