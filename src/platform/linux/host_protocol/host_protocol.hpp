// What the backend and the page host say to each other over their private socket. The page host
// is a child process that owns every GTK and WebKit object (the two web-view windows and the
// tray's menu); the backend keeps the tray icon, the shortcut, the clipboard and the service, and
// so starts and idles without loading either toolkit.
//
// A frame is a 4-byte little-endian length N, then N bytes: the operation, the window it is
// about, and the payload. Numbers in payloads are decimal text separated by spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::linux_shell {

// The page host finds its socket to the backend as this file descriptor.
inline constexpr int kPageHostFd = 3;

enum class HostOp : std::uint8_t {
  // backend -> page host
  Show = 1,
  Hide = 2,
  Focus = 3,
  Move = 4,          // "x y", physical pixels
  Resize = 5,        // "width height", physical pixels
  Deliver = 6,       // a script that hands the page one bridge message
  ShowMenu = 7,      // JSON: {"x","y","time","items":[{"kind","id","text","checked"}]}
  ShowTooltip = 8,   // "x y": the program's name near that point
  HideTooltip = 9,
  Quit = 10,
  // page host -> backend
  PageMessage = 32,  // one bridge message, as the page sent it
  FocusLost = 33,
  CloseRequested = 34,
  PageLoaded = 35,
  MenuChosen = 36,   // "checked id": checked is 0 or 1
  Scale = 37,        // "scale": the integer scale GTK paints the windows at
};

struct Frame {
  HostOp op{};
  WindowLabel label = WindowLabel::Popup;
  std::string payload;
};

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

// "n" payloads.
std::optional<int> decode_int(std::string_view payload);
// "x y" payloads.
std::string encode_pair(int first, int second);
std::optional<std::pair<int, int>> decode_pair(std::string_view payload);

}  // namespace corvane::linux_shell
