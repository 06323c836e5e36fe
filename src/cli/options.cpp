/*
 * Turns the argument strings into an Options value in one left-to-right pass that stops at the
 * first error. A repeated option overwrites the earlier value.
 */
#include "cli/options.hpp"

namespace corvane::cli {

std::expected<Options, std::string> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  bool have_preset = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Advances i so the loop skips the value. Whatever comes next is taken, even if it looks like
    // an option: "--note --regenerate" sets the note to "--regenerate".
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (argument == "--preset") {
      auto preset = value();
      if (!preset) return std::unexpected("--preset needs a value");
      options.preset = *preset;
      have_preset = true;
    } else if (argument == "--note") {
      auto note = value();
      if (!note) return std::unexpected("--note needs a value");
      options.note = *note;
    } else if (argument == "--regenerate") {
      options.regenerate = true;
    } else if (argument == "--json-lines") {
      options.json_lines = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else {
      return std::unexpected("unknown argument: " + argument);
    }
  }
  // Help works without a preset, but an unknown argument beside it has already failed in the loop.
  if (!have_preset && !options.help) return std::unexpected("--preset is required");
  return options;
}

}  // namespace corvane::cli
