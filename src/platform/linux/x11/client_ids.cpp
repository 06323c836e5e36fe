#include "platform/linux/x11/client_ids.hpp"

// The connection's own resource mask is only in Xlib's internal display structure, and this
// one file reads it there, apart from any code whose names Xlibint.h's macros could clash with.
#include <X11/Xlibint.h>

namespace corvane::x11 {

bool same_x_client(Display* display, Window a, Window b) {
  const XID mask = display->resource_mask;
  return (a & ~mask) == (b & ~mask);
}

}  // namespace corvane::x11
