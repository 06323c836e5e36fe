#include "platform/linux/x11/clipboard_thread.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/x11/client_ids.hpp"
#include "platform/linux/x11/clipboard_targets.hpp"
#include "platform/linux/x11/x11_foreground.hpp"

namespace corvane::x11 {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// An owner that stays silent this long is not going to answer; a reader that stops taking
// our INCR chunks this long has gone away. One second proved too short for an owner that
// writes a 20 MiB answer in one piece, which then dropped the user's text from the snapshot.
constexpr auto kReplyWait = 2000ms;
constexpr auto kStaleTransfer = 5000ms;
// A clipboard manager copies our content in a few round trips on the local display; one that
// has not finished in two seconds is stuck, and quitting must not hang on it.
constexpr auto kManagerWait = 2000ms;
// The largest INCR chunk we hand out: 20 MiB goes in twenty round trips, and each chunk
// arrives well inside the reader's one-second wait even on a busy machine.
constexpr std::size_t kIncrChunk = 1024 * 1024;
// A selection read as text is taken whole up to this; past it the grab treats it as nothing
// rather than holding hundreds of megabytes.
constexpr std::size_t kTextReadLimit = 256 * 1024 * 1024;
// The most an INCR announcement makes us set aside before any byte has come: a whole snapshot.
constexpr std::size_t kReserveAhead = 30 * 1024 * 1024;

// Where owners put what we ask for. A read we abandon midway (over the size bound) leaves
// its owner writing chunks into that property for a while, so the next read moves to
// another name rather than see those stray chunks.
constexpr const char* kTransferPropertyNames[] = {"CORVANE_SELECTION_0", "CORVANE_SELECTION_1",
                                                  "CORVANE_SELECTION_2", "CORVANE_SELECTION_3"};

}  // namespace

std::expected<std::unique_ptr<ClipboardThread>, std::string> ClipboardThread::start(
    const char* display_name, const char* selection_name) {
  auto connection = XConnection::open(display_name);
  if (!connection) return std::unexpected(connection.error());
  int error_base = 0;
  int event_base = 0;
  if (!XFixesQueryExtension((*connection)->display(), &event_base, &error_base)) {
    return std::unexpected(std::string("the X server lacks the XFIXES extension"));
  }
  auto tasks = DeadlineTasks::create();
  if (!tasks) return std::unexpected(tasks.error());
  std::unique_ptr<ClipboardThread> self(
      new ClipboardThread(std::move(*connection), selection_name, std::move(*tasks)));
  self->xfixes_event_base_ = event_base;
  self->thread_ = std::thread([raw = self.get()] { raw->loop(); });
  return self;
}

