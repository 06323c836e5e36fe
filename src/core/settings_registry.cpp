#include "core/settings_store.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/settings_file_reader.hpp"

namespace corvane {

namespace {

// A write takes milliseconds; a temporary file untouched this long belongs to no live writer.
constexpr std::chrono::seconds kAbandonedTemporaryAge{10};

// Every open store by canonical file path. Entries are weak: a store lives while someone
// holds it. An expired entry means its last holder is still writing it out; an opener
// waits for that (closed) so it never reads the file before those changes reach it.
struct StoreRegistry {
  std::mutex mutex;
  std::condition_variable closed;
  std::map<std::filesystem::path, std::weak_ptr<SettingsStore>> stores;
};

StoreRegistry& registry() {
  // Never destroyed: a store held in a static may be released after this would be.
  static auto* instance = new StoreRegistry;
  return *instance;
}

std::filesystem::path canonical_key(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) absolute = file;
  // Resolves links and "..", so two spellings of one file share one store and a linked
  // settings file is written where it really lives.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  // MinGW's libstdc++ answers an empty path without an error when the file changes under the
  // call (it is being moved aside or replaced); an empty key would give that opener a store
  // of its own, writing nowhere.
  if (error || canonical.empty()) return absolute.lexically_normal();
  return canonical;
}

void release_store(SettingsStore* store, const std::filesystem::path& key) {
  delete store;  // writes unsaved changes
  StoreRegistry& stores = registry();
  {
    std::lock_guard lock(stores.mutex);
    const auto found = stores.stores.find(key);
    if (found != stores.stores.end() && found->second.expired()) stores.stores.erase(found);
  }
  stores.closed.notify_all();
}

}  // namespace

std::expected<std::shared_ptr<SettingsStore>, std::string> SettingsStore::open(
    const std::filesystem::path& file, std::chrono::milliseconds autosave_quiet_period) {
  if (file.empty()) return std::unexpected(std::string("설정 파일 경로가 비어 있어요."));
  const std::filesystem::path key = canonical_key(file);

  StoreRegistry& stores = registry();
  std::unique_lock lock(stores.mutex);
  for (;;) {
    const auto found = stores.stores.find(key);
    if (found == stores.stores.end()) break;
    if (auto open_store = found->second.lock()) return open_store;
    stores.closed.wait(lock);
  }

  // Read under the registry lock, so two first openers never both load (and never both move
  // a broken file aside).
  auto loaded = load_settings_file(key);
  if (!loaded) return std::unexpected(loaded.error());
  // A process killed while writing leaves its temporary file; without this they pile up.
  remove_abandoned_temporaries(key, kAbandonedTemporaryAge);
  auto created = SettingsStore::create(key, autosave_quiet_period, std::move(loaded->object));
  if (!created) return std::unexpected(created.error());

  std::shared_ptr<SettingsStore> store(created->release(),
                                       [key](SettingsStore* raw) { release_store(raw, key); });
  stores.stores[key] = store;
  return store;
}

std::expected<void, std::string> flush_all_stores() {
  std::vector<std::shared_ptr<SettingsStore>> open_stores;  // released after the lock
  {
    StoreRegistry& stores = registry();
    std::lock_guard lock(stores.mutex);
    for (const auto& [path, weak] : stores.stores) {
      if (auto store = weak.lock()) open_stores.push_back(std::move(store));
    }
  }
  std::expected<void, std::string> first_failure;
  for (const auto& store : open_stores) {
    auto flushed = store->flush();
    if (!flushed && first_failure) first_failure = std::unexpected(flushed.error());
  }
  return first_failure;
}

}  // namespace corvane
