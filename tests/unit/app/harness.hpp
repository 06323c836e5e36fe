// One application wired to fakes and to a real settings store in a fresh folder, driven the way
// the pages drive it: JSON strings in, JSON strings out.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "core/settings_store.hpp"
#include "fake_capture_actions.hpp"
#include "fake_foreground.hpp"
#include "fake_http_transport.hpp"
#include "fake_shell.hpp"
#include "fake_shortcut_service.hpp"
#include "temp_folder.hpp"

namespace corvane::testing {

// The bytes of settings.json before start, exactly as given: a broken file, say.
struct SettingsFileBytes {
  std::string bytes;
};

// The popup's arguments of a rewrite, its pieces streamed to `channel`.
inline nlohmann::json rewrite_args(std::uint64_t channel, const std::string& text,
                                   const std::string& preset, nlohmann::json note = nullptr) {
  return {{"args", {{"text", text}, {"preset", preset}, {"note", note}, {"regenerate", false}}},
          {"onChunk", {{"channel", channel}}}};
}

struct Harness {
  // settings: the content of settings.json before start, or nothing for a first start.
  explicit Harness(std::optional<nlohmann::json> settings = std::nullopt) {
    if (settings) write_settings(settings->dump());
    create_application();
  }
  explicit Harness(const SettingsFileBytes& file) {
    write_settings(file.bytes);
    create_application();
  }
  // With a system credential store behind the secrets: their load then runs on the keeper's
  // worker and reaches the application through the shell's queue.
  Harness(std::optional<nlohmann::json> settings, CredentialStoreOpener open_store) {
    if (settings) write_settings(settings->dump());
    create_application(std::move(open_store));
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

  // Starts a rewrite from the popup and returns its call id; the answer comes later.
  std::uint64_t start_rewrite(const nlohmann::json& args) {
    const std::uint64_t id = next_id++;
    send(nlohmann::json{{"kind", "invoke"}, {"id", id}, {"cmd", "rewrite"}, {"args", args}}.dump(),
         WindowLabel::Popup);
    return id;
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

  // Declared first, so it is removed only after the application has let go of its files.
  testing_support::TempFolder folder;
  FakeShell shell;
  FakeShortcutService shortcuts;
  FakeForeground foreground = FakeForeground::with_no_windows();
  RecordingCapture capture;
  std::shared_ptr<FakeHttpTransport> http = std::make_shared<FakeHttpTransport>();
  std::vector<std::function<void()>> detached;
  std::vector<std::string> error_lines;
  ConnectionPolicy policy;  // the administrator's, as the application reads it
  std::vector<std::string> diagnostics;
  std::unique_ptr<Application> app;
  std::uint64_t next_id = 1;

 private:
  void write_settings(const std::string& bytes) const {
    std::ofstream(folder / "settings.json", std::ios::binary) << bytes;
  }

  void create_application(CredentialStoreOpener open_store = {}) {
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
        .connection_policy = [this] { return policy; },
        .open_credential_store = std::move(open_store),
        .append_diagnostics = [this](std::string_view line) { diagnostics.emplace_back(line); },
    });
  }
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