ClipboardThread::ClipboardThread(std::unique_ptr<XConnection> connection,
                                 const char* selection_name, std::unique_ptr<DeadlineTasks> tasks)
    : connection_(std::move(connection)),
      display_(connection_->display()),
      tasks_(std::move(tasks)) {
  XConnection& c = *connection_;
  selection_ = c.atom(selection_name);
  targets_ = c.atom("TARGETS");
  timestamp_ = c.atom("TIMESTAMP");
  incr_ = c.atom("INCR");
  multiple_ = c.atom("MULTIPLE");
  atom_pair_ = c.atom("ATOM_PAIR");
  transfer_property_ = c.atom(kTransferPropertyNames[0]);
  time_property_ = c.atom("CORVANE_TIME");
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(display_, c.root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  XFixesSelectSelectionInput(display_, window_, selection_,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // A property holds at most one request's worth of data; larger content goes by INCR.
  long max_request = XExtendedMaxRequestSize(display_);
  if (max_request == 0) max_request = XMaxRequestSize(display_);
  max_property_bytes_ =
      std::min<std::size_t>(static_cast<std::size_t>(max_request) * 4 - 1024, kIncrChunk);
  XFlush(display_);
}

ClipboardThread::~ClipboardThread() {
  if (thread_.joinable()) {
    tasks_->call<bool>(kManagerWait, [this](Deadline deadline) {
      hand_over_to_manager(deadline);
      return true;
    });
  }
  tasks_->close();
  if (thread_.joinable()) thread_.join();
  if (window_ != None) XDestroyWindow(display_, window_);
  XFlush(display_);
}

std::optional<ClipboardSnapshot> ClipboardThread::snapshot(std::chrono::milliseconds bound) {
  return tasks_->call<ClipboardSnapshot>(
      bound, [this](Deadline deadline) { return snapshot_now(deadline); });
}

std::optional<std::pair<bool, std::uint64_t>> ClipboardThread::own(
    std::vector<std::pair<std::string, Bytes>> targets, std::chrono::milliseconds bound) {
  return tasks_->call<std::pair<bool, std::uint64_t>>(
      bound, [this, targets = std::move(targets)](Deadline) mutable {
        const bool ok = own_now(std::move(targets));
        return std::pair{ok, sequence_seen()};
      });
}

std::optional<std::optional<Bytes>> ClipboardThread::read_text(std::chrono::milliseconds bound) {
  return tasks_->call<std::optional<Bytes>>(
      bound, [this](Deadline deadline) { return read_text_now(deadline); });
}

std::optional<std::optional<Bytes>> ClipboardThread::text_held_by(Window window,
                                                                  std::chrono::milliseconds bound) {
  return tasks_->call<std::optional<Bytes>>(
      bound, [this, window](Deadline deadline) { return text_held_by_now(window, deadline); });
}

std::optional<unsigned> ClipboardThread::text_reads(std::uint64_t sequence,
                                                    std::chrono::milliseconds bound) {
  return tasks_->call<unsigned>(bound,
                                [this, sequence](Deadline) { return text_reads_now(sequence); });
}

std::optional<std::uint64_t> ClipboardThread::sequence(std::chrono::milliseconds bound) {
  return tasks_->call<std::uint64_t>(bound, [this](Deadline) { return sequence_now(); });
}

void ClipboardThread::loop() {
  const int x_fd = ConnectionNumber(display_);
  while (!tasks_->closed()) {
    dispatch_pending();
    tasks_->run_pending();
    drop_stale_transfers();
    dispatch_pending();
    XFlush(display_);
    // Flushing also reads what the server has sent into Xlib's queue, where poll cannot see
    // it: a reader's "next chunk, please" would then wait out the poll's full second.
    if (XQLength(display_) > 0) continue;
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {tasks_->wake_fd(), POLLIN, 0}};
    // Wakes now and then even when idle so abandoned INCR transfers are let go.
    poll(fds, 2, 1000);
  }
}

void ClipboardThread::dispatch_pending() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle_event(event);
  }
}

