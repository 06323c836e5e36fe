#include "platform/linux/x11/clipboard_targets.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

namespace corvane::x11 {

namespace {

// The text names in the order a snapshot prefers them: exact UTF-8 first, then the older forms
// whose encoding is known, and text/plain, whose charset nobody names, last.
constexpr std::string_view kTextNames[] = {kTextTarget,    kTextMimeUtf8Target,
                                           kLatin1Target,  kCompoundTextTarget,
                                           kTextAnyTarget, kTextMimeTarget};

}  // namespace

bool is_protocol_target(std::string_view name) {
  static constexpr std::string_view kProtocol[] = {
      // Questions and side effects.
      "TARGETS", "MULTIPLE", "TIMESTAMP", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
      "SAVE_TARGETS", "INCR", "LENGTH", "LIST_LENGTH", "CHARACTER_POSITION", "LINE_NUMBER",
      "COLUMN_NUMBER", "SPAN",
      // About the owner, which will no longer be the owner.
      "CLIENT_WINDOW", "HOSTNAME", "HOST_NAME", "IP_ADDRESS", "DECNET_ADDRESS", "OWNER_OS",
      "PROCESS", "TASK", "USER", "NAME", "CLASS",
      // Server resources of the owner's, gone with it.
      "PIXMAP", "BITMAP", "DRAWABLE", "COLORMAP", "FOREGROUND", "BACKGROUND", "WINDOW"};
  return std::ranges::find(kProtocol, name) != std::end(kProtocol);
}

bool is_text_alias(std::string_view name) {
  return std::ranges::find(kTextNames, name) != std::end(kTextNames);
}

std::vector<std::size_t> snapshot_reading_order(const std::vector<std::string>& offered) {
  const std::size_t count = std::min(offered.size(), kMaxOfferedTargets);
  // The first offer of each name; repeats are left out. Sorted positions keep this
  // n log n for any list an owner sends.
  std::vector<std::size_t> by_name(count);
  for (std::size_t i = 0; i < count; ++i) by_name[i] = i;
  std::ranges::stable_sort(by_name,
                           [&](std::size_t a, std::size_t b) { return offered[a] < offered[b]; });
  std::vector<bool> first(count, false);
  for (std::size_t k = 0; k < count; ++k) {
    if (k == 0 || offered[by_name[k]] != offered[by_name[k - 1]]) first[by_name[k]] = true;
  }
  auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    auto it = std::ranges::lower_bound(by_name, name, {},
                                       [&](std::size_t i) { return std::string_view(offered[i]); });
    if (it == by_name.end() || offered[*it] != name) return std::nullopt;
    return *it;
  };

  std::vector<std::size_t> order;
  std::vector<bool> taken(count, false);
  auto take = [&](std::size_t i) {
    if (taken[i]) return;
    taken[i] = true;
    order.push_back(i);
  };
  for (std::string_view name : kTextNames) {
    if (auto i = find(name)) take(*i);
  }
  for (std::string_view name : {"text/html", "text/rtf"}) {
    if (auto i = find(name)) take(*i);
  }
  std::optional<std::size_t> image = find("image/png");
  for (std::size_t i = 0; i < count && !image; ++i) {
    if (offered[i].starts_with("image/")) image = i;
  }
  if (image) take(*image);
  for (std::string_view name : {kGnomeFilesTarget, kUriListTarget}) {
    if (auto i = find(name)) take(*i);
  }
  auto kept = [&](std::size_t i) {
    return first[i] && !taken[i] && !is_protocol_target(offered[i]) && !is_text_alias(offered[i]);
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (kept(i) && !offered[i].starts_with("image/")) take(i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (kept(i)) take(i);
  }
  return order;
}

std::vector<std::uint8_t> latin1_to_utf8(const std::vector<std::uint8_t>& latin1) {
  std::vector<std::uint8_t> utf8;
  utf8.reserve(latin1.size());
  for (std::uint8_t byte : latin1) {
    if (byte < 0x80) {
      utf8.push_back(byte);
    } else {
      // Latin-1 values equal their code points, and those from 0x80 up fit two bytes: 0xE9 becomes
      // 0xC3 0xA9.
      utf8.push_back(static_cast<std::uint8_t>(0xC0 | (byte >> 6)));
      utf8.push_back(static_cast<std::uint8_t>(0x80 | (byte & 0x3F)));
    }
  }
  return utf8;
}

std::vector<std::uint8_t> utf8_to_latin1(const std::vector<std::uint8_t>& utf8) {
  std::vector<std::uint8_t> latin1;
  latin1.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::uint8_t lead = utf8[i];
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    bool whole = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; whole && k < length; ++k) whole = (utf8[i + k] & 0xC0) == 0x80;
    if (!whole) {
      latin1.push_back('?');
      ++i;
      continue;
    }
    std::uint32_t scalar = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) scalar = (scalar << 6) | (utf8[i + k] & 0x3F);
    // An overlong form hides a character behind another's bytes; it is no character.
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    latin1.push_back(
        scalar <= 0xFF && scalar >= kShortest[length] ? static_cast<std::uint8_t>(scalar) : '?');
    i += length;
  }
  return latin1;
}

std::vector<std::uint8_t> uri_list_of_copied_files(const std::vector<std::uint8_t>& files) {
  std::vector<std::uint8_t> list;
  const std::string_view text(reinterpret_cast<const char*>(files.data()), files.size());
  bool first = true;  // the action, "copy" or "cut"
  std::size_t start = 0;
  // A last line without a newline still counts: end becomes size(), then start becomes size() + 1
  // and the loop stops. Empty input makes one pass and adds nothing.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!first && !line.empty()) {
      list.insert(list.end(), line.begin(), line.end());
      list.push_back('\r');
      list.push_back('\n');
    }
    first = false;
    start = end + 1;
  }
  return list;
}

IncrAssembly::IncrAssembly(const std::vector<unsigned long>& announcement, std::size_t limit,
                           std::size_t reserve_cap)
    : limit_(limit) {
  if (!announcement.empty()) {
    bytes_.reserve(std::min({static_cast<std::size_t>(announcement.front()), limit, reserve_cap}));
  }
}

IncrAssembly::Step IncrAssembly::after_chunk(std::size_t size_before) const {
  // Growth is tested first, so an empty chunk means Done whatever the size. Exactly limit_ bytes
  // still gives More, and since the check follows the append, bytes() can overshoot by part of one
  // chunk.
  if (bytes_.size() == size_before) return Step::Done;
  return bytes_.size() > limit_ ? Step::TooLarge : Step::More;
}

}  // namespace corvane::x11
