// An X connection's events as a GLib source, so they are handled on the thread of a given main
// context. The socket alone is not enough to wait on: any round trip (a sync, a property read, a
// flush) may already have moved events into Xlib's queue, and the socket then stays quiet while
// they wait. So the queue is asked before every wait and after every poll.
#pragma once

#include <functional>

#include <X11/Xlib.h>
#include <glib.h>

namespace corvane::x11 {

class XEventSource {
 public:
  // on_event is called for each event, in order, and returns false to end the current batch at
  // once (what it called may have destroyed this source's owner); the rest wait for the next one.
  XEventSource(Display* display, GMainContext* context, const char* name,
               std::function<bool(const XEvent&)> on_event);
  ~XEventSource();
  XEventSource(const XEventSource&) = delete;
  XEventSource& operator=(const XEventSource&) = delete;

 private:
  GSource* source_;
};

}  // namespace corvane::x11
