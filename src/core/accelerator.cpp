/*
 * Converts between accelerator text and a Shortcut. Parsing splits the text at '+', trims the
 * tokens, tries each as a modifier and then as a key from the key-code table. Since the table's
 * own spelling is stored, parsing followed by formatting normalises the text: "K + Ctrl+shift"
 * becomes "shift+control+KeyK".
 */
#include "core/accelerator.hpp"

#include <cstddef>

#include "core/key_codes.hpp"
#include "core/text.hpp"

namespace corvane {
namespace {

// Folds ASCII capitals in the token alone, so lower_name has to be passed in lower case.
bool is_token(std::string_view token, std::string_view lower_name) {
  if (token.size() != lower_name.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_name[i]) return false;
  }
  return true;
}

// Applies a modifier token; false when the token names no modifier.
bool apply_modifier(std::string_view token, Shortcut& shortcut) {
  if (is_token(token, "shift")) {
    shortcut.shift = true;
  } else if (is_token(token, "control") || is_token(token, "ctrl")) {
    shortcut.control = true;
  } else if (is_token(token, "alt") || is_token(token, "option")) {
    shortcut.alt = true;
  } else if (is_token(token, "super") || is_token(token, "cmd") || is_token(token, "command")) {
    shortcut.super = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::expected<Shortcut, std::string> parse_accelerator(std::string_view text) {
  Shortcut shortcut;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    const std::string_view token = trim_white_space(raw);
    // A trailing or doubled '+' ends up here: "ctrl+" leaves an empty token after the separator.
    // The plus character therefore can't name a key.
    if (token.empty()) return std::unexpected("empty token in accelerator");
    // Setting a flag twice changes nothing, so a repeated modifier is accepted, while a second key
    // is an error even when it equals the first.
    if (!apply_modifier(token, shortcut)) {
      if (have_key) return std::unexpected("more than one key in accelerator");
      const KeyCodeInfo* key = resolve_key_token(token);
      if (key == nullptr) return std::unexpected("unknown key in accelerator");
      shortcut.code = std::string(key->code);
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return std::unexpected("accelerator has no key");
  return shortcut;
}

// Writes an empty code as it is, giving text that parse_accelerator rejects.
std::string format_accelerator(const Shortcut& shortcut) {
  std::string text;
  text.reserve(32);
  if (shortcut.shift) text += "shift+";
  if (shortcut.control) text += "control+";
  if (shortcut.alt) text += "alt+";
  if (shortcut.super) text += "super+";
  text += shortcut.code;
  return text;
}

}  // namespace corvane
