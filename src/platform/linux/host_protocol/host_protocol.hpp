// What the backend and the page host say to each other over their private socket. The page host
// is a child process that owns every GTK and WebKit object (the two web-view windows and the
// tray's menu); the backend keeps the tray icon, the shortcut, the clipboard and the service, and
// so starts and idles without loading either toolkit.
//
// A frame is a 4-byte little-endian length N, then N bytes: the operation, the window it is
// about (or kNoWindow for an operation that concerns none), and the payload. A bridge message
// (Deliver, PageMessage) travels as it is; every other payload is a JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop.hpp"

namespace corvane::linux_host_protocol {

// The page host finds its socket to the backend as this file descriptor.
inline constexpr int kPageHostFd = 3;

enum class HostOp : std::uint8_t {
  // backend -> page host, about one window
  Show = 1,
  Hide = 2,
  Focus = 3,
  Move = 4,     // {"x","y"}, physical pixels
  Resize = 5,   // {"width","height"}, physical pixels
  Deliver = 6,  // a script that hands the page one bridge message
  Reload = 11,  // load the page afresh: its web process ended (see WebProcessEnded)
  // backend -> page host, about no window
  ShowMenu = 7,     // {"x","y","time","items":[{"kind","id","text","checked"}]}
  ShowTooltip = 8,  // {"x","y"}: the program's name near that point
  HideTooltip = 9,
  Quit = 10,
  // page host -> backend, about one window
  PageMessage = 32,  // one bridge message, as the page sent it
  FocusLost = 33,
  CloseRequested = 34,
  PageLoaded = 35,
  // page host -> backend, about no window
  MenuChosen = 36,  // {"id","checked"}: checked is the state the choice asks for
  Scale = 37,       // {"scale"}: the integer scale GTK paints the windows at
  // {"windows":[0,1],"reason"}: these pages (numbered as in a frame's window byte) lost their
  // web process (a crash, an out-of-memory kill). The host does not load them again by itself:
  // the backend decides, under the same restart budget as the host's own end, and answers with
  // Reload.
  WebProcessEnded = 38,
};

// Whether an operation is about one window (and so its frame names one).
bool names_a_window(HostOp op);

struct Frame {
  HostOp op{};
  std::optional<WindowLabel> label;  // the window, for the operations that name one
  std::string payload;
};

// The window byte of a frame that concerns no window.
inline constexpr std::uint8_t kNoWindow = 0xff;

// A frame larger than this is a broken peer, not a message. Bridge messages carry the user's
// selection, which a clipboard read bounds at 256 MiB, with room for JSON escaping on top;
// a sender refuses a larger frame rather than break the stream.
inline constexpr std::size_t kMaxFrameBytes = 512u * 1024u * 1024u;
// Whether a payload of this size fits one frame (the operation and window take two bytes).
inline constexpr bool fits_in_frame(std::size_t payload_bytes) {
  return payload_bytes <= kMaxFrameBytes - 2;
}

std::string encode_frame(const Frame& frame);

// Collects bytes as they arrive and hands back every whole frame. A malformed frame (an unknown
// operation or window, or a length beyond the bound) breaks the reader: the frames before it are
// still handed back, then every later feed is an error, since the stream can no longer be
// trusted to be in step.
class FrameReader {
 public:
  std::expected<std::vector<Frame>, std::string> feed(std::string_view bytes);
  // Why the stream broke; empty while it is sound.
  const std::string& broken() const { return broken_; }

 private:
  std::string pending_;
  std::string broken_;
};

// What a WebProcessEnded frame carries; windows named twice or unknown are left out.
struct PagesEnded {
  std::vector<WindowLabel> windows;
  std::string reason;
};
std::string encode_pages_ended(const PagesEnded& ended);
std::optional<PagesEnded> decode_pages_ended(std::string_view payload);

// A JSON payload's object, or nothing when it is not one.
std::optional<nlohmann::json> decode_payload(std::string_view payload);
// A field of a payload object, or nothing when it is missing or of another type (an integer
// outside int's range included): the peer is our own, but a bad frame must not end a process.
std::optional<int> int_field(const nlohmann::json& object, const char* key);
std::optional<long long> integer_field(const nlohmann::json& object, const char* key);
std::optional<std::string> text_field(const nlohmann::json& object, const char* key);
std::optional<bool> flag_field(const nlohmann::json& object, const char* key);

}  // namespace corvane::linux_host_protocol
