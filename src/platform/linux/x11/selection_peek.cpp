#include "platform/linux/x11/selection_peek.hpp"

#include <poll.h>

#include <algorithm>

#include "platform/linux/x11/x11_connection.hpp"

namespace corvane::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the owner's answer to our conversion; false when the deadline passes first.
bool wait_for_notify(Display* display, Window window, XEvent& event, Clock::time_point deadline) {
  for (;;) {
    if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
    XEventsQueued(display, QueuedAfterReading);
  }
}

// The target's value as the owner put it in our property, or nothing.
std::optional<PropertyValue> convert(XConnection& c, Window window, Atom selection, Atom target,
                                     Clock::time_point deadline) {
  const Atom property = c.atom("CORVANE_PEEK");
  XConvertSelection(c.display(), selection, target, property, window, CurrentTime);
  XFlush(c.display());
  XEvent event;
  if (!wait_for_notify(c.display(), window, event, deadline)) return std::nullopt;
  if (event.xselection.property == None) return std::nullopt;
  auto value = read_property(c.display(), window, property, true);
  if (!value || value->type == c.atom("INCR")) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> peek_selection_target(const char* display_name, const char* selection,
                                                 const std::string& target,
                                                 std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  auto connection = XConnection::open(display_name);
  if (!connection) return std::nullopt;
  XConnection& c = **connection;
  const Atom selection_atom = c.atom(selection);
  if (XGetSelectionOwner(c.display(), selection_atom) == None) return std::nullopt;
  // An unmapped window of our own, only to receive the owner's answers; gone with the
  // connection.
  const Window window = XCreateSimpleWindow(c.display(), c.root(), 0, 0, 1, 1, 0, 0, 0);
  if (c.sync_and_take_error()) return std::nullopt;

  // Asking for the list first spares owners that do not answer an unknown target at all.
  auto targets = convert(c, window, selection_atom, c.atom("TARGETS"), deadline);
  if (!targets || targets->format != 32) return std::nullopt;
  const Atom wanted = c.atom(target);
  const auto offered = property_items32(*targets);
  if (std::ranges::find(offered, static_cast<unsigned long>(wanted)) == offered.end()) {
    return std::nullopt;
  }
  auto value = convert(c, window, selection_atom, wanted, deadline);
  if (!value) return std::nullopt;
  return std::string(value->bytes.begin(), value->bytes.end());
}

}  // namespace corvane::x11
