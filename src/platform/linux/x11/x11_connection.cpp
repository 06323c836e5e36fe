/*
 * Opens X connections on which a protocol error becomes a flag instead of ending the program, and
 * reads window properties through them. Opening registers the display in a shared, mutex-guarded
 * set and hooks its error codes; the hook then marks that display as failed, and a later sync
 * reports and clears the mark. Property reads run from one raw fetch through an append step that
 * packs items into plain bytes, which can be unpacked again into 32-bit values.
 */
#include "platform/linux/x11/x11_connection.hpp"

#include <X11/Xlibint.h>
#undef min
#undef max

#include <cstring>
#include <mutex>
#include <set>

namespace corvane::x11 {

namespace {

// Which of our connections saw an error since it last asked. Errors arrive on the thread that
// reads the connection's replies, which is the one thread using that connection.
std::mutex g_errors_mutex;
std::set<Display*> g_connections;
std::set<Display*> g_failed;

Bool record_error(Display* display, XErrorEvent*, xError*) {
  std::lock_guard lock(g_errors_mutex);
  if (!g_connections.contains(display)) return True;
  g_failed.insert(display);
  return False;  // handled: the process-wide handler never sees it
}

}  // namespace

std::expected<std::unique_ptr<XConnection>, std::string> XConnection::open(
    const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) {
    // With a null name, XDisplayName supplies the name Xlib tried, so the message still says which
    // display failed.
    return std::unexpected("cannot open the X display " +
                           std::string(display_name ? display_name : XDisplayName(nullptr)));
  }
  {
    std::lock_guard lock(g_errors_mutex);
    g_connections.insert(display);
  }
  // Core error codes run from 1 to 127 and extensions' above; every one is kept on this
  // connection, so a vanished window or a refused request is a value, never a crash.
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, record_error);
  return std::unique_ptr<XConnection>(new XConnection(display));
}

XConnection::~XConnection() {
  // Closing still syncs with the server and can deliver late errors, so the display stays
  // registered until that is over.
  XCloseDisplay(display_);
  std::lock_guard lock(g_errors_mutex);
  g_connections.erase(display_);
  g_failed.erase(display_);
}

Atom XConnection::atom(const std::string& name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  // False creates a missing atom. Atoms keep their value as long as the server runs, so a cached
  // one needs no second round trip.
  const Atom value = XInternAtom(display_, name.c_str(), False);
  atoms_.emplace(name, value);
  return value;
}

std::string XConnection::atom_name(Atom atom) {
  for (const auto& [name, value] : atoms_) {
    if (value == atom) return name;
  }
  char* raw = XGetAtomName(display_, atom);
  // An invalid atom gives an empty name and also leaves the connection marked as failed.
  if (raw == nullptr) return {};
  std::string name(raw);
  XFree(raw);
  atoms_.emplace(name, atom);
  return name;
}

bool XConnection::sync_and_take_error() {
  XSync(display_, False);
  // Locked only after XSync, because record_error takes the same mutex on this thread while XSync
  // reads replies.
  std::lock_guard lock(g_errors_mutex);
  // Several errors since the last call count as one; call this beforehand to keep earlier failures
  // out of the answer.
  return g_failed.erase(display_) > 0;
}

std::optional<PropertyValue> read_property(Display* display, Window window, Atom property,
                                           bool delete_after) {
  std::vector<unsigned char> bytes;
  auto value = append_property(display, window, property, delete_after, bytes);
  if (value) value->bytes = std::move(bytes);
  return value;
}

RawProperty fetch_property(Display* display, Window window, Atom property, long max_units,
                           bool delete_after) {
  RawProperty raw;
  unsigned char* data = nullptr;
  raw.ok = XGetWindowProperty(display, window, property, 0, max_units, delete_after ? True : False,
                              AnyPropertyType, &raw.type, &raw.format, &raw.count, &raw.bytes_after,
                              &data) == Success;
  raw.data.reset(data);
  return raw;
}

std::optional<PropertyValue> append_property(Display* display, Window window, Atom property,
                                             bool delete_after, std::vector<unsigned char>& out) {
  // The length is in 32-bit units; this asks for everything the server will hand over.
  const RawProperty raw = fetch_property(display, window, property, 0x1FFFFFFF, delete_after);
  // A missing property has type None; an existing but empty one passes and yields a value without
  // bytes.
  if (!raw.ok || raw.type == None) return std::nullopt;
  const unsigned char* data = raw.data.get();
  const unsigned long count = raw.count;
  PropertyValue value;
  value.type = raw.type;
  value.format = raw.format;
  if (value.format == 8) {
    out.insert(out.end(), data, data + count);
  } else if (value.format == 16) {
    const auto* items = reinterpret_cast<const short*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      std::uint16_t v = static_cast<std::uint16_t>(items[i]);
      const auto* b = reinterpret_cast<const unsigned char*>(&v);
      out.insert(out.end(), b, b + 2);
    }
  } else if (value.format == 32) {
    // Xlib returns format 32 as longs, 8 bytes each on 64-bit systems: three atoms fill 24 bytes
    // here and become 12 in out.
    const auto* items = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      std::uint32_t v = static_cast<std::uint32_t>(items[i]);
      const auto* b = reinterpret_cast<const unsigned char*>(&v);
      out.insert(out.end(), b, b + 4);
    }
  }
  return value;
}

std::vector<unsigned long> property_items32(const PropertyValue& value) {
  std::vector<unsigned long> items;
  if (value.format != 32) return items;
  // Undoes that packing, 12 bytes giving three items; a tail shorter than 4 bytes is ignored.
  for (std::size_t i = 0; i + 4 <= value.bytes.size(); i += 4) {
    std::uint32_t v;
    std::memcpy(&v, value.bytes.data() + i, 4);
    items.push_back(v);
  }
  return items;
}

}  // namespace corvane::x11
