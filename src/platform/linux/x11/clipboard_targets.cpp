/*
 * Reduces offered target names to the ones worth fetching, rewrites fetched bytes, and judges a
 * chunked transfer as it grows. The functions share no state; only IncrAssembly carries some, and
 * its caller must append to bytes() before asking after_chunk whether to go on.
 */
#include "platform/linux/x11/clipboard_targets.hpp"

#include <algorithm>
#include <string_view>

namespace corvane::x11 {

std::vector<std::string> snapshot_targets(const std::vector<std::string>& offered) {
  auto offers = [&](const std::string& t) {
    return std::ranges::find(offered, t) != offered.end();
  };
  std::vector<std::string> order;
  // Stops at the first match, so an owner offering both UTF8_STRING and STRING yields only
  // UTF8_STRING.
  for (const char* t : {kTextTarget, kLatin1Target, kTextAnyTarget}) {
    if (offers(t)) {
      order.emplace_back(t);
      break;
    }
  }
  for (const char* t : {"text/html", "text/rtf"}) {
    if (offers(t)) order.emplace_back(t);
  }
  if (offers("image/png")) {
    order.emplace_back("image/png");
  } else if (auto it = std::ranges::find_if(
                 offered, [](const std::string& t) { return t.starts_with("image/"); });
             it != offered.end()) {
    order.push_back(*it);
  }
  if (offers(kGnomeFilesTarget)) {
    order.emplace_back(kGnomeFilesTarget);
  } else if (offers(kUriListTarget)) {
    order.emplace_back(kUriListTarget);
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
