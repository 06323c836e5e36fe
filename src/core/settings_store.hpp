// The settings store: one in-memory JSON object per file per process, shared by every opener
// (the backend and both pages). Writes are debounced: a timer thread writes the object after
// a quiet period, atomically; save() writes at once. Callers only ever wait for the in-memory
// object. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace corvane {

class SettingsStore final {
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
  // Takes the key out of the object (nothing when it is absent); reaches the file like a set.
  void erase(std::string_view key);
  std::expected<void, std::string> save();

  // Stops the timer and writes what is still unsaved.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

 private:
  friend std::expected<void, std::string> flush_all_stores();

  // Starts the timer thread; fails only when the system refuses a thread.
  static std::expected<std::unique_ptr<SettingsStore>, std::string> create(
      std::filesystem::path file, std::chrono::milliseconds quiet_period, nlohmann::json object);
  SettingsStore(std::filesystem::path file, std::chrono::milliseconds quiet_period,
                nlohmann::json object);

  // Writes only when something changed since the last successful write.
  std::expected<void, std::string> flush();
  enum class WriteWhen { Always, OnlyIfChanged };
  std::expected<void, std::string> write(WriteWhen when);
  void run_timer();

  const std::filesystem::path file_;
  const std::chrono::milliseconds quiet_period_;

  mutable std::mutex data_mutex_;  // guards everything below up to the thread
  nlohmann::json object_;
  std::uint64_t version_ = 0;        // bumped by every set
  std::uint64_t saved_version_ = 0;  // the version the file holds
  std::optional<std::chrono::steady_clock::time_point> autosave_at_;
  bool stopping_ = false;
  std::condition_variable timer_wake_;

  // Serialises file writes, so a later write always carries a later snapshot.
  std::mutex write_mutex_;
  std::thread timer_;
};

// Writes every open store's unsaved changes at once; the shell calls it before the process
// exits so that a change made inside the last quiet period is not lost. Returns the first
// failure, after trying every store.
std::expected<void, std::string> flush_all_stores();

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::chrono::milliseconds kBackendAutosaveQuietPeriod{100};

}  // namespace corvane
