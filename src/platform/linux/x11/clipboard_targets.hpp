// Which clipboard targets a snapshot keeps. Kept free of Xlib so
// the rule reads on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clipboard_snapshot.hpp"

namespace corvane::x11 {

inline constexpr const char* kTextTarget = "UTF8_STRING";
// What programs older than UTF-8 offer instead: STRING is Latin-1; TEXT is answered in an
// encoding of the owner's choosing, named by the answer's type.
inline constexpr const char* kLatin1Target = "STRING";
inline constexpr const char* kTextAnyTarget = "TEXT";
inline constexpr const char* kHistoryHintTarget = "x-kde-passwordManagerHint";
inline constexpr const char* kUriListTarget = "text/uri-list";
// GTK-family file managers copy and cut files as this ("copy" or "cut", then one URI a line) and
// paste only from it; text/uri-list alone loses the files for them, and whether it was a cut.
inline constexpr const char* kGnomeFilesTarget = "x-special/gnome-copied-files";
// The five families in saving order, as the owner's own target names: text (UTF8_STRING, or
// STRING or TEXT from an owner without it), HTML, rich text,
// one image (PNG when offered, else the first other image type), file list (the file managers'
// own list when offered, else text/uri-list).
std::vector<std::string> snapshot_targets(const std::vector<std::string>& offered);

// Latin-1 bytes (STRING) as UTF-8.
std::vector<std::uint8_t> latin1_to_utf8(const std::vector<std::uint8_t>& latin1);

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
