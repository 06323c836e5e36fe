// One end of the backend <-> page host socket, on a GLib main context: frames are read as they
// arrive and written without ever blocking the loop (what the peer has not taken yet waits here).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <glib.h>

#include "platform/linux/host_protocol/host_protocol.hpp"

namespace corvane::linux_host_protocol {

class FrameChannel {
 public:
  struct Events {
    std::function<void(Frame)> frame;
    // The peer hung up or sent something malformed; nothing more is read or written after it.
    // Must not destroy the channel itself: it is called from inside the channel.
    std::function<void(const std::string& why)> closed;
  };
  // Takes ownership of fd (a connected stream socket). context nullptr: the default one.
  static std::expected<std::unique_ptr<FrameChannel>, std::string> create(int fd,
                                                                          GMainContext* context,
                                                                          Events events);
  ~FrameChannel();
  FrameChannel(const FrameChannel&) = delete;
  FrameChannel& operator=(const FrameChannel&) = delete;

  // Queues one frame; false once the channel is closed, or for a frame beyond kMaxFrameBytes
  // (refused whole, the channel stays usable).
  bool send(const Frame& frame);

 private:
  FrameChannel(int fd, GMainContext* context, Events events);
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);
  void flush();
  void close_with(const std::string& why);

  int fd_;
  GMainContext* context_;
  Events events_;
  FrameReader reader_;
  std::string outgoing_;
  std::size_t outgoing_at_ = 0;
  GSource* read_source_ = nullptr;
  GSource* write_source_ = nullptr;
};

}  // namespace corvane::linux_host_protocol
