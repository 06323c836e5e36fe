#include "platform/linux/x11/x11_event_source.hpp"

#include <utility>

namespace corvane::x11 {
namespace {

struct Source {
  GSource base;
  Display* display;
  std::function<bool(const XEvent&)>* on_event;  // owned; freed when GLib finalizes the source
};

gboolean prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return XPending(reinterpret_cast<Source*>(source)->display) > 0;
}

gboolean check(GSource* source) { return XPending(reinterpret_cast<Source*>(source)->display) > 0; }

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* s = reinterpret_cast<Source*>(source);
  // GLib holds the source while it dispatches, so s stays valid even if a handler destroys its
  // owner; nothing else of the owner is touched after a handler says stop.
  while (XPending(s->display) > 0) {
    XEvent event;
    XNextEvent(s->display, &event);
    if (!(*s->on_event)(event)) return G_SOURCE_CONTINUE;
  }
  XFlush(s->display);
  return G_SOURCE_CONTINUE;
}

void finalize(GSource* source) { delete reinterpret_cast<Source*>(source)->on_event; }

// Not const: GLib takes the table by a non-const pointer.
GSourceFuncs funcs{prepare, check, dispatch, finalize, nullptr, nullptr};

}  // namespace

XEventSource::XEventSource(Display* display, GMainContext* context, const char* name,
                           std::function<bool(const XEvent&)> on_event)
    : source_(g_source_new(&funcs, sizeof(Source))) {
  auto* s = reinterpret_cast<Source*>(source_);
  s->display = display;
  s->on_event = new std::function<bool(const XEvent&)>(std::move(on_event));
  g_source_add_unix_fd(source_, ConnectionNumber(display), G_IO_IN);
  g_source_set_name(source_, name);
  g_source_attach(source_, context);
}

XEventSource::~XEventSource() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

}  // namespace corvane::x11