bool ClipboardThread::wait_for_event(const std::function<bool(const XEvent&)>& match, XEvent& out,
                                     SteadyClock::time_point deadline) {
  const int x_fd = ConnectionNumber(display_);
  XFlush(display_);
  for (;;) {
    while (XPending(display_) > 0) {
      XNextEvent(display_, &out);
      if (match(out)) return true;
      handle_event(out);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left <= 0ms) return false;
    pollfd fd{x_fd, POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}

void ClipboardThread::handle_event(XEvent& event) {
  if (event.type == xfixes_event_base_ + XFixesSelectionNotify) {
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notify.selection == selection_) {
      last_owner_seen_ = notify.owner;
      last_owner_time_ = notify.selection_timestamp;
      sequence_.fetch_add(1);
    }
    return;
  }
  switch (event.type) {
    case SelectionRequest: serve_request(event.xselectionrequest); break;
    case SelectionClear:
      // A clear older than our latest ownership belongs to an earlier one and is stale.
      if (event.xselectionclear.selection == selection_ &&
          event.xselectionclear.time >= owned_since_) {
        owning_ = false;
        owned_.clear();
      }
      break;
    case PropertyNotify:
      if (event.xproperty.state == PropertyDelete) continue_transfers(event.xproperty);
      break;
    default: break;
  }
}

void ClipboardThread::serve_request(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display_;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.property = None;
  reply.time = request.time;
  const bool ours = request.selection == selection_ && owning_ &&
                    (request.time == CurrentTime || request.time >= owned_since_);
  if (ours && request.target == multiple_) {
    // MULTIPLE names its pairs in the property, so without one there is nothing to convert.
    if (request.property != None) serve_multiple(request, reply);
  } else if (ours) {
    // Obsolete clients name no property; they mean the target's own name.
    const Atom property = request.property == None ? request.target : request.property;
    if (convert_owned(request.requestor, request.target, property)) {
      reply.property = property;
      if (is_text_target(request.target) && counts_as_paste_read(request.requestor)) ++text_reads_;
    }
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  // A requestor that vanished meanwhile is its own problem; the error is dropped.
  connection_->sync_and_take_error();
}

bool ClipboardThread::convert_owned(Window requestor, Atom target, Atom property) {
  if (target == targets_) {
    std::vector<long> atoms{static_cast<long>(targets_), static_cast<long>(timestamp_),
                            static_cast<long>(multiple_)};
    for (const auto& t : owned_) atoms.push_back(static_cast<long>(t.atom));
    XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    return true;
  }
  if (target == timestamp_) {
    const long time = static_cast<long>(owned_since_);
    XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
    return true;
  }
  auto it = std::ranges::find_if(owned_, [&](const OwnedTarget& t) { return t.atom == target; });
  if (it == owned_.end()) return false;
  const Bytes& data = *it->data;
  if (data.size() > max_property_bytes_) {
    // Too large for one property: announce INCR and hand out chunks each time the reader
    // deletes the property.
    const long size = static_cast<long>(data.size());
    XSelectInput(display_, requestor, PropertyChangeMask);
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    // A reader that asks again on the same property has given up on the earlier transfer.
    std::erase_if(transfers_, [&](const OutgoingTransfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    transfers_.push_back({requestor, property, target, it->data, 0, SteadyClock::now()});
  } else {
    XChangeProperty(display_, requestor, property, target, 8, PropModeReplace, data.data(),
                    static_cast<int>(data.size()));
  }
  return true;
}

void ClipboardThread::serve_multiple(const XSelectionRequestEvent& request,
                                     XSelectionEvent& reply) {
  // Clipboard managers fetch everything they save in one MULTIPLE request: pairs of target
  // and property, each converted as if asked alone, a failed one answered by None in its place.
  auto value = read_property(display_, request.requestor, request.property, false);
  if (!value || value->format != 32) return;
  std::vector<unsigned long> pairs = property_items32(*value);
  pairs.resize(pairs.size() / 2 * 2);
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    if (pairs[i + 1] == None || !convert_owned(request.requestor, pairs[i], pairs[i + 1]))
      pairs[i] = None;
  }
  const std::vector<long> answer(pairs.begin(), pairs.end());
  XChangeProperty(display_, request.requestor, request.property, atom_pair_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(answer.data()),
                  static_cast<int>(answer.size()));
  reply.property = request.property;
}

void ClipboardThread::continue_transfers(const XPropertyEvent& event) {
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->requestor != event.window || it->property != event.atom) continue;
    const Bytes& data = *it->data;
    const std::size_t chunk = std::min(max_property_bytes_, data.size() - it->offset);
    // The chunk after the last is empty: that is how the reader learns the transfer ended.
    XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                    data.data() + it->offset, static_cast<int>(chunk));
    it->offset += chunk;
    it->last_progress = SteadyClock::now();
    const bool finished = chunk == 0;
    if (finished) {
      const Window requestor = it->requestor;
      transfers_.erase(it);
      stop_watching(requestor);
    }
    connection_->sync_and_take_error();
    return;
  }
}

void ClipboardThread::drop_stale_transfers() {
  const auto now = SteadyClock::now();
  std::vector<Window> left;
  std::erase_if(transfers_, [&](const OutgoingTransfer& t) {
    const bool stale = now - t.last_progress > kStaleTransfer;
    if (stale) left.push_back(t.requestor);
    return stale;
  });
  for (Window requestor : left) stop_watching(requestor);
}

