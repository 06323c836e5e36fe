// The settings store: one in-memory JSON object per file per process, shared by every opener
// (the backend and both pages). Writes are debounced; save() writes at once. Thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

class SettingsStore {
 public:
  // Opens the store for file, or returns the one already open for it (whose quiet period,
  // from its first opener, stays in force).
  static std::expected<std::shared_ptr<SettingsStore>, std::string> open(
      const std::filesystem::path& file, std::chrono::milliseconds autosave_quiet_period);

  struct Value {
    bool exists = false;
    nlohmann::json value;   // null when absent
  };
  Value get(std::string_view key) const;
  std::expected<void, std::string> set(std::string_view key, nlohmann::json value);
  std::expected<void, std::string> save();

  virtual ~SettingsStore() = default;

 protected:
  SettingsStore() = default;
};

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::chrono::milliseconds kBackendAutosaveQuietPeriod{100};

}  // namespace corvane
