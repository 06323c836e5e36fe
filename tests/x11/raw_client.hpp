// One X client written out in raw Xlib for the tests to play another application with: a
// connection and a window of its own, and a thread of its own that hands it every event.
#pragma once

#include <poll.h>

#include <X11/Xatom.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11/x11_connection.hpp"

namespace corvane::testing {

// One X client with a window of its own, running `on_event` for every event on its own thread
// until destroyed. The handler runs on that thread only.
class RawClient {
 public:
  explicit RawClient(std::function<void(RawClient&, XEvent&)> on_event)
      : on_event_(std::move(on_event)) {
    auto connection = x11::XConnection::open(nullptr);
    if (!connection) return;
    connection_ = std::move(*connection);
    display_ = connection_->display();
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, connection_->root(), -10, -10, 1, 1, 0, CopyFromParent,
                            InputOnly, CopyFromParent, CWEventMask, &attributes);
    XSync(display_, False);
  }
  ~RawClient() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return connection_ != nullptr; }
  Display* display() const { return display_; }
  Window window() const { return window_; }
  Atom atom(const std::string& name) { return connection_->atom(name); }
  std::string atom_name(Atom a) { return connection_->atom_name(a); }

  // A timestamp from the server, as taking a selection wants: our own property change's.
  Time server_time() {
    XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }
  bool own(Atom selection) {
    XSetSelectionOwner(display_, selection, window_, server_time());
    return XGetSelectionOwner(display_, selection) == window_;
  }
  void start() {
    thread_ = std::thread([this] { loop(); });
  }
  // Waits on this client's own connection for an event the handler has not seen; the wait
  // ends with the client, so a silent peer cannot hang a test.
  bool wait_for(const std::function<bool(const XEvent&)>& match, XEvent& out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &out);
        if (match(out)) return true;
      }
      if (stop_ || std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
  }
  void notify(const XSelectionRequestEvent& request, Atom property) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = property;
    reply.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }
  void put(Window window, Atom property, Atom type, const std::vector<std::uint8_t>& data) {
    XChangeProperty(display_, window, property, type, 8, PropModeReplace, data.data(),
                    static_cast<int>(data.size()));
  }
  void put_atoms(Window window, Atom property, Atom type, const std::vector<long>& atoms) {
    XChangeProperty(display_, window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
  }

 private:
  void loop() {
    XEvent event;
    while (!stop_) {
      if (wait_for([](const XEvent&) { return true; }, event)) on_event_(*this, event);
    }
  }
  std::function<void(RawClient&, XEvent&)> on_event_;
  std::unique_ptr<x11::XConnection> connection_;
  Display* display_ = nullptr;
  Window window_ = None;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace corvane::testing
