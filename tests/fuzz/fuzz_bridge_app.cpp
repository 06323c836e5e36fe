// Any message from a page, through the whole application (command table, argument decoding,
// store operations, shortcut commands) wired to the test fakes: no crash, no sanitizer report,
// and at most one answer per message, which is JSON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "fake_capture_actions.hpp"
#include "fake_foreground.hpp"
#include "fake_http_transport.hpp"
#include "fake_shell.hpp"
#include "fake_shortcut_service.hpp"

namespace {

using namespace corvane;
using namespace corvane::testing;

struct World {
  World() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("corvane fuzz: cannot create a temporary folder");
      std::exit(1);
    }
    folder = pattern;
    http = std::make_shared<FakeHttpTransport>();
    app = Application::create(ApplicationServices{
        .shell = shell,
        .shortcuts = shortcuts,
        .foreground = foreground,
        .capture = capture,
        .http_client = http,
        .settings_file = folder / "settings.json",
        .start_detached = [](std::function<void()>) {},  // pastes are not the subject here
        .write_error_line = [](std::string_view) {},
        .connection_policy = {},
        .open_credential_store = {},
        .append_diagnostics = {},
    });
  }
  std::filesystem::path folder;
  FakeShell shell;
  FakeShortcutService shortcuts;
  FakeForeground foreground = FakeForeground::with_no_windows();
  RecordingCapture capture;
  std::shared_ptr<FakeHttpTransport> http;
  std::unique_ptr<Application> app;
};

World& world();

void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(world().folder, ignored);
}

World& world() {
  static World* instance = [] {
    auto* made = new World();  // lives for the whole run, like the real one
    // Registered once the world exists, so world() in the handler finds it.
    std::atexit(remove_folder);
    return made;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  w.shell.pages.clear();
  w.shell.log.clear();
  w.shortcuts.calls.clear();
  w.capture.calls.clear();
  {
    std::lock_guard lock(w.http->mutex);
    w.http->requests.clear();
    w.http->exchanges.clear();
  }
  const std::string message(reinterpret_cast<const char*>(data), size);
  w.shell.handlers.page_message(WindowLabel::Settings, message);
  w.shell.drain();
  int answers = 0;
  for (const auto& [page, text] : w.shell.pages) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) __builtin_trap();
    const auto kind = parsed.value("kind", std::string());
    if (kind == "resolve" || kind == "reject") ++answers;
  }
  if (answers > 1) __builtin_trap();
  return 0;
}