void ClipboardThread::stop_watching(Window requestor) {
  // A MULTIPLE request can have several transfers going to one window; the last one to end
  // stops our watch on its properties.
  if (requestor == window_) return;
  if (std::ranges::any_of(transfers_,
                          [&](const OutgoingTransfer& t) { return t.requestor == requestor; }))
    return;
  XSelectInput(display_, requestor, NoEventMask);
}

Time ClipboardThread::server_time() {
  // Appending nothing to a property of our own window makes the server send a PropertyNotify
  // stamped with its current time: the timestamp ICCCM wants for taking ownership.
  XChangeProperty(display_, window_, time_property_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  const bool seen = wait_for_event(
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == time_property_;
      },
      event, SteadyClock::now() + kReplyWait);
  return seen ? event.xproperty.time : CurrentTime;
}

bool ClipboardThread::convert(Atom target, Deadline deadline) {
  XDeleteProperty(display_, window_, transfer_property_);
  XConvertSelection(display_, selection_, target, transfer_property_, window_, CurrentTime);
  const Atom property = transfer_property_;
  XEvent event;
  const bool answered = wait_for_event(
      [&](const XEvent& e) {
        // An answer naming another property is a late one to a conversion already given up.
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == selection_ && e.xselection.target == target &&
               (e.xselection.property == property || e.xselection.property == None);
      },
      event, std::min(deadline, SteadyClock::now() + kReplyWait));
  if (!answered) {
    abandon_transfer_property();
    return false;
  }
  return event.xselection.property != None;
}

std::expected<ClipboardThread::TargetData, ClipboardThread::ReadFailure>
ClipboardThread::read_target(Atom target, std::size_t limit, Deadline deadline) {
  const auto no_answer = std::unexpected(ReadFailure::NoAnswer);
  if (!convert(target, deadline)) return no_answer;

  auto first = read_property(display_, window_, transfer_property_, true);
  if (!first) return no_answer;
  if (first->type != incr_) {
    if (first->bytes.size() > limit) return std::unexpected(ReadFailure::TooLarge);
    return TargetData{std::move(first->bytes), first->type};
  }
  // INCR: deleting the announcement asks for the first chunk; each chunk is taken by
  // deleting it, and an empty one ends the transfer.
  IncrAssembly transfer(property_items32(*first), limit, kReserveAhead);
  XEvent event;
  for (;;) {
    // Each chunk within kReplyWait, and the whole transfer by the deadline: an owner that
    // trickles must not hold the clipboard thread, and every job queued behind it, for minutes.
    const bool arrived = wait_for_event(
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window_ &&
                 e.xproperty.atom == transfer_property_ && e.xproperty.state == PropertyNewValue;
        },
        event, std::min(deadline, SteadyClock::now() + kReplyWait));
    if (!arrived) {
      abandon_transfer_property();
      return no_answer;
    }
    const std::size_t before = transfer.bytes().size();
    const auto chunk =
        append_property(display_, window_, transfer_property_, true, transfer.bytes());
    if (!chunk) {
      abandon_transfer_property();
      return no_answer;
    }
    switch (transfer.after_chunk(before)) {
      case IncrAssembly::Step::More: break;
      // The last chunk's type is the transfer's.
      case IncrAssembly::Step::Done: return TargetData{std::move(transfer.bytes()), chunk->type};
      case IncrAssembly::Step::TooLarge:
        // Left unfinished: the owner gives up on its own once we stop deleting.
        abandon_transfer_property();
        return std::unexpected(ReadFailure::TooLarge);
    }
  }
}

void ClipboardThread::abandon_transfer_property() {
  transfer_name_index_ = (transfer_name_index_ + 1) % std::size(kTransferPropertyNames);
  transfer_property_ = connection_->atom(kTransferPropertyNames[transfer_name_index_]);
}

std::vector<std::string> ClipboardThread::offered_targets(Deadline deadline) {
  std::vector<std::string> names;
  if (!convert(targets_, deadline)) return names;
  auto value = read_property(display_, window_, transfer_property_, true);
  if (!value) return names;
  for (unsigned long atom : property_items32(*value)) {
    if (atom == None) continue;
    std::string name = connection_->atom_name(atom);
    if (connection_->sync_and_take_error() || name.empty()) continue;
    names.push_back(std::move(name));
  }
  return names;
}

