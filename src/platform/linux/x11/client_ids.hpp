// Which X client made a window, told from the window's id alone.
#pragma once

#include <X11/Xlib.h>

namespace corvane::x11 {

// The server hands each client a block of resource ids: the bits outside the resource mask
// name the client, and the mask is the same for every client of a server (the X-Resource
// extension reports exactly these blocks). Every window a client made carries its bits, so two
// windows of one program (its top-level and the hidden window it fetches selections with)
// compare equal here.
bool same_x_client(Display* display, Window a, Window b);

}  // namespace corvane::x11
