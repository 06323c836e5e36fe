// An editor that copies the way VS Code does with nothing selected: Ctrl+C puts the current
// line on the clipboard, with `vscode-editor-data` beside it saying whether the selection was
// empty. It owns its selections on the connection of its window, as every toolkit does.
//   corvane-test-line-copier LINE EDITOR_DATA_JSON [PRIMARY_TEXT]
// Prints "ready" once its window is mapped (and PRIMARY is held, when given), then "copied"
// after each Ctrl+C. Runs until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One record per selection, CLIPBOARD and PRIMARY, filled from the command line before either is
// owned and unchanged afterwards. Ctrl+C only takes ownership; the text travels later, when
// another client's SelectionRequest reaches main's loop and answer writes the matching record into
// that client's window.
struct Served {
  Atom selection;
  std::string text;
  std::string editor_data;  // empty: not offered
};

// Every request ends in one SelectionNotify, even a refused one, so the requestor is not left
// waiting. The data must be in the property before that event goes out.
void answer(Display* display, const XSelectionRequestEvent& request, const Served& served,
            Atom targets, Atom utf8, Atom editor_data) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Older clients may send None as the property; by convention the target's name then serves.
  reply.property = request.property == None ? request.target : request.property;
  if (request.target == targets) {
    // Xlib reads format 32 data as an array of C longs, which is what Atom is, so the vector can
    // be passed as it stands.
    std::vector<Atom> offered{targets, utf8};
    if (!served.editor_data.empty()) offered.push_back(editor_data);
    XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered.data()),
                    static_cast<int>(offered.size()));
  } else if (request.target == utf8 || request.target == XA_STRING) {
    XChangeProperty(display, request.requestor, reply.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(served.text.data()),
                    static_cast<int>(served.text.size()));
  } else if (request.target == editor_data && !served.editor_data.empty()) {
    XChangeProperty(display, request.requestor, reply.property, editor_data, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(served.editor_data.data()),
                    static_cast<int>(served.editor_data.size()));
  } else {
    // None tells the requestor it was refused. PRIMARY's editor data always ends here, since its
    // record leaves that string empty.
    reply.property = None;
  }
  XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LINE EDITOR_DATA_JSON [PRIMARY_TEXT]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom editor_data = XInternAtom(display, "vscode-editor-data", False);
  Served copied{clipboard, argv[1], argv[2]};
  Served primary{XA_PRIMARY, argc > 3 ? argv[3] : "", ""};

  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 300, 120, 0, 0, 0xFFFFFF);
  XStoreName(display, window, "line-copier");
  XClassHint hint{const_cast<char*>("line-copier"), const_cast<char*>("Line-copier")};
  XSetClassHint(display, window, &hint);
  // Format 32 needs a long here too; a pid_t's address would make Xlib read past it where long is
  // wider.
  const long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  // Selected before mapping, or MapNotify could be missed and the loop below would never end.
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  if (argc > 3) XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
  // The server has handled the ownership change before "ready" is printed, so a waiting script can
  // ask for PRIMARY at once.
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  for (XEvent event;;) {
    XNextEvent(display, &event);
    // Index 0 is the unshifted keysym, so Ctrl+Shift+C and Caps Lock match as well.
    if (event.type == KeyPress && (event.xkey.state & ControlMask) != 0 &&
        XLookupKeysym(&event.xkey, 0) == XK_c) {
      // The key press's own time lets the server ignore this claim if a later one already won.
      XSetSelectionOwner(display, clipboard, window, event.xkey.time);
      XSync(display, False);
      std::printf("copied\n");
      std::fflush(stdout);
    } else if (event.type == SelectionRequest) {
      const auto& request = event.xselectionrequest;
      answer(display, request, request.selection == clipboard ? copied : primary, targets, utf8,
             editor_data);
    }
  }
}
