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
// A clipboard manager saving our content asks for each of its targets in one MULTIPLE request:
// a few dozen pairs, served in milliseconds (larger data goes on later by INCR). A request
// naming more pairs than this is refused whole, and one still converting after the budget
// answers the rest as failed: every other program's paste waits behind it.
constexpr std::size_t kMaxMultiplePairs = 1024;
constexpr auto kMultipleBudget = 500ms;
// Outgoing INCR transfers at once: a manager and a paste take a few; past this a reader is
// flooding us, and a new large conversion is refused until some end or go stale.
constexpr std::size_t kMaxTransfers = 64;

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
  utf8_string_ = c.atom(kTextTarget);
  string_ = c.atom(kLatin1Target);
  text_ = c.atom(kTextAnyTarget);
  compound_text_ = c.atom(kCompoundTextTarget);
  text_plain_ = c.atom(kTextMimeTarget);
  text_plain_utf8_ = c.atom(kTextMimeUtf8Target);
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
      const OwnedTarget* owned = find_owned(request.target);
      if (owned && owned->text && counts_as_paste_read(request.requestor)) ++text_reads_;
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
  OwnedTarget* owned = find_owned(target);
  if (owned == nullptr) return false;
  if (!owned->data) derive(*owned);
  if (!owned->data) return false;
  const Bytes& data = *owned->data;
  if (data.size() > max_property_bytes_) {
    if (transfers_.size() >= kMaxTransfers) return false;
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
    transfers_.push_back({requestor, property, owned->type, owned->data, 0, SteadyClock::now()});
  } else {
    XChangeProperty(display_, requestor, property, owned->type, 8, PropModeReplace, data.data(),
                    static_cast<int>(data.size()));
  }
  return true;
}

ClipboardThread::OwnedTarget* ClipboardThread::find_owned(Atom target) {
  auto it = std::ranges::find_if(owned_, [&](const OwnedTarget& t) { return t.atom == target; });
  return it == owned_.end() ? nullptr : &*it;
}

void ClipboardThread::derive(OwnedTarget& target) {
  if (!owned_text_) return;
  if (target.atom == string_) {
    target.data = std::make_shared<const Bytes>(utf8_to_latin1(*owned_text_));
    return;
  }
  if (target.atom == compound_text_) {
    if (auto converted = text_for_older_programs(*owned_text_, XCompoundTextStyle))
      target.data = std::make_shared<const Bytes>(std::move(converted->first));
    return;
  }
  // TEXT is answered as STRING when Latin-1 holds the text, else as COMPOUND_TEXT (as
  // XStdICCTextStyle would), sharing that name's bytes: a huge text is converted once, not twice.
  const bool latin1 = latin1_to_utf8(utf8_to_latin1(*owned_text_)) == *owned_text_;
  OwnedTarget* form = find_owned(latin1 ? string_ : compound_text_);
  if (form == nullptr) return;
  if (!form->data) derive(*form);
  target.data = form->data;
  target.type = form->type;
}

std::optional<std::pair<Bytes, Atom>> ClipboardThread::text_for_older_programs(
    const Bytes& utf8, XICCEncodingStyle style) {
  // Xlib takes C strings: the text ends at its first zero byte, as it would for those programs.
  std::string text(utf8.begin(), utf8.end());
  char* list[] = {text.data()};
  XTextProperty property{};
  // A positive answer counts characters no older encoding holds (an emoji): they are replaced,
  // and the rest is still the text.
  if (Xutf8TextListToTextProperty(display_, list, 1, style, &property) < Success)
    return std::nullopt;
  std::pair<Bytes, Atom> result{Bytes(property.value, property.value + property.nitems),
                                property.encoding};
  if (property.value) XFree(property.value);
  return result;
}

