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
    nlohmann::json value;  // null when absent
  };
  Value get(std::string_view key) const;
  std::expected<void, std::string> set(std::string_view key, nlohmann::json value);
  std::expected<void, std::string> save();

  virtual ~SettingsStore() = default;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

 protected:
  SettingsStore() = default;

 private:
  // The public calls above forward here, so a test double can stand in for the file store.
  virtual Value get_value(std::string_view key) const = 0;
  virtual std::expected<void, std::string> set_value(std::string_view key,
                                                     nlohmann::json value) = 0;
  virtual std::expected<void, std::string> save_now() = 0;
};

// Writes every open store's unsaved changes at once; the shell calls it before the process
// exits so that a change made inside the last quiet period is not lost. Returns the first
// failure, after trying every store.
std::expected<void, std::string> flush_all_stores();

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::chrono::milliseconds kBackendAutosaveQuietPeriod{100};

}  // namespace corvane
