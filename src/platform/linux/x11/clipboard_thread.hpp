// The thread that owns a selection's X connection (CLIPBOARD, or PRIMARY for the terminals
// that paste from it): it reads the selection from other applications (INCR included), owns
// it and serves our content (INCR for large data), counts every change of the selection's
// owner through XFixes, and counts who fetches our text. When it stops while we own the
// clipboard, it hands the content to a clipboard manager if one runs, so the user's clipboard
// outlives the program. Other threads reach it only through the bounded calls below.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/linux/x11/deadline_tasks.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace corvane::x11 {

using Bytes = std::vector<std::uint8_t>;

class ClipboardThread {
 public:
  // selection_name: "CLIPBOARD" or "PRIMARY".
  static std::expected<std::unique_ptr<ClipboardThread>, std::string> start(
      const char* display_name, const char* selection_name = "CLIPBOARD");
  // Hands the content to a clipboard manager (CLIPBOARD only), then stops the thread.
  ~ClipboardThread();
  ClipboardThread(const ClipboardThread&) = delete;
  ClipboardThread& operator=(const ClipboardThread&) = delete;

  // Each of these runs on the clipboard thread and waits at most `bound`, waits on other
  // applications included; nothing when the bound passed first.
  std::optional<ClipboardSnapshot> snapshot(std::chrono::milliseconds bound);
  // Makes us the selection's owner with these targets: whether it took, and the sequence after.
  std::optional<std::pair<bool, std::uint64_t>> own(
      std::vector<std::pair<std::string, Bytes>> targets, std::chrono::milliseconds bound);
  // The selection's text as UTF-8; an inner nothing when it holds no text.
  std::optional<std::optional<Bytes>> read_text(std::chrono::milliseconds bound);
  // The selection's text when the client of `window` owns it; an inner nothing when another
  // client (or nobody) does.
  std::optional<std::optional<Bytes>> text_held_by(Window window, std::chrono::milliseconds bound);
  // How often the application in front fetched our text since the ownership that made
  // `sequence`; 0 when the selection has moved on from it.
  std::optional<unsigned> text_reads(std::uint64_t sequence, std::chrono::milliseconds bound);
  // Every owner change the server made before the call counted.
  std::optional<std::uint64_t> sequence(std::chrono::milliseconds bound);
  // The last sequence the thread counted, at once.
  std::uint64_t sequence_seen() const { return sequence_.load(); }

 private:
  ClipboardThread(std::unique_ptr<XConnection> connection, const char* selection_name,
                  std::unique_ptr<DeadlineTasks> tasks);
  // The selection protocol, on the clipboard thread only.
  ClipboardSnapshot snapshot_now(Deadline deadline);
  bool own_now(std::vector<std::pair<std::string, Bytes>> targets);
  // Our new content: each name once, and every name of its text beside it.
  void take_content(std::vector<std::pair<std::string, Bytes>> targets);
  std::optional<Bytes> read_text_now(Deadline deadline);
  std::optional<Bytes> text_held_by_now(Window window, Deadline deadline);
  unsigned text_reads_now(std::uint64_t sequence);
  std::uint64_t sequence_now();
  // While we own the clipboard and a clipboard manager runs, asks it to save our content and
  // serves its requests until it says it is done or `deadline` passes.
  void hand_over_to_manager(Deadline deadline);
  // What the owner answered for one target, in the type it gave its answer.
  struct TargetData {
    Bytes bytes;
    Atom type = None;
  };
  enum class ReadFailure { NoAnswer, TooLarge };
  // A whole transfer, INCR chunks included, ends by `deadline`; one that has not is abandoned.
  // More than `limit` bytes is TooLarge, apart from every other failure.
  std::expected<TargetData, ReadFailure> read_target(Atom target, std::size_t limit,
                                                     Deadline deadline);
  struct OwnedTarget {
    Atom atom;
    std::string name;
    std::shared_ptr<const Bytes> data;  // null for a text name not yet derived
    Atom type;                          // the answer's type
    bool derived = false;               // a name of the saved text, not part of the content
    bool text = false;                  // a read of it counts as a paste read
  };
  struct OutgoingTransfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const Bytes> data;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point last_progress;
  };

  void loop();
  void dispatch_pending();
  void handle_event(XEvent& event);
  void serve_request(const XSelectionRequestEvent& request);
  // Puts one target of our content in the requestor's property; false when we cannot.
  bool convert_owned(Window requestor, Atom target, Atom property);
  struct OwnedTarget;
  OwnedTarget* find_owned(Atom target);
  // Makes a text name's bytes from the saved text the first time it is asked for.
  void derive(OwnedTarget& target);
  void serve_multiple(const XSelectionRequestEvent& request, XSelectionEvent& reply);
  void continue_transfers(const XPropertyEvent& event);
  void drop_stale_transfers();
  void stop_watching(Window requestor);
  // Dispatches events until one matches or the deadline passes; the match is not dispatched.
  bool wait_for_event(const std::function<bool(const XEvent&)>& match, XEvent& out,
                      std::chrono::steady_clock::time_point deadline);
  Time server_time();
  void abandon_transfer_property();
  // Asks the owner for target into the transfer property and waits for the answer; true when
  // the data is there. One that never comes leaves the property abandoned, so an owner
  // answering late cannot write into the next conversion's property.
  bool convert(Atom target, Deadline deadline);
  struct Offer {
    Atom atom;
    std::string name;
  };
  // The owner's TARGETS, at most kMaxOfferedTargets of them, by the deadline.
  std::vector<Offer> offered_targets(Deadline deadline);
  std::optional<ClipboardSnapshot> snapshot_of_own_content();
  // Text bytes in the answer's type (UTF8_STRING, STRING, COMPOUND_TEXT) as UTF-8.
  std::optional<Bytes> text_as_utf8(Bytes bytes, Atom type);
  // The UTF-8 text in an encoding of older programs (style XCompoundTextStyle: COMPOUND_TEXT);
  // the bytes and their type.
  std::optional<std::pair<Bytes, Atom>> text_for_older_programs(const Bytes& utf8,
                                                                XICCEncodingStyle style);
  // Whether a request for our text comes from the application in front, and not from a
  // clipboard manager or some other client watching the selection.
  bool counts_as_paste_read(Window requestor);
  bool same_client(Window a, Window b) const;

  std::unique_ptr<XConnection> connection_;
  Display* display_;
  Window window_ = None;
  int xfixes_event_base_ = 0;
  Atom selection_, targets_, timestamp_, incr_, multiple_, atom_pair_, transfer_property_,
      time_property_, utf8_string_, string_, text_, compound_text_, text_plain_, text_plain_utf8_;
  std::size_t max_property_bytes_ = 0;
  std::size_t transfer_name_index_ = 0;

  std::atomic<std::uint64_t> sequence_{1};
  Window last_owner_seen_ = None;
  Time last_owner_time_ = CurrentTime;

  bool owning_ = false;
  Time owned_since_ = CurrentTime;
  std::vector<OwnedTarget> owned_;
  std::shared_ptr<const Bytes> owned_text_;  // our content's text as UTF-8, when it has one
  std::uint64_t owned_sequence_ = 0;         // the sequence our latest ownership made
  unsigned text_reads_ = 0;                  // paste reads of the content owned since then
  std::list<OutgoingTransfer> transfers_;

  std::unique_ptr<DeadlineTasks> tasks_;
  std::thread thread_;
};

}  // namespace corvane::x11