bool ClipboardThread::is_text_target(Atom target) {
  const std::string name = connection_->atom_name(target);
  return name == kTextTarget || name == kLatin1Target || name == kTextAnyTarget ||
         name.starts_with("text/plain");
}

bool ClipboardThread::same_client(Window a, Window b) const {
  return same_x_client(display_, a, b);
}

bool ClipboardThread::counts_as_paste_read(Window requestor) {
  if (same_client(requestor, window_)) return false;
  // A clipboard manager fetches every new content at once to keep it; that is no paste.
  const Window manager = XGetSelectionOwner(display_, connection_->atom("CLIPBOARD_MANAGER"));
  if (manager != None && same_client(requestor, manager)) return false;
  // Only the application in front is pasting; clipboard monitors and history tools are not.
  // Without a window in front to compare with, any other client's fetch counts.
  const Window front = front_window(*connection_);
  return front == None || same_client(requestor, front);
}

unsigned ClipboardThread::text_reads_now(std::uint64_t sequence) {
  if (sequence_now() != sequence || !owning_ || owned_sequence_ != sequence) return 0;
  return text_reads_;
}

std::optional<Bytes> ClipboardThread::text_held_by_now(Window window, Deadline deadline) {
  const Window owner = XGetSelectionOwner(display_, selection_);
  if (owner == None || owner == window_ || !same_client(owner, window)) return std::nullopt;
  return read_text_now(deadline);
}

std::optional<ClipboardSnapshot> ClipboardThread::snapshot_of_own_content() {
  // While we own the clipboard, asking the server would only route our own bytes through it.
  if (!owning_ || XGetSelectionOwner(display_, selection_) != window_) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& t : owned_) names.push_back(connection_->atom_name(t.atom));
  SnapshotBuilder builder;
  for (const std::string& name : snapshot_targets(names)) {
    auto it = std::ranges::find_if(
        owned_, [&](const OwnedTarget& t) { return connection_->atom_name(t.atom) == name; });
    if (!builder.add(name, *it->data)) break;
  }
  return builder.take();
}

ClipboardSnapshot ClipboardThread::snapshot_now(Deadline deadline) {
  if (auto own = snapshot_of_own_content()) return std::move(*own);
  SnapshotBuilder builder;
  for (const std::string& name : snapshot_targets(offered_targets(deadline))) {
    // Past the deadline every read would give up at once; what was saved so far is kept.
    if (SteadyClock::now() >= deadline) break;
    auto data = read_target(connection_->atom(name), builder.remaining(), deadline);
    if (!data && data.error() == ReadFailure::TooLarge) {
      builder.overflow();
      break;
    }
    if (!data) continue;
    // TEXT names no encoding; the answer's type does, and that is what goes back later.
    std::string kept = name;
    const Atom type = data->type;
    if (name == kTextAnyTarget && type != None && type != incr_)
      kept = connection_->atom_name(type);
    if (!builder.add(std::move(kept), std::move(data->bytes))) break;
  }
  return builder.take();
}

bool ClipboardThread::own_now(std::vector<std::pair<std::string, Bytes>> targets) {
  // Handle every event already on its way first, so a SelectionClear that ended an earlier
  // ownership cannot arrive after this one and drop the new content.
  XSync(display_, False);
  dispatch_pending();
  const Time time = server_time();
  XSetSelectionOwner(display_, selection_, window_, time);
  const bool owner = XGetSelectionOwner(display_, selection_) == window_;
  connection_->sync_and_take_error();
  if (!owner) return false;
  owning_ = true;
  owned_since_ = time;
  owned_.clear();
  for (auto& [name, data] : targets) {
    owned_.push_back({connection_->atom(name), std::make_shared<const Bytes>(std::move(data))});
  }
  // The caller compares sequence numbers right after this returns, so our own change must
  // already be counted: wait for XFixes to report it (it follows the SetSelectionOwner).
  if (!(last_owner_seen_ == window_ && last_owner_time_ == time)) {
    XEvent event;
    if (wait_for_event(
            [&](const XEvent& e) {
              if (e.type != xfixes_event_base_ + XFixesSelectionNotify) return false;
              const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
              return n.selection == selection_ && n.owner == window_ &&
                     n.selection_timestamp == time;
            },
            event, SteadyClock::now() + kReplyWait)) {
      handle_event(event);
    }
  }
  owned_sequence_ = sequence_.load();
  text_reads_ = 0;
  return true;
}

