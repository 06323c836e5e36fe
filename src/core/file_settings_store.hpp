// The settings store behind SettingsStore::open: the JSON object in memory, a timer thread
// that writes it after the quiet period, and the atomic file write. Callers only ever wait
// for the in-memory object; the disk is touched by the timer thread or by save().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/settings_store.hpp"

namespace corvane {

class FileSettingsStore final : public SettingsStore {
 public:
  // Starts the timer thread; fails only when the system refuses a thread.
  static std::expected<std::unique_ptr<FileSettingsStore>, std::string> create(
      std::filesystem::path file, std::chrono::milliseconds quiet_period, nlohmann::json object);
  // Stops the timer and writes what is still unsaved.
  ~FileSettingsStore() override;

  const std::filesystem::path& file() const { return file_; }
  // Writes only when something changed since the last successful write.
  std::expected<void, std::string> flush();

 private:
  FileSettingsStore(std::filesystem::path file, std::chrono::milliseconds quiet_period,
                    nlohmann::json object);

  Value get_value(std::string_view key) const override;
  std::expected<void, std::string> set_value(std::string_view key, nlohmann::json value) override;
  std::expected<void, std::string> save_now() override;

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

}  // namespace corvane
