// Which clipboard targets a snapshot keeps, and the bound on its size. Kept free of Xlib so
// the rule reads on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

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
// A snapshot copies the clipboard into our memory; 30 MiB keeps a huge image from costing
// the grab seconds and hundreds of megabytes.
inline constexpr std::size_t kSnapshotByteLimit = 31'457'280;

// The five families in saving order, as the owner's own target names: text (UTF8_STRING, or
// STRING or TEXT from an owner without it), HTML, rich text,
// one image (PNG when offered, else the first other image type), file list (the file managers'
// own list when offered, else text/uri-list).
std::vector<std::string> snapshot_targets(const std::vector<std::string>& offered);

// Latin-1 bytes (STRING) as UTF-8.
std::vector<std::uint8_t> latin1_to_utf8(const std::vector<std::uint8_t>& latin1);

// The text/uri-list (CR LF after each URI) that a file managers' list names.
std::vector<std::uint8_t> uri_list_of_copied_files(const std::vector<std::uint8_t>& files);

// Collects entries in order until one would take the total past kSnapshotByteLimit; that one
// is dropped and nothing after it is looked at.
class SnapshotBuilder {
 public:
  std::size_t remaining() const { return kSnapshotByteLimit - total_; }
  bool full() const { return full_; }
  // False when the entry would pass the bound; the snapshot is then closed.
  bool add(std::string target, std::vector<std::uint8_t> data);
  // Records an entry seen to be larger than remaining() without its bytes.
  void overflow() { full_ = true; }
  ClipboardSnapshot take() { return std::move(snapshot_); }

 private:
  ClipboardSnapshot snapshot_;
  std::size_t total_ = 0;
  bool full_ = false;
};

}  // namespace corvane::x11
