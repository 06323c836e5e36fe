// The X11 clipboard against other clients written out in raw Xlib, each on its own connection
// and thread: a clipboard manager that saves our content when we go, an owner that answers
// one request late, and an owner that trickles an INCR transfer. Skips without a display.
#include <gtest/gtest.h>
#include <poll.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "eventually.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "platform/linux/x11/x11_desktop.hpp"
#include "raw_client.hpp"

namespace corvane::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Content = std::map<std::string, Bytes>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A clipboard manager as the freedesktop convention has it: asked to SAVE_TARGETS, it reads
// the CLIPBOARD's TARGETS, then every listed target in one MULTIPLE request, takes the
// CLIPBOARD and only then answers.
class TestManager {
 public:
  TestManager() : client_([this](RawClient& c, XEvent& e) { handle(c, e); }) {
    if (!client_.ok() || !client_.own(client_.atom("CLIPBOARD_MANAGER"))) return;
    client_.start();
    running_ = true;
  }
  bool running() const { return running_; }
  Content saved() {
    std::lock_guard lock(mutex_);
    return saved_;
  }
  bool owns_clipboard() {
    // Asked on a connection of its own: the manager's is busy on its thread.
    Display* d = XOpenDisplay(nullptr);
    const bool owns = XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)) == client_.window();
    XCloseDisplay(d);
    return owns;
  }

 private:
  std::optional<x11::PropertyValue> convert(RawClient& c, Atom target, Atom property) {
    XConvertSelection(c.display(), c.atom("CLIPBOARD"), target, property, c.window(), CurrentTime);
    XEvent event;
    if (!c.wait_for([&](const XEvent& e) { return e.type == SelectionNotify; }, event) ||
        event.xselection.property == None)
      return std::nullopt;
    return x11::read_property(c.display(), c.window(), property, false);
  }
  void handle(RawClient& c, XEvent& event) {
    if (event.type != SelectionRequest) return;
    const XSelectionRequestEvent request = event.xselectionrequest;
    if (request.target != c.atom("SAVE_TARGETS")) return c.notify(request, None);
    // The owner names what to save; each must also be among its TARGETS.
    auto listed = x11::read_property(c.display(), request.requestor, request.property, false);
    auto offered = convert(c, c.atom("TARGETS"), c.atom("T_TARGETS"));
    if (!listed || !offered) return c.notify(request, None);
    const auto offered_atoms = x11::property_items32(*offered);
    std::vector<long> pairs;
    for (unsigned long target : x11::property_items32(*listed)) {
      if (std::ranges::find(offered_atoms, target) == offered_atoms.end()) continue;
      pairs.push_back(static_cast<long>(target));
      pairs.push_back(static_cast<long>(c.atom("T_SAVE_" + std::to_string(pairs.size()))));
    }
    c.put_atoms(c.window(), c.atom("T_PAIRS"), c.atom("ATOM_PAIR"), pairs);
    auto answered = convert(c, c.atom("MULTIPLE"), c.atom("T_PAIRS"));
    if (!answered) return c.notify(request, None);
    const auto results = x11::property_items32(*answered);
    Content saved;
    for (std::size_t i = 0; i + 1 < results.size(); i += 2) {
      if (results[i] == None) continue;
      auto value = x11::read_property(c.display(), c.window(), results[i + 1], true);
      if (value) saved[c.atom_name(results[i])] = value->bytes;
    }
    {
      std::lock_guard lock(mutex_);
      saved_ = std::move(saved);
    }
    c.own(c.atom("CLIPBOARD"));
    c.notify(request, request.property);
  }

  std::mutex mutex_;
  Content saved_;
  RawClient client_;
  bool running_ = false;
};

bool has_display() { return std::getenv("DISPLAY") != nullptr; }

struct HandoverCase {
  const char* name;
  std::function<void(Clipboard&)> fill;
  Content expected;
};

