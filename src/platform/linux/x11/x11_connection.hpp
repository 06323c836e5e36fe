// One private X connection with its X errors kept to itself: errors on it are recorded for
// the code that caused them and never reach the process-wide handler (which GTK owns, and
// whose Xlib default would end the process).
#pragma once

#include <X11/Xlib.h>

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::x11 {

class XConnection {
 public:
  // display_name nullptr: $DISPLAY.
  static std::expected<std::unique_ptr<XConnection>, std::string> open(const char* display_name);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const std::string& name);  // interned once, then cached
  std::string atom_name(Atom atom);

  // Errors caused since the last call; flushes and waits for the server first.
  bool sync_and_take_error();

 private:
  explicit XConnection(Display* display) : display_(display) {}
  Display* display_;
  std::map<std::string, Atom> atoms_;
};

// A property as Xlib hands it over (format-32 items as longs), freed with XFree when it goes.
// `ok` is false where the request failed; `type` is None where there is no such property.
struct RawProperty {
  struct Free {
    void operator()(unsigned char* data) const { XFree(data); }
  };
  bool ok = false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long bytes_after = 0;
  std::unique_ptr<unsigned char, Free> data;
};
// At most `max_units` 32-bit units from the property's start.
RawProperty fetch_property(Display* display, Window window, Atom property, long max_units,
                           bool delete_after);

// A window property as bytes. Format-32 items come back from Xlib as longs; they are
// narrowed to 32 bits here so the bytes are what the owner meant.
struct PropertyValue {
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;
};
std::optional<PropertyValue> read_property(Display* display, Window window, Atom property,
                                           bool delete_after);
// The same read, with the bytes appended to `out` (the value's own bytes stay empty): a large
// transfer then lands in one buffer instead of being copied again per chunk.
std::optional<PropertyValue> append_property(Display* display, Window window, Atom property,
                                             bool delete_after, std::vector<unsigned char>& out);

// The 32-bit items of a format-32 property (atoms, windows, cardinals).
std::vector<unsigned long> property_items32(const PropertyValue& value);

}  // namespace corvane::x11
