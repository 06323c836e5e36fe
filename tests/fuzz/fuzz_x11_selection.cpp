// What the grab reads from another application's selection: the TARGETS list (format-32 atom
// items, any length, any format), the choice of what to save (and in which order), the text
// as Latin-1 for older programs, the file managers' list that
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
  const auto order = snapshot_reading_order(offered);
  const std::size_t looked_at = std::min(offered.size(), kMaxOfferedTargets);
  std::vector<bool> chosen(looked_at, false);
  int texts = 0, images = 0;
  for (const std::size_t& i : order) {
    if (i >= looked_at || chosen[i]) __builtin_trap();  // within the bound, each once
    chosen[i] = true;
    const std::string& name = offered[i];
    if (is_protocol_target(name)) __builtin_trap();
    // The text's names come first, before anything else.
    if (is_text_alias(name)) {
      if (texts != static_cast<int>(&i - order.data())) __builtin_trap();
      ++texts;
    }
    const bool family = is_text_alias(name) || name == "text/html" || name == "text/rtf" ||
                        name == kUriListTarget || name == kGnomeFilesTarget;
    // One image among the families; the others only after every other target.
    if (name.starts_with("image/")) ++images;
    if (images > 1 && !family && !name.starts_with("image/")) __builtin_trap();
  }
  // Complete: every first offer of a name that is not the protocol's is read.
  bool offers_text = false;
  for (std::size_t i = 0; i < looked_at; ++i) {
    const std::string& name = offered[i];
    offers_text = offers_text || is_text_alias(name);
    const bool first = std::find(offered.begin(), offered.begin() + i, name) == offered.begin() + i;
    if (first && !is_protocol_target(name) && !chosen[i]) __builtin_trap();
    if (!first && chosen[i]) __builtin_trap();
  }
  if (offers_text != (texts > 0)) __builtin_trap();
  // UTF-8 text, when offered, is the first tried.
  const bool utf8 = std::find(offered.begin(), offered.begin() + looked_at, kTextTarget) !=
                    offered.begin() + looked_at;
  if (utf8 && offered[order.front()] != kTextTarget) __builtin_trap();
}

// Latin-1 through UTF-8 and back is the same bytes; any UTF-8 gives one byte a character at
// most, and ASCII passes unchanged.
void check_latin1(std::string_view bytes) {
  const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
  if (utf8_to_latin1(latin1_to_utf8(raw)) != raw) __builtin_trap();
  const auto latin1 = utf8_to_latin1(raw);
  if (latin1.size() > raw.size()) __builtin_trap();
  const bool ascii = std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b < 0x80; });
  if (ascii && latin1 != raw) __builtin_trap();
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
  check_latin1(rest);

  // The same bytes as a targets list, one name a line; known names are likelier by a table.
  static const char* const kNames[] = {"UTF8_STRING",
                                       "text/html",
                                       "text/rtf",
                                       "image/png",
                                       "image/bmp",
                                       "image/jpeg",
                                       "text/uri-list",
                                       "x-special/gnome-copied-files",
                                       "TARGETS",
                                       "image/",
                                       "STRING",
                                       "TEXT",
                                       "COMPOUND_TEXT",
                                       "text/plain",
                                       "text/plain;charset=utf-8",
                                       "DELETE",
                                       "MULTIPLE",
                                       "application/x-private"};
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
