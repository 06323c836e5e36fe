// An incremental Server-Sent Events decoder, by the event-stream rules rather than by guessing:
// lines end in LF, CRLF or CR (a CR at the end of one piece and an LF at the start of the next
// are one line end); a line starting with ':' is a comment; "field: value" loses one space after
// the colon, and a line without a colon is a field with an empty value; "data" lines of one
// event are joined with LF; a blank line dispatches the event when it has data; every other
// field (event, id, retry, …) is ignored; one leading byte-order mark is dropped; an event still
// open at the end of the stream is dropped. Pieces may be cut anywhere, inside a character too:
// the events are exactly those of the whole stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

class SseDecoder {
 public:
  // Receives each event's data, valid UTF-8 (ill-formed sequences become U+FFFD).
  class Handler {
   public:
    virtual ~Handler() = default;
    // False stops the decoding: the rest of the piece is not read.
    virtual bool on_event(std::string_view data) = 0;
  };

  // A hostile server may send one line without end; past this a line, or an event's data, is
  // not an event we could use, and reading on would fill memory.
  static constexpr std::size_t kDefaultMaxEventBytes = 8u << 20;
  explicit SseDecoder(std::size_t max_event_bytes = kDefaultMaxEventBytes)
      : max_event_bytes_(max_event_bytes) {}

  enum class Status { Reading, Stopped, TooLong };
  // Feeds one piece. Once Stopped or TooLong, every later piece is ignored.
  Status feed(std::string_view piece, Handler& handler);

  template <typename OnEvent>
  Status feed_to(std::string_view piece, OnEvent&& on_event) {
    struct Adapter final : Handler {
      explicit Adapter(OnEvent& f) : f(f) {}
      bool on_event(std::string_view data) override { return f(data); }
      OnEvent& f;
    } adapter(on_event);
    return feed(piece, adapter);
  }

 private:
  void take(std::string_view bytes, Handler& handler);
  void take_line(std::string_view line, Handler& handler);

  const std::size_t max_event_bytes_;
  std::string partial_line_;  // a line cut by the end of a piece
  std::string data_;          // the open event's data lines, each followed by LF
  bool after_cr_ = false;     // the last piece ended in CR: an LF opening the next belongs to it
  int bom_matched_ = 0;       // bytes of a leading byte-order mark seen; -1 once decided
  Status status_ = Status::Reading;
};

}  // namespace corvane