void ClipboardThread::serve_multiple(const XSelectionRequestEvent& request,
                                     XSelectionEvent& reply) {
  // Clipboard managers fetch everything they save in one MULTIPLE request: pairs of target
  // and property, each converted as if asked alone, a failed one answered by None in its place.
  // One item past the bound tells a longer list from one at the bound.
  const RawProperty raw =
      fetch_property(display_, request.requestor, request.property, kMaxMultiplePairs * 2, false);
  if (!raw.ok || raw.format != 32 || raw.bytes_after > 0) return;
  // Xlib hands format-32 items over as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(raw.data.get());
  std::vector<unsigned long> pairs(items, items + raw.count);
  for (auto& item : pairs) item &= 0xFFFFFFFFul;
  pairs.resize(pairs.size() / 2 * 2);
  const auto budget_end = SteadyClock::now() + kMultipleBudget;
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    if (pairs[i + 1] == None || SteadyClock::now() > budget_end ||
        !convert_owned(request.requestor, pairs[i], pairs[i + 1]))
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

std::vector<ClipboardThread::Offer> ClipboardThread::offered_targets(Deadline deadline) {
  std::vector<Offer> offers;
  if (!convert(targets_, deadline)) return offers;
  // Only the first kMaxOfferedTargets items are fetched, whatever length the owner wrote.
  const RawProperty raw =
      fetch_property(display_, window_, transfer_property_, kMaxOfferedTargets, false);
  XDeleteProperty(display_, window_, transfer_property_);
  std::vector<Atom> atoms;
  // An INCR announcement is no list: nobody sends TARGETS piecewise.
  if (raw.ok && raw.format == 32 && raw.type != incr_ && raw.data != nullptr) {
    const auto* items = reinterpret_cast<const unsigned long*>(raw.data.get());
    for (unsigned long i = 0; i < raw.count; ++i) {
      if (items[i] != None) atoms.push_back(static_cast<Atom>(items[i] & 0xFFFFFFFFul));
    }
  }
  if (atoms.empty() || SteadyClock::now() >= deadline) return offers;
  // All names in one batch of requests rather than a round trip each; an atom the server never
  // handed out comes back without a name (and an error, taken below) and is left out.
  std::vector<char*> names(atoms.size(), nullptr);
  XGetAtomNames(display_, atoms.data(), static_cast<int>(atoms.size()), names.data());
  connection_->sync_and_take_error();
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (names[i] == nullptr) continue;
    offers.push_back({atoms[i], names[i]});
    XFree(names[i]);
  }
  return offers;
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
  // The same choice as for another owner's content: the text's other names are made again.
  std::vector<const OwnedTarget*> content;
  std::vector<std::string> names;
  for (const auto& t : owned_) {
    if (t.derived) continue;
    content.push_back(&t);
    names.push_back(t.name);
  }
  SnapshotBuilder builder;
  bool text_kept = false;
  for (std::size_t i : snapshot_reading_order(names)) {
    const bool text = is_text_alias(names[i]);
    if (text && text_kept) continue;
    if (!builder.add(names[i], *content[i]->data, static_cast<long>(i))) break;
    text_kept = text_kept || text;
  }
  return builder.take();
}

