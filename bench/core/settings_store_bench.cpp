// How long callers wait on the settings store: set and get on a store the size of a real
// settings file, and a save (temporary file, flush to disk, rename).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/settings_store.hpp"

int main() {
  using Clock = std::chrono::steady_clock;
  const auto folder = std::filesystem::temp_directory_path() / "corvane-store-bench";
  std::filesystem::remove_all(folder);
  auto opened = corvane::SettingsStore::open(folder / "settings.json", std::chrono::hours(1));
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
    return 1;
  }
  auto store = *opened;
  nlohmann::json slots = nlohmann::json::array();
  for (const char* preset : {"report", "request", "notice", "peer", "client"}) {
    slots.push_back({{"id", preset},
                     {"label", "박 팀장님"},
                     {"base", preset},
                     {"note", std::string(300, 'n')}});
  }

  constexpr int kSets = 100000;  // enough to average out scheduling noise
  auto start = Clock::now();
  for (int i = 0; i < kSets; ++i) (void)store->set("slots", slots);
  const std::chrono::duration<double, std::micro> set_time = Clock::now() - start;

  start = Clock::now();
  std::size_t sink = 0;
  for (int i = 0; i < kSets; ++i) sink += store->get("slots").value.size();
  const std::chrono::duration<double, std::micro> get_time = Clock::now() - start;

  constexpr int kSaves = 50;  // each one waits for the disk
  start = Clock::now();
  for (int i = 0; i < kSaves; ++i) (void)store->save();
  const std::chrono::duration<double, std::milli> save_time = Clock::now() - start;

  std::printf("set  (5 slots)  %8.2f us per call\n", set_time.count() / kSets);
  std::printf("get  (5 slots)  %8.2f us per call  (checksum %zu)\n", get_time.count() / kSets,
              sink);
  std::printf("save (fsync)    %8.2f ms per call\n", save_time.count() / kSaves);
  store.reset();
  opened = {};
  std::filesystem::remove_all(folder);
  return 0;
}
