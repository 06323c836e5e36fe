// Which clipboard targets a snapshot keeps. Kept free of Xlib so
// the rule reads on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard_snapshot.hpp"

namespace corvane::x11 {

inline constexpr const char* kTextTarget = "UTF8_STRING";
// What programs older than UTF-8 offer instead: STRING is Latin-1; TEXT is answered in an
// encoding of the owner's choosing, named by the answer's type.
inline constexpr const char* kLatin1Target = "STRING";
inline constexpr const char* kTextAnyTarget = "TEXT";
inline constexpr const char* kCompoundTextTarget = "COMPOUND_TEXT";
inline constexpr const char* kTextMimeTarget = "text/plain";
inline constexpr const char* kTextMimeUtf8Target = "text/plain;charset=utf-8";
inline constexpr const char* kHistoryHintTarget = "x-kde-passwordManagerHint";
inline constexpr const char* kUriListTarget = "text/uri-list";
// GTK-family file managers copy and cut files as this ("copy" or "cut", then one URI a line) and
// paste only from it; text/uri-list alone loses the files for them, and whether it was a cut.
inline constexpr const char* kGnomeFilesTarget = "x-special/gnome-copied-files";

// The most targets of one owner that are looked at. The richest real owners (an image in a GTK
// program: one target for each image format it can write, with their aliases; an office
// suite's selection) offer a few dozen; past this it is a broken or hostile owner, and each
// target costs a round trip with it.
inline constexpr std::size_t kMaxOfferedTargets = 256;

// Targets of the selection protocol itself (ICCCM): they ask the owner something or make it do
// something, or name a resource that dies with it, and are no content to keep.
bool is_protocol_target(std::string_view name);
// The names one text goes by. A snapshot saves the text once, in the form the owner offers
// best, and every other name is served from it.
bool is_text_alias(std::string_view name);

// Which targets a snapshot reads, as positions in `offered`, in the order they are read and
// count against the size bound: the text's names the owner offers, best first (UTF8_STRING
// first), of which a snapshot keeps only the first that answers; HTML, rich text, one image (PNG
// when offered, else the first other image type), the file list (the file managers' own list and
// text/uri-list), then every other target in the owner's order, and last the other image types (the
// same picture once more in each format, the largest and the first to give way to the bound).
// Protocol targets, repeats and anything past kMaxOfferedTargets are left out.
std::vector<std::size_t> snapshot_reading_order(const std::vector<std::string>& offered);

// Latin-1 bytes (STRING) as UTF-8.
std::vector<std::uint8_t> latin1_to_utf8(const std::vector<std::uint8_t>& latin1);
// UTF-8 as Latin-1 for the programs that read only STRING; what Latin-1 cannot hold becomes
// '?', as those programs could not show it anyway. Broken UTF-8 counts one '?' a byte.
std::vector<std::uint8_t> utf8_to_latin1(const std::vector<std::uint8_t>& utf8);

// The text/uri-list (CR LF after each URI) that a file managers' list names.
std::vector<std::uint8_t> uri_list_of_copied_files(const std::vector<std::uint8_t>& files);

// An INCR transfer's bytes as its chunks come in. The owner announces a lower bound on the
// size; room for it up front spares a reallocation (and its copy of everything so far) at each
// doubling, but it is only the owner's word, so at most `reserve_cap` is set aside before the
// bytes really arrive. The transfer stops as soon as the bytes pass `limit`.
class IncrAssembly {
 public:
  enum class Step { More, Done, TooLarge };

  IncrAssembly(const std::vector<unsigned long>& announcement, std::size_t limit,
               std::size_t reserve_cap);

  // Where the owner's next chunk goes, appended in place.
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  // After a chunk was appended to bytes(), which held `size_before` bytes until then: an empty
  // chunk ends the transfer.
  Step after_chunk(std::size_t size_before) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t limit_;
};

}  // namespace corvane::x11
