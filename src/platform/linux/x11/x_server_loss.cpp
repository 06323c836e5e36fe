#include "platform/linux/x11/x_server_loss.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>

namespace corvane::x11 {

namespace {

std::atomic<XServerLostAction> g_action{nullptr};
std::atomic_flag g_leaving = ATOMIC_FLAG_INIT;

int on_io_error(Display* display) {
  if (g_leaving.test_and_set()) {
    // Another connection noticed first and is on its way out; returning would let Xlib exit()
    // under it, so this thread waits for the process to end.
    for (;;) pause();
  }
  if (const XServerLostAction action = g_action.load()) {
    action(display != nullptr ? DisplayString(display) : "");
  }
  _exit(kXServerLostStatus);
}

}  // namespace

void leave_when_x_server_lost(XServerLostAction action) {
  g_action.store(action);
  XSetIOErrorHandler(&on_io_error);
}

}  // namespace corvane::x11
