#include "platform/linux/x11/x11_clipboard.hpp"

#include "platform/linux/x11/clipboard_targets.hpp"
#include "platform/linux/x11/clipboard_thread.hpp"

namespace corvane::x11 {

namespace {

using namespace std::chrono_literals;

// Each bound is the whole job's, INCR transfers included: the thread gives up on the other
// application when it passes. Within it, one reply is waited for at most two seconds, and a
// snapshot reads up to six of them.
constexpr auto kSnapshotBound = 12000ms;
constexpr auto kRequestBound = 5000ms;
// A window's own selection is asked for at every press, before any key is sent: an application
// that has not answered within this is hung or too busy to answer a copy either, and is taken
// to have nothing selected rather than hold the grab.
constexpr auto kHeldSelectionBound = 2000ms;
// The sequence is one round trip to our own X server; past this the last number seen serves.
constexpr auto kSequenceBound = 1000ms;
constexpr const char* kTextMimeAlias = "text/plain;charset=utf-8";

}  // namespace

std::expected<std::unique_ptr<X11Clipboard>, std::string> X11Clipboard::create(
    const char* display_name) {
  auto primary_thread = ClipboardThread::start(display_name, "PRIMARY");
  if (!primary_thread) return std::unexpected(primary_thread.error());
  std::unique_ptr<X11Clipboard> primary(new X11Clipboard(std::move(*primary_thread), nullptr));
  auto thread = ClipboardThread::start(display_name, "CLIPBOARD");
  if (!thread) return std::unexpected(thread.error());
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(*thread), std::move(primary)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<ClipboardThread> thread,
                           std::unique_ptr<X11Clipboard> primary)
    : thread_(std::move(thread)), primary_(std::move(primary)) {}
X11Clipboard::~X11Clipboard() = default;

ClipboardSnapshot X11Clipboard::take_snapshot() {
  return thread_->snapshot(kSnapshotBound).value_or(ClipboardSnapshot{});
}

void X11Clipboard::restore_snapshot(const ClipboardSnapshot& snapshot) {
  std::vector<std::pair<std::string, Bytes>> targets;
  for (const auto& entry : snapshot.entries) targets.emplace_back(entry.format, entry.data);
  // Text we put back is also offered under its MIME name, as when we write text ourselves, and
  // a file managers' list also as text/uri-list, which every other program reads.
  for (const auto& entry : snapshot.entries) {
    if (entry.format == kTextTarget) targets.emplace_back(kTextMimeAlias, entry.data);
    if (entry.format == kGnomeFilesTarget) {
      targets.emplace_back(kUriListTarget, uri_list_of_copied_files(entry.data));
    }
  }
  (void)thread_->own(std::move(targets), kRequestBound);
}

std::optional<std::string> X11Clipboard::read_text() {
  auto bytes = thread_->read_text(kRequestBound);
  if (!bytes || !*bytes) return std::nullopt;
  return std::string((*bytes)->begin(), (*bytes)->end());
}

Clipboard::WriteResult X11Clipboard::write_text(std::string_view utf8, bool exclude_from_history) {
  std::vector<std::pair<std::string, Bytes>> targets;
  targets.emplace_back(kTextTarget, Bytes(utf8.begin(), utf8.end()));
  targets.emplace_back(kTextMimeAlias, Bytes(utf8.begin(), utf8.end()));
  // Clipboard managers (Klipper and those that follow it) keep this content out of history.
  if (exclude_from_history)
    targets.emplace_back(kHistoryHintTarget, Bytes{'s', 'e', 'c', 'r', 'e', 't'});
  auto owned = thread_->own(std::move(targets), kRequestBound);
  if (!owned) return {false, thread_->sequence_seen()};
  return {owned->first, owned->second};
}

unsigned X11Clipboard::text_reads(std::uint64_t sequence) {
  return thread_->text_reads(sequence, kSequenceBound).value_or(0);
}

Clipboard::HeldSelection X11Clipboard::read_selection_held_by(WindowHandle window) {
  // Every X terminal puts its selection on PRIMARY; the CLIPBOARD side asks the PRIMARY one.
  if (primary_) return primary_->read_selection_held_by(window);
  auto bytes = thread_->text_held_by(static_cast<Window>(window), kHeldSelectionBound);
  if (!bytes || !*bytes) return {true, std::nullopt};
  return {true, std::string((*bytes)->begin(), (*bytes)->end())};
}

std::uint64_t X11Clipboard::sequence() {
  return thread_->sequence(kSequenceBound).value_or(thread_->sequence_seen());
}

}  // namespace corvane::x11