std::optional<Bytes> ClipboardThread::text_as_utf8(Bytes bytes, Atom type) {
  const std::string name = connection_->atom_name(type);
  if (name == kTextTarget) return bytes;
  if (name == kLatin1Target) return latin1_to_utf8(bytes);
  if (name == "COMPOUND_TEXT") {
    XTextProperty property{bytes.data(), type, 8, static_cast<unsigned long>(bytes.size())};
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) < Success || !list)
      return std::nullopt;
    std::string text;
    for (int i = 0; i < count; ++i) text += list[i];
    XFreeStringList(list);
    return Bytes(text.begin(), text.end());
  }
  return std::nullopt;
}

std::optional<Bytes> ClipboardThread::read_text_now(Deadline deadline) {
  if (owning_ && XGetSelectionOwner(display_, selection_) == window_) {
    for (const char* name : {kTextTarget, kLatin1Target}) {
      const Atom text = connection_->atom(name);
      auto it = std::ranges::find_if(owned_, [&](const OwnedTarget& t) { return t.atom == text; });
      if (it != owned_.end()) return text_as_utf8(*it->data, text);
    }
    return std::nullopt;
  }
  // Some owners answer any target with their one kind of data; only an offered text is text.
  const auto offered = offered_targets(deadline);
  // Programs older than UTF-8 offer only Latin-1 (STRING) or TEXT in an encoding they choose.
  for (const char* name : {kTextTarget, kLatin1Target, kTextAnyTarget}) {
    if (std::ranges::find(offered, name) == offered.end()) continue;
    auto read = read_target(connection_->atom(name), kTextReadLimit, deadline);
    if (!read) return std::nullopt;
    // An owner that names no type for STRING still means Latin-1.
    Atom type = read->type;
    if (type == None || type == incr_) type = connection_->atom(name);
    return text_as_utf8(std::move(read->bytes), type);
  }
  return std::nullopt;
}

void ClipboardThread::hand_over_to_manager(Deadline deadline) {
  // Clipboard managers keep CLIPBOARD only; PRIMARY goes with its owner, as for any program.
  if (selection_ != connection_->atom("CLIPBOARD")) return;
  // An empty clipboard stays empty without us; there is nothing to keep.
  if (!owning_ || owned_.empty() || XGetSelectionOwner(display_, selection_) != window_) return;
  const Atom manager = connection_->atom("CLIPBOARD_MANAGER");
  // Without a manager nobody can keep the content; the clipboard empties as we go.
  if (XGetSelectionOwner(display_, manager) == None) return;
  const Atom save_targets = connection_->atom("SAVE_TARGETS");
  const Atom list = connection_->atom("CORVANE_SAVE_TARGETS");
  // Exactly our content's targets; TARGETS, TIMESTAMP and MULTIPLE the manager answers itself.
  std::vector<long> atoms;
  for (const auto& t : owned_) atoms.push_back(static_cast<long>(t.atom));
  XChangeProperty(display_, window_, list, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
  XConvertSelection(display_, manager, save_targets, list, window_, server_time());
  // Meanwhile the manager fetches our content: the wait serves its requests as they come.
  XEvent event;
  wait_for_event(
      [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == manager && e.xselection.target == save_targets;
      },
      event, deadline);
  XDeleteProperty(display_, window_, list);
  connection_->sync_and_take_error();
}

std::uint64_t ClipboardThread::sequence_now() {
  // A round trip first: every owner change the server made before now is then in our queue.
  XSync(display_, False);
  dispatch_pending();
  return sequence_.load();
}

}  // namespace corvane::x11
