// The X server going away (killed, crashed, the session ended) under a running backend. Xlib's
// own answer is to print "X connection broken" and call exit() from whichever thread noticed,
// with the other threads still running and the settings' last quiet period unwritten. This
// replaces it, for every connection of the process, with the program's own way out.
#pragma once

namespace corvane::x11 {

// The status the process ends with when its X server is gone.
inline constexpr int kXServerLostStatus = 3;

// Runs on the thread that noticed, once for the whole process (a second connection failing at
// the same moment waits for the first to finish); must not return control to Xlib. The text is
// the display's name as Xlib knows it.
using XServerLostAction = void (*)(const char* display_name);

// Installs the process-wide I/O error handler: it runs `action`, then ends the process at once
// with kXServerLostStatus (no atexit work, no static destructors: the other threads still hold
// objects those would pull away).
void leave_when_x_server_lost(XServerLostAction action);

}  // namespace corvane::x11
