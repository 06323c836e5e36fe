#include "platform/linux/pages/render_environment.hpp"

#include <cstdlib>

namespace corvane::linux_pages {

void prefer_cpu_page_rendering() {
  // GDK otherwise probes GLX at start-up for the first GTK program on a display, loading the
  // same software rasteriser; neither our windows nor the tray draw with GL.
  setenv("GDK_GL", "disable", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // The render device WebKit would otherwise ask EGL for; an empty value counts as unset, and
  // the null device gives a GPU allocator nothing to open, which WebKit takes as no GPU.
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 0);
}

}  // namespace corvane::linux_pages