TEST(X11ClipboardHandover, ManagerKeepsExactlyOurContentAfterWeGo) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY; the X11 suite runs under scripts/with-display";
  const std::string text = "안녕하세요, 남겨 주세요.";
  const std::string html = "<b>안녕</b>";
  const std::vector<HandoverCase> cases = {
      {"written text",
       [&](Clipboard& c) { ASSERT_TRUE(c.write_text(text, false).written); },
       {{"UTF8_STRING", bytes_of(text)}, {"text/plain;charset=utf-8", bytes_of(text)}}},
      {"restored text and HTML",
       [&](Clipboard& c) {
         c.restore_snapshot({{{"UTF8_STRING", bytes_of(text)}, {"text/html", bytes_of(html)}}});
       },
       {{"UTF8_STRING", bytes_of(text)},
        {"text/html", bytes_of(html)},
        {"text/plain;charset=utf-8", bytes_of(text)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestManager manager;
    ASSERT_TRUE(manager.running()) << "the test manager could not take CLIPBOARD_MANAGER";
    {
      auto clipboard = x11::create_x11_clipboard();
      ASSERT_TRUE(clipboard) << clipboard.error();
      c.fill(**clipboard);
    }
    EXPECT_EQ(manager.saved(), c.expected);
    EXPECT_TRUE(eventually([&] { return manager.owns_clipboard(); }));
  }
}

// An owner that answers the text request only after it has answered the next one, and into the
// property that text request named: the answer arrives after we stopped waiting for it.
TEST(X11ClipboardLateAnswer, LandsInNoLaterRead) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY; the X11 suite runs under scripts/with-display";
  const Bytes late_text = bytes_of("late text");
  const Bytes html = bytes_of("<p>html</p>");
  std::optional<XSelectionRequestEvent> held;
  RawClient owner([&](RawClient& c, XEvent& event) {
    if (event.type != SelectionRequest) return;
    const XSelectionRequestEvent request = event.xselectionrequest;
    const std::string target = c.atom_name(request.target);
    if (target == "TARGETS") {
      c.put_atoms(request.requestor, request.property, XA_ATOM,
                  {static_cast<long>(c.atom("TARGETS")), static_cast<long>(c.atom("UTF8_STRING")),
                   static_cast<long>(c.atom("text/html"))});
      c.notify(request, request.property);
    } else if (target == "UTF8_STRING") {
      held = request;
    } else if (target == "text/html") {
      c.put(request.requestor, request.property, request.target, html);
      if (held) {
        c.put(held->requestor, held->property, held->target, late_text);
        c.notify(*held, held->property);
      }
      c.notify(request, request.property);
    } else {
      c.notify(request, None);
    }
  });
  ASSERT_TRUE(owner.ok());
  ASSERT_TRUE(owner.own(owner.atom("CLIPBOARD")));
  owner.start();
  auto clipboard = x11::create_x11_clipboard();
  ASSERT_TRUE(clipboard) << clipboard.error();

  const ClipboardSnapshot snapshot = (*clipboard)->take_snapshot();
  ASSERT_EQ(snapshot.entries.size(), 1u);
  EXPECT_EQ(snapshot.entries[0].format, "text/html");
  EXPECT_EQ(snapshot.entries[0].data, html);
}

// An owner that sends its text by INCR one byte at a time, slowly enough that each chunk is in
// time but the whole would take far longer than a read may: the read gives up with nothing.
TEST(X11ClipboardTricklingOwner, ReadGivesUpAtItsBound) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY; the X11 suite runs under scripts/with-display";
  const Bytes text = bytes_of("0123456789ABCDEF");
  std::optional<XSelectionRequestEvent> transfer;
  std::atomic<std::size_t> sent = 0;
  RawClient owner([&](RawClient& c, XEvent& event) {
    if (event.type == SelectionRequest) {
      const XSelectionRequestEvent request = event.xselectionrequest;
      if (request.target == c.atom("TARGETS")) {
        c.put_atoms(request.requestor, request.property, XA_ATOM,
                    {static_cast<long>(c.atom("UTF8_STRING"))});
      } else if (request.target == c.atom("UTF8_STRING")) {
        XSelectInput(c.display(), request.requestor, PropertyChangeMask);
        c.put_atoms(request.requestor, request.property, c.atom("INCR"),
                    {static_cast<long>(text.size())});
        transfer = request;
      } else {
        return c.notify(request, None);
      }
      c.notify(request, request.property);
    } else if (event.type == PropertyNotify && transfer &&
               event.xproperty.window == transfer->requestor &&
               event.xproperty.atom == transfer->property &&
               event.xproperty.state == PropertyDelete && sent <= text.size()) {
      // Each chunk well inside the reader's wait for one, sixteen of them far past its bound.
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
      const Bytes chunk = sent < text.size() ? Bytes{text[sent]} : Bytes{};
      c.put(transfer->requestor, transfer->property, transfer->target, chunk);
      XFlush(c.display());
      ++sent;
    }
  });
  ASSERT_TRUE(owner.ok());
  ASSERT_TRUE(owner.own(owner.atom("CLIPBOARD")));
  owner.start();
  auto clipboard = x11::create_x11_clipboard();
  ASSERT_TRUE(clipboard) << clipboard.error();

  EXPECT_EQ((*clipboard)->read_text(), std::nullopt);
  EXPECT_GT(sent, 1u) << "the owner never got to trickle; the test proves nothing";
}

}  // namespace
}  // namespace corvane::testing
