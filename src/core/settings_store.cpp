#include "core/settings_store.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/json_nesting.hpp"

namespace corvane {

std::expected<std::unique_ptr<SettingsStore>, std::string> SettingsStore::create(
    std::filesystem::path file, std::chrono::milliseconds quiet_period, nlohmann::json object) {
  std::unique_ptr<SettingsStore> store(
      new SettingsStore(std::move(file), quiet_period, std::move(object)));
  try {
    store->timer_ = std::thread([raw = store.get()] { raw->run_timer(); });
  } catch (const std::system_error& error) {
    return std::unexpected("설정 저장 스레드를 시작할 수 없어요 (" + std::string(error.what()) +
                           ").");
  }
  return store;
}

SettingsStore::SettingsStore(std::filesystem::path file, std::chrono::milliseconds quiet_period,
                             nlohmann::json object)
    : file_(std::move(file)),
      quiet_period_(std::max(quiet_period, std::chrono::milliseconds(0))),
      object_(std::move(object)) {}

SettingsStore::~SettingsStore() {
  {
    std::lock_guard lock(data_mutex_);
    stopping_ = true;
  }
  timer_wake_.notify_all();
  if (timer_.joinable()) timer_.join();
  (void)flush();  // nobody is left to tell; the file keeps the last good state on failure
}

SettingsStore::Value SettingsStore::get(std::string_view key) const {
  std::lock_guard lock(data_mutex_);
  const auto found = object_.find(key);
  if (found == object_.end()) return Value{};
  return Value{.exists = true, .value = *found};
}

std::expected<void, std::string> SettingsStore::set(std::string_view key, nlohmann::json value) {
  if (value.is_discarded()) return std::unexpected(std::string("설정 값이 올바르지 않아요."));
  // The value sits one level inside the stored object.
  if (!nesting_within(value, kMaxSettingsNesting - 1)) {
    return std::unexpected(std::string("설정 값이 너무 깊게 중첩되어 있어요."));
  }
  {
    std::lock_guard lock(data_mutex_);
    object_[std::string(key)] = std::move(value);
    ++version_;
    // Every change restarts the quiet period: a burst of edits becomes one write.
    autosave_at_ = std::chrono::steady_clock::now() + quiet_period_;
  }
  timer_wake_.notify_all();
  return {};
}

void SettingsStore::erase(std::string_view key) {
  {
    std::lock_guard lock(data_mutex_);
    const auto found = object_.find(key);
    if (found == object_.end()) return;
    object_.erase(found);
    ++version_;
    autosave_at_ = std::chrono::steady_clock::now() + quiet_period_;
  }
  timer_wake_.notify_all();
}

std::expected<void, std::string> SettingsStore::save() { return write(WriteWhen::Always); }

std::expected<void, std::string> SettingsStore::flush() { return write(WriteWhen::OnlyIfChanged); }

std::expected<void, std::string> SettingsStore::write(WriteWhen when) {
  std::lock_guard writing(write_mutex_);
  std::string bytes;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(data_mutex_);
    if (when == WriteWhen::OnlyIfChanged && version_ == saved_version_) return {};
    // Replacing invalid UTF-8 keeps the writer from failing on a string that slipped in
    // unchecked; the file stays valid JSON.
    bytes = object_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    version = version_;
  }
  bytes.push_back('\n');
  if (auto written = replace_file_atomically(file_, bytes); !written) {
    return std::unexpected("설정을 저장하지 못했어요 (" + written.error() + ").");
  }
  std::lock_guard lock(data_mutex_);
  saved_version_ = std::max(saved_version_, version);
  return {};
}

void SettingsStore::run_timer() {
  std::unique_lock lock(data_mutex_);
  while (!stopping_) {
    if (!autosave_at_) {
      timer_wake_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < *autosave_at_) {
      timer_wake_.wait_until(lock, *autosave_at_);
      continue;
    }
    autosave_at_.reset();
    lock.unlock();
    // A failed auto-save keeps the changes marked unsaved; the next change, save() or the
    // flush at exit tries again. Retrying on a timer would spin on a full or read-only disk.
    (void)flush();
    lock.lock();
  }
}

}  // namespace corvane
