// One application wired to fakes and to a real settings store in a fresh folder, driven the way
// the pages drive it: JSON strings in, JSON strings out.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "core/settings_store.hpp"
#include "fakes.hpp"

namespace corvane::testing {

// A new folder per harness; create_directory fails on an existing name, so a clash just retries.
inline std::filesystem::path fresh_folder() {
  static std::atomic<unsigned> counter{0};
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("corvane-app-" + std::to_string(entropy()) + "-" +
                      std::to_string(counter.fetch_add(1)));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

struct Harness {
  // settings: the content of settings.json before start, or nothing for a first start.
  explicit Harness(std::optional<nlohmann::json> settings = std::nullopt)
      : folder(fresh_folder()), http(std::make_shared<FakeHttpTransport>()) {
    if (settings) std::ofstream(folder / "settings.json") << settings->dump();
    app = Application::create(ApplicationServices{
        .shell = shell,
        .shortcuts = shortcuts,
        .foreground = foreground,
        .capture = capture,
        .http_client = http,
        .settings_file = folder / "settings.json",
        .start_detached =
            [this](std::function<void()> task) { detached.push_back(std::move(task)); },
        .write_error_line = [this](std::string_view line) { error_lines.emplace_back(line); },
    });
  }
  ~Harness() {
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Sends one message as the page would and returns everything that page received for it.
  void send(const std::string& message, WindowLabel from = WindowLabel::Settings) {
    shell.handlers.page_message(from, message);
    shell.drain();
  }

  // Invokes a command and returns the answer message ({"kind":"resolve"|"reject",…}).
  nlohmann::json invoke(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                        WindowLabel from = WindowLabel::Settings) {
    const std::uint64_t id = next_id++;
    send(nlohmann::json{{"kind", "invoke"}, {"id", id}, {"cmd", command}, {"args", args}}.dump(),
         from);
    return answer_to(id, from);
  }

  nlohmann::json store(nlohmann::json request, WindowLabel from = WindowLabel::Settings) {
    const std::uint64_t id = next_id++;
    request["kind"] = "store";
    request["id"] = id;
    send(request.dump(), from);
    return answer_to(id, from);
  }

  nlohmann::json answer_to(std::uint64_t id, WindowLabel page) const {
    nlohmann::json found;
    int answers = 0;
    for (const auto& message : shell.messages_to(page)) {
      if ((message["kind"] == "resolve" || message["kind"] == "reject") && message["id"] == id) {
        found = message;
        ++answers;
      }
    }
    EXPECT_LE(answers, 1) << "a call was answered more than once";
    return found;
  }

  nlohmann::json stored(const std::string& key) const {
    auto store = app->settings_store();
    EXPECT_TRUE(store.has_value());
    const auto value = (*store)->get(key);
    return value.exists ? value.value : nlohmann::json("<absent>");
  }

  // What settings.json holds on disk right now.
  nlohmann::json on_disk() const {
    std::ifstream in(folder / "settings.json");
    if (!in) return nlohmann::json("<no file>");
    return nlohmann::json::parse(in, nullptr, false);
  }

  void run_detached() {
    auto tasks = std::move(detached);
    detached.clear();
    for (auto& task : tasks) task();
  }

  std::filesystem::path folder;
  FakeShell shell;
  FakeShortcutService shortcuts;
  FakeForeground foreground;
  RecordingCapture capture;
  std::shared_ptr<FakeHttpTransport> http;
  std::vector<std::function<void()>> detached;
  std::vector<std::string> error_lines;
  std::unique_ptr<Application> app;
  std::uint64_t next_id = 1;
};

inline nlohmann::json resolved(nlohmann::json value) {
  return {{"kind", "resolve"}, {"value", std::move(value)}};
}

// The answer without its id, for comparing against resolved(…) / rejected(…).
inline nlohmann::json without_id(nlohmann::json answer) {
  if (answer.is_object()) answer.erase("id");
  return answer;
}

inline nlohmann::json rejected(nlohmann::json error) {
  return {{"kind", "reject"}, {"error", std::move(error)}};
}

}  // namespace corvane::testing
