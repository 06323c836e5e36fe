// corvane-rewrite: the rewrite command from a terminal. Same connection (the service with its
// invite code, or the user's own model server with CORVANE_API_KEY or the stored key), policy,
// secrets (the system's credential store, else settings.json) and transport as the desktop
// app; each piece is written out the moment it is decoded.
#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/options.hpp"
#include "core/clean_text.hpp"
#include "core/settings_store.hpp"
#include "platform/app_folders.hpp"
#include "platform/http_transport.hpp"
#include "platform/secrets.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane::cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// An unresolved data folder and a store that fails to open both come back as null, so a missing
// settings file location doesn't end the run here: run() hands the pointer on to the invite-code
// lookup.
std::shared_ptr<SettingsStore> open_settings() {
  auto folder = app_data_folder();
  if (!folder) return nullptr;
  auto store = SettingsStore::open(*folder / kSettingsFileName, kBackendAutosaveQuietPeriod);
  return store ? *store : nullptr;
}

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

// Flushes after every piece, because standard output is usually buffered when it goes to a pipe or
// file and the reader would otherwise see the text late.
std::expected<void, std::string> write_out(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    return std::unexpected("standard output could not be written");
  }
  return {};
}

int run(const Options& options) {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

  auto transport = create_http_transport();
  if (!transport) {
    std::fprintf(stderr, "internal: %s\n", transport.error().c_str());
    return kExitFailed;
  }
  RewriteState state;
  state.http_client = *transport;
  const std::shared_ptr<SettingsStore> settings = open_settings();
  // Read only: the program, which may be running, is the one that moves a code out of the
  // settings file.
  const std::unique_ptr<Secrets> secrets = Secrets::start(Secrets::Parts{
      .settings = settings,
      .open_store = open_system_credential_store,
      .post = {},
      .log = {},
      .move_from_settings = false,
  });
  secrets->wait_until_loaded();

  const bool json_lines = options.json_lines;
  // On a terminal the answer is shown, so it is cleaned as the popup cleans it: an escape
  // sequence in it would otherwise command the terminal (set its clipboard, retitle it, move
  // the cursor over what was written). Into a pipe or a file it goes as the service sent it.
  std::optional<TextCleaner> cleaner;
  if (!json_lines && is_terminal(stdout)) cleaner.emplace();
  ChunkSink on_chunk = [json_lines, cleaner, clean = std::string()](
                           std::string_view piece) mutable -> std::expected<void, std::string> {
    if (cleaner) {
      clean.clear();
      cleaner->feed(piece, clean);
      return clean.empty() ? std::expected<void, std::string>() : write_out(clean);
    }
    if (!json_lines) return write_out(piece);
    return write_out(nlohmann::json(std::string(piece)).dump() + "\n");
  };
  std::promise<std::expected<void, ServerError>> finished;
  auto outcome_ready = finished.get_future();
  start_rewrite_to(
      state,
      [&settings, &secrets] {
        return route_from_settings(settings.get(), secrets.get(), read_system_connection_policy());
      },
      RewriteArgs{std::move(text), options.preset, options.note, options.regenerate},
      std::move(on_chunk),
      [&finished](std::expected<void, ServerError> outcome) { finished.set_value(outcome); });
  const auto outcome = outcome_ready.get();

  if (json_lines) {
    nlohmann::ordered_json last;
    if (outcome) {
      last["ok"] = nullptr;
    } else {
      last["error"]["code"] = outcome.error().code;
      last["error"]["message"] = outcome.error().message;
    }
    (void)write_out(last.dump() + "\n");
  } else if (!outcome) {
    // The code and the message are the service's own words, shown like its answer.
    const ServerError& error = outcome.error();
    const bool shown = is_terminal(stderr);
    std::fprintf(stderr, "%s: %s\n", (shown ? clean_text(error.code) : error.code).c_str(),
                 (shown ? clean_text(error.message) : error.message).c_str());
  }
  return outcome ? kExitOk : kExitFailed;
}

}  // namespace
}  // namespace corvane::cli

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A closed pipe should end the call with an error, not kill the process mid-write.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto options = corvane::cli::parse_options(arguments);
  if (!options) {
    std::fprintf(stderr, "corvane-rewrite: %s\n%s", options.error().c_str(), corvane::cli::kUsage);
    return corvane::cli::kExitUsage;
  }
  if (options->help) {
    std::fputs(corvane::cli::kUsage, stdout);
    return corvane::cli::kExitOk;
  }
  return corvane::cli::run(*options);
}
