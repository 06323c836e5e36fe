// A settings store holding the given content, in a temporary folder of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings_store.hpp"
#include "platform/secrets.hpp"

namespace corvane::testing {

class StoredSettings {
 public:
  explicit StoredSettings(const nlohmann::json& content) {
    static int counter = 0;
    folder_ =
        std::filesystem::temp_directory_path() /
        ("corvane-connection-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "settings.json") << content.dump();
    auto opened = SettingsStore::open(folder_ / "settings.json", std::chrono::milliseconds(100));
    EXPECT_TRUE(opened) << opened.error();
    if (opened) store_ = *opened;
    // The secrets as the settings file keeps them where no system store does.
    secrets_ =
        Secrets::start(Secrets::Parts{.settings = store_, .open_store = {}, .post = {}, .log = {}});
  }
  ~StoredSettings() {
    secrets_.reset();
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const SettingsStore* get() const { return store_.get(); }
  const Secrets* secrets() const { return secrets_.get(); }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<SettingsStore> store_;
  std::unique_ptr<Secrets> secrets_;
};

}  // namespace corvane::testing