ClipboardSnapshot ClipboardThread::snapshot_now(Deadline deadline) {
  if (auto own = snapshot_of_own_content()) return std::move(*own);
  const std::vector<Offer> offers = offered_targets(deadline);
  std::vector<std::string> names;
  for (const Offer& offer : offers) names.push_back(offer.name);
  SnapshotBuilder builder;
  // The text is kept once, in the best form that answers; an owner failing one form of it
  // may still give another.
  bool text_kept = false;
  for (std::size_t i : snapshot_reading_order(names)) {
    // Past the deadline every read would give up at once; what was saved so far is kept.
    if (SteadyClock::now() >= deadline) break;
    const bool text = is_text_alias(names[i]);
    if (text && text_kept) continue;
    auto data = read_target(offers[i].atom, builder.remaining(), deadline);
    if (!data && data.error() == ReadFailure::TooLarge) {
      builder.overflow();
      break;
    }
    if (!data) continue;
    // TEXT names no encoding; the answer's type does, and that is what goes back later.
    std::string kept = names[i];
    if (offers[i].atom == text_) {
      if (data->type == utf8_string_) kept = kTextTarget;
      if (data->type == string_) kept = kLatin1Target;
      if (data->type == compound_text_) kept = kCompoundTextTarget;
    }
    if (!builder.add(std::move(kept), std::move(data->bytes), static_cast<long>(i))) break;
    text_kept = text_kept || text;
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
  take_content(std::move(targets));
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

void ClipboardThread::take_content(std::vector<std::pair<std::string, Bytes>> targets) {
  owned_.clear();
  owned_text_.reset();
  std::vector<char*> names;
  for (auto& [name, data] : targets) names.push_back(name.data());
  std::vector<Atom> atoms(names.size(), None);
  // One batch of requests for every name, rather than a round trip each.
  if (!names.empty())
    XInternAtoms(display_, names.data(), static_cast<int>(names.size()), False, atoms.data());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // A name given twice keeps its first data, as the owner's answer would.
    if (atoms[i] == None || find_owned(atoms[i]) != nullptr) continue;
    auto& [name, data] = targets[i];
    const bool text = is_text_alias(name);
    owned_.push_back({atoms[i], std::move(name), std::make_shared<const Bytes>(std::move(data)),
                      atoms[i], false, text});
  }
  // The saved text, in the best form our content has it, as UTF-8 for its other names.
  for (Atom form : {utf8_string_, text_plain_utf8_, string_, compound_text_, text_plain_}) {
    const OwnedTarget* text = find_owned(form);
    if (text == nullptr) continue;
    if (form == utf8_string_ || form == text_plain_utf8_ || form == text_plain_) {
      owned_text_ = text->data;
    } else if (auto utf8 = text_as_utf8(*text->data, form)) {
      owned_text_ = std::make_shared<const Bytes>(std::move(*utf8));
    }
    break;
  }
  if (!owned_text_) return;
  // Every name of the text is served: the UTF-8 ones share its bytes, the older encodings are
  // made the first time a program asks, most never are.
  for (Atom name : {utf8_string_, text_plain_utf8_, text_plain_}) {
    if (find_owned(name) == nullptr)
      owned_.push_back({name, connection_->atom_name(name), owned_text_, name, true, true});
  }
  for (Atom name : {string_, text_, compound_text_}) {
    if (find_owned(name) == nullptr)
      owned_.push_back({name, connection_->atom_name(name), nullptr, name, true, true});
  }
}

std::optional<Bytes> ClipboardThread::text_as_utf8(Bytes bytes, Atom type) {
  if (type == utf8_string_ || type == text_plain_utf8_) return bytes;
  if (type == string_) return latin1_to_utf8(bytes);
  if (type == compound_text_) {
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
    if (!owned_text_) return std::nullopt;
    return *owned_text_;
  }
  // Some owners answer any target with their one kind of data; only an offered text is text.
  const auto offered = offered_targets(deadline);
  // Programs older than UTF-8 offer only Latin-1 (STRING), COMPOUND_TEXT or TEXT in an
  // encoding they choose.
  for (Atom name : {utf8_string_, text_plain_utf8_, string_, compound_text_, text_}) {
    if (std::ranges::none_of(offered, [&](const Offer& o) { return o.atom == name; })) continue;
    auto read = read_target(name, kTextReadLimit, deadline);
    if (!read) return std::nullopt;
    // An owner that names no type for STRING still means Latin-1; a MIME name says its charset.
    Atom type = read->type;
    if (type == None || type == incr_ || name == text_plain_utf8_) type = name;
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
  // Exactly our content's targets; TARGETS, TIMESTAMP and MULTIPLE the manager answers itself,
  // and the text's other names too, as any owner of a text does (a conversion of a huge text
  // into an old encoding would only eat the little time we have while quitting).
  std::vector<long> atoms;
  for (const auto& t : owned_) {
    if (!t.derived) atoms.push_back(static_cast<long>(t.atom));
  }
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
