/*
 * Weighs clipboard data to tell a copy of a real selection from an editor's copy of the current
 * line. The editor's JSON is tested directly, or first dug out of Chromium's pickle by walking its
 * name and value pairs; the other route compares the copy with PRIMARY after evening out line
 * ends. Malformed JSON or a truncated pickle counts as no evidence rather than an error.
 */
#include "capture/copy_evidence.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace corvane::capture_detail {

bool editor_data_says_empty_selection(std::string_view data) {
  // With exceptions turned off, bad JSON parses to a discarded value, which is not an object and
  // so answers false.
  const auto json = nlohmann::json::parse(data, nullptr, false);
  if (!json.is_object()) return false;
  const auto it = json.find("isFromEmptySelection");
  return it != json.end() && it->is_boolean() && it->get<bool>();
}

namespace {

// base::Pickle's layout: a 32-bit payload size, then 32-bit aligned fields.
class PickleReader {
 public:
  explicit PickleReader(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> u32() {
    if (offset_ > bytes_.size() || bytes_.size() - offset_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, bytes_.data() + offset_, 4);
    offset_ += 4;
    return value;
  }
  std::optional<std::u16string> string16() {
    const auto length = u32();
    if (!length) return std::nullopt;
    const std::size_t size = std::size_t{*length} * 2;
    // Checked before the string is allocated, so a length larger than the remaining data cannot
    // cause a huge allocation or a read past the end.
    if (size > bytes_.size() - offset_) return std::nullopt;
    std::u16string text(*length, u'\0');
    std::memcpy(text.data(), bytes_.data() + offset_, size);
    // Fields are padded to four bytes: 5 characters take 10 bytes and advance the offset by 12. If
    // the last field lacks its padding, the clamp below keeps the offset within the data.
    offset_ += (size + 3) & ~std::size_t{3};
    if (offset_ > bytes_.size()) offset_ = bytes_.size();
    return text;
  }

 private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};

// Line ends as LF. White space is kept: an editor's copy of the current line ends with the
// line break its selection of the same words lacks.
std::string normalized(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> web_custom_data_value(std::string_view pickle,
                                                 std::u16string_view type) {
  PickleReader reader(pickle);
  const auto payload = reader.u32();
  if (!payload || *payload > pickle.size() - 4) return std::nullopt;
  const auto count = reader.u32();
  if (!count) return std::nullopt;
  // The count comes from the data, but a wrong one does no harm: the first read that fails ends
  // the loop.
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto name = reader.string16();
    auto value = reader.string16();
    if (!name || !value) return std::nullopt;
    if (*name == type) return utf16_to_utf8(*value);
  }
  return std::nullopt;
}

bool keeps_primary_selection(std::string_view window_class) {
  constexpr std::string_view kExe = ".exe";
  // Keeps the subtraction below from wrapping; an empty class therefore answers true.
  if (window_class.size() < kExe.size()) return true;
  const std::string_view tail = window_class.substr(window_class.size() - kExe.size());
  return !std::ranges::equal(tail, kExe, [](char c, char lower) {
    return std::tolower(static_cast<unsigned char>(c)) == lower;
  });
}

bool same_selection_text(std::string_view a, std::string_view b) {
  return normalized(a) == normalized(b);
}

}  // namespace corvane::capture_detail
