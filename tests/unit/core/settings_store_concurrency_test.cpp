#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/settings_store.hpp"
#include "temp_folder.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::read_file;
using testing_support::TempFolder;

TEST(SettingsStoreConcurrency, SetsFromManyThreadsAllLand) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  constexpr int kThreads = 8;
  constexpr int kKeysPerThread = 200;
  {
    auto opened = SettingsStore::open(file, 1ms);  // auto-saves race the sets on purpose
    ASSERT_TRUE(opened);
    std::shared_ptr<SettingsStore> store = *opened;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([store, t] {
        for (int i = 0; i < kKeysPerThread; ++i) {
          const std::string key = std::to_string(t) + "-" + std::to_string(i);
          ASSERT_TRUE(store->set(key, i));
          ASSERT_EQ(store->get(key).value, i);
          if (i % 50 == 0) {
            ASSERT_TRUE(store->save());
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  const json written = json::parse(read_file(file));
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kThreads * kKeysPerThread));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kKeysPerThread; ++i) {
      EXPECT_EQ(written.at(std::to_string(t) + "-" + std::to_string(i)), i);
    }
  }
}

TEST(SettingsStoreConcurrency, OpenersRacingForOneFileGetOneStore) {
  // The race is lost only now and then (on Windows a path asked for while the first opener
  // moves the broken file aside once came back empty), so it is run many times.
  for (int round = 0; round < 100; ++round) {
    TempFolder folder;
    const auto file = folder / "settings.json";
    testing_support::write_file(file, "[not an object]");
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<SettingsStore>> stores(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&stores, &file, t] {
        auto opened = SettingsStore::open(file, 1h);
        if (opened) stores[t] = *opened;
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_NE(stores[0], nullptr) << "round " << round;
    for (const auto& store : stores) ASSERT_EQ(store, stores[0]) << "round " << round;
    // Only the first opener found the broken file; it was moved aside exactly once.
    EXPECT_TRUE(std::filesystem::exists(folder / "settings.json.corrupt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.json.corrupt.1"));
  }
}

TEST(SettingsStoreConcurrency, ReopeningWhileTheLastHolderLetsGoSeesItsChanges) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  // Each round releases a store with an unsaved change on one thread and opens the same file
  // on this one as soon as the release has begun, while that change is still being written.
  // The opener must wait for the write instead of reading the stale file.
  for (int round = 0; round < 20; ++round) {
    auto opened = SettingsStore::open(file, 1h);
    ASSERT_TRUE(opened);
    std::shared_ptr<SettingsStore> store = std::move(*opened);  // the only holder
    ASSERT_TRUE(store->set("round", round));
    const std::weak_ptr<SettingsStore> watch = store;
    std::thread releaser([&store] { store.reset(); });
    while (!watch.expired()) std::this_thread::yield();
    auto reopened = SettingsStore::open(file, 1h);
    releaser.join();
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->get("round").value, round);
  }
}

}  // namespace
}  // namespace corvane
