// What the grab reads from another application's selection: the TARGETS list (format-32 atom
// items, any length, any format), the choice of what to save, the file managers' list that
// becomes text/uri-list, an INCR transfer's announced size and chunks, and the snapshot's size
// bound. Any bytes: no crash, and each answer
// holds to its rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "platform/linux/x11/clipboard_targets.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace {

using namespace corvane::x11;
using corvane::kSnapshotByteLimit;
using corvane::SnapshotBuilder;

void check_items(int format, std::string_view bytes) {
  PropertyValue value;
  value.format = format;
  value.bytes.assign(bytes.begin(), bytes.end());
  const auto items = property_items32(value);
  if (format != 32) {
    if (!items.empty()) __builtin_trap();
    return;
  }
  if (items.size() != bytes.size() / 4) __builtin_trap();
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + 4 * i, 4);
    if (items[i] != v) __builtin_trap();
  }
}

void check_choice(const std::vector<std::string>& offered) {
  const auto chosen = snapshot_targets(offered);
  if (chosen.size() > 5) __builtin_trap();
  int images = 0, files = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (std::find(offered.begin(), offered.end(), chosen[i]) == offered.end()) __builtin_trap();
    for (std::size_t j = 0; j < i; ++j)
      if (chosen[j] == chosen[i]) __builtin_trap();
    images += chosen[i].starts_with("image/");
    files += chosen[i] == kUriListTarget || chosen[i] == kGnomeFilesTarget;
  }
  if (images > 1 || files > 1) __builtin_trap();
  const bool offers_text = std::find(offered.begin(), offered.end(), kTextTarget) != offered.end();
  if (offers_text != (!chosen.empty() && chosen.front() == kTextTarget)) __builtin_trap();
}

void check_file_list(std::string_view files) {
  const std::vector<std::uint8_t> bytes(files.begin(), files.end());
  const auto list = uri_list_of_copied_files(bytes);
  // The reference: every line after the first (the action), without its CR, empty ones
  // dropped, each then ended by CR LF.
  std::string expected;
  std::size_t start = files.find('\n');
  while (start != std::string_view::npos) {
    const std::size_t from = start + 1;
    std::size_t end = files.find('\n', from);
    std::string_view line =
        files.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) (expected += line) += "\r\n";
    start = end;
  }
  if (std::string(list.begin(), list.end()) != expected) __builtin_trap();
}

// The same bytes as an INCR transfer: the first four the owner's announced size, each later
// byte one chunk's length, with a limit and a reserve cap small enough to run fast.
void check_incr(std::uint8_t scale, std::string_view bytes) {
  PropertyValue announcement;
  announcement.format = 32;
  const std::string_view size_item = bytes.substr(0, std::min<std::size_t>(4, bytes.size()));
  announcement.bytes.assign(size_item.begin(), size_item.end());
  const std::size_t limit = std::size_t{scale} * 64;
  constexpr std::size_t kReserveCap = 4096;
  IncrAssembly transfer(property_items32(announcement), limit, kReserveCap);
  // Whatever size the owner claims, no more than the cap or the limit is set aside.
  if (transfer.bytes().capacity() > std::min(limit, kReserveCap)) __builtin_trap();
  std::size_t total = 0;
  for (const char c : bytes.substr(size_item.size())) {
    const std::size_t length = static_cast<unsigned char>(c);
    const std::size_t before = transfer.bytes().size();
    transfer.bytes().insert(transfer.bytes().end(), length, 0xAB);
    total += length;
    switch (transfer.after_chunk(before)) {
      case IncrAssembly::Step::More:
        if (length == 0 || total > limit) __builtin_trap();
        break;
      case IncrAssembly::Step::Done:
        if (length != 0 || transfer.bytes().size() != total) __builtin_trap();
        return;
      case IncrAssembly::Step::TooLarge:
        if (length == 0 || total <= limit) __builtin_trap();
        return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::FuzzInput input(data, size);
  const int format = (input.byte() & 1) ? 32 : 8;
  const std::uint8_t builder_scale = input.byte();
  const std::string_view rest = input.rest();

  check_items(format, rest);
  check_file_list(rest);
  check_incr(builder_scale, rest);

  // The same bytes as a targets list, one name a line; known names are likelier by a table.
  static const char* const kNames[] = {
      "UTF8_STRING", "text/html",  "text/rtf",      "image/png",
      "image/bmp",   "image/jpeg", "text/uri-list", "x-special/gnome-copied-files",
      "TARGETS",     "image/"};
  std::vector<std::string> offered;
  std::size_t at = 0;
  while (at < rest.size()) {
    std::size_t end = rest.find('\n', at);
    if (end == std::string_view::npos) end = rest.size();
    std::string name(rest.substr(at, end - at));
    if (name.size() == 1) name = kNames[static_cast<unsigned char>(name[0]) % std::size(kNames)];
    offered.push_back(std::move(name));
    at = end + 1;
  }
  check_choice(offered);

  // Entries as the owner sizes them. Reaching the 30 MiB bound costs real allocations, so only
  // an input that asks for it (a top scale byte) goes that far.
  SnapshotBuilder builder;
  std::size_t total = 0;
  bool closed = false;
  const std::size_t cap = builder_scale >= 250 ? (8u << 20) : (64u << 10);
  for (std::size_t i = 0; i < offered.size() && i < 6; ++i) {
    const std::size_t bytes = std::min<std::size_t>(offered[i].size() << (builder_scale % 24), cap);
    const bool fits = !closed && bytes <= kSnapshotByteLimit - total;
    if (builder.add(offered[i], std::vector<std::uint8_t>(bytes)) != fits) __builtin_trap();
    if (fits)
      total += bytes;
    else
      closed = true;
    if (builder.remaining() != kSnapshotByteLimit - total) __builtin_trap();
  }
  if (builder.take().entries.size() > 6) __builtin_trap();
  return 0;
}
