// corvane-pages: the page host, started by corvane with its socket as file descriptor 3.
#include <cstdio>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <gtk/gtk.h>

#include "platform/linux/host_protocol/host_protocol.hpp"
#include "platform/linux/pages/page_host.hpp"
#include "platform/linux/pages/render_environment.hpp"

int main() {
  using namespace corvane::linux_pages;
  using corvane::linux_host_protocol::kPageHostFd;
  struct stat info {};
  if (fstat(kPageHostFd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
    std::fputs("corvane-pages: this helper is started by corvane\n", stderr);
    return 2;
  }
  // WebKit's own processes are our children: the socket must not reach them, or they could speak
  // to the backend in our name, and the backend would not see us gone until they were too.
  fcntl(kPageHostFd, F_SETFD, FD_CLOEXEC);
  // The backend's end of the socket tells us when it goes away, but not while a page is busy:
  // ask the kernel to end us with it as well.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) return 0;

  prefer_cpu_page_rendering();
  // The windows, their accessibility tree and the menu carry the program's name, as before the
  // pages moved to a process of their own.
  g_set_prgname("corvane");
  // The backend knows our windows only through the X server (where they are, whose they are,
  // which has the focus), so they live there in a Wayland session too, through XWayland,
  // whatever GDK_BACKEND the session asks of GTK programs.
  g_setenv("GDK_BACKEND", "x11", TRUE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("corvane-pages: cannot open the X display\n", stderr);
    return 1;
  }
  auto host = PageHost::create(kPageHostFd);
  if (!host) {
    std::fprintf(stderr, "corvane-pages: %s\n", host.error().c_str());
    return 1;
  }
  (*host)->run();
  return 0;
}
