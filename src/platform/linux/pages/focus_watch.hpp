// Tells when a top-level window really loses the keyboard focus. X moves the focus away, for
// the length of a keyboard grab, from whatever window has it: our own global shortcut (a passive
// key grab), a screenshot key, a window manager's key bindings. GTK reports those as focus
// loss, and its focus events carry no mode to tell them apart, so this reads the X events
// themselves: a focus-out caused by a grab or its end is not focus loss; one that happens
// normally or while a grab is held is.
#pragma once

#include <functional>

#include <gtk/gtk.h>

namespace corvane::linux_pages {

class FocusWatch {
 public:
  // lost runs on the GTK thread, once per real loss of the focus of window (an X11 toplevel).
  FocusWatch(GtkWindow* window, std::function<void()> lost);
  ~FocusWatch();
  FocusWatch(const FocusWatch&) = delete;
  FocusWatch& operator=(const FocusWatch&) = delete;

 private:
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  void on_focus(unsigned long window, bool focus_in, int mode, int detail);

  GtkWindow* window_;
  std::function<void()> lost_;
  int xi_opcode_ = -1;    // the X Input extension's opcode; -1 when the server has none
  bool focused_ = false;  // one loss per focus: both the core and the XI2 event may come
};

}  // namespace corvane::linux_pages
