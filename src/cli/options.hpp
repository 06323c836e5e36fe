// The command line of corvane-rewrite.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

struct Options {
  std::string preset;
  std::optional<std::string> note;
  bool regenerate = false;
  bool json_lines = false;
  bool help = false;
};

inline constexpr const char* kUsage =
    "usage: corvane-rewrite --preset P [--note N] [--regenerate] [--json-lines] < text\n"
    "  Rewrites standard input and writes the text as it arrives, through the connection the\n"
    "  settings file names: the service (its invite code; CORVANE_SERVER_URL overrides the\n"
    "  service) or your own OpenAI-compatible server (CORVANE_API_KEY overrides its key).\n"
    "  --json-lines  one JSON string per piece, then {\"ok\":null} or {\"error\":{...}}\n"
    "  exit status: 0 done, 1 the server or the connection failed, 2 usage error\n";

// The options, or a one-line description of what is wrong with the arguments.
std::expected<Options, std::string> parse_options(const std::vector<std::string>& arguments);

}  // namespace corvane::cli
