#include "platform/linux/pages/focus_watch.hpp"

#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace corvane::linux_pages {
namespace {

// A change of the focus itself, as opposed to a grab taking the keyboard for a while. XI2 adds
// passive-grab modes of its own; the core protocol reports those as NotifyGrab/NotifyUngrab.
bool is_real_change(int mode) {
  static_assert(NotifyNormal == XINotifyNormal && NotifyWhileGrabbed == XINotifyWhileGrabbed);
  return mode == NotifyNormal || mode == NotifyWhileGrabbed;
}

// The focus left or reached the window itself, not a child of it or the window under the pointer.
bool concerns_the_window(int detail) {
  static_assert(NotifyInferior == XINotifyInferior && NotifyPointer == XINotifyPointer &&
                NotifyPointerRoot == XINotifyPointerRoot && NotifyDetailNone == XINotifyDetailNone);
  return detail != NotifyInferior && detail != NotifyPointer && detail != NotifyPointerRoot &&
         detail != NotifyDetailNone;
}

}  // namespace

FocusWatch::FocusWatch(GtkWindow* window, std::function<void()> lost)
    : window_(window), lost_(std::move(lost)) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (GDK_IS_X11_DISPLAY(display)) {
    int event = 0;
    int error = 0;
    if (!XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "XInputExtension", &xi_opcode_, &event,
                         &error)) {
      xi_opcode_ = -1;
    }
  }
  // Every event of the display, before GDK turns it into its own: a filter on the window alone
  // would depend on how GDK routes XI2 events to windows.
  gdk_window_add_filter(nullptr, &FocusWatch::on_x_event, this);
}

FocusWatch::~FocusWatch() { gdk_window_remove_filter(nullptr, &FocusWatch::on_x_event, this); }

GdkFilterReturn FocusWatch::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self_pointer) {
  auto* self = static_cast<FocusWatch*>(self_pointer);
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == FocusIn || event->type == FocusOut) {
    self->on_focus(event->xfocus.window, event->type == FocusIn, event->xfocus.mode,
                   event->xfocus.detail);
  } else if (event->type == GenericEvent && event->xcookie.extension == self->xi_opcode_ &&
             event->xcookie.data != nullptr &&
             (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
    // GDK has fetched the cookie's data before running filters.
    const auto* focus = static_cast<const XIFocusOutEvent*>(event->xcookie.data);
    self->on_focus(focus->event, event->xcookie.evtype == XI_FocusIn, focus->mode, focus->detail);
  }
  return GDK_FILTER_CONTINUE;
}

void FocusWatch::on_focus(unsigned long window, bool focus_in, int mode, int detail) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window_));
  if (own == nullptr || !GDK_IS_X11_WINDOW(own) || gdk_x11_window_get_xid(own) != window) return;
  if (!concerns_the_window(detail)) return;
  if (focus_in) {
    focused_ = true;
    return;
  }
  if (!is_real_change(mode) || !focused_) return;
  focused_ = false;
  // A window that is being hidden loses the focus too; that is not the user clicking away.
  if (gtk_widget_get_visible(GTK_WIDGET(window_)) && lost_) lost_();
}

}  // namespace corvane::linux_pages
