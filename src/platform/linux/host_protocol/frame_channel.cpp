/*
 * Carries frames both ways over a non-blocking socket driven by a GLib main context. send()
 * appends to outgoing_ and flush() writes what the socket takes at once, leaving the rest to a
 * write source; on_readable() feeds received bytes to reader_ and hands the resulting frames to
 * events_.frame. Read and write errors, end of stream and malformed input all end in close_with(),
 * which sets fd_ to -1, the mark of a closed channel.
 */
#include "platform/linux/host_protocol/frame_channel.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::linux_host_protocol {
namespace {

GSource* watch(int fd, GIOCondition condition, GUnixFDSourceFunc callback, gpointer self,
               GMainContext* context) {
  GSource* source = g_unix_fd_source_new(fd, condition);
  // GLib calls this callback with the fd source signature, so the cast only suits the setter's
  // parameter type.
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(callback)),
                        self, nullptr);
  g_source_attach(source, context);
  // The caller keeps its own reference besides the context's, and drop() gives it back.
  return source;
}

void drop(GSource*& source) {
  if (source != nullptr) {
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
  }
}

}  // namespace

FrameChannel::FrameChannel(int fd, GMainContext* context, Events events)
    : fd_(fd),
      context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
      events_(std::move(events)) {}

// Takes over fd even on failure, when it is closed before the error is returned.
std::expected<std::unique_ptr<FrameChannel>, std::string> FrameChannel::create(
    int fd, GMainContext* context, Events events) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    // Read before close(), which may overwrite errno.
    const std::string why = std::strerror(errno);
    ::close(fd);
    return std::unexpected("the page host socket: " + why);
  }
  std::unique_ptr<FrameChannel> self(new FrameChannel(fd, context, std::move(events)));
  self->read_source_ = watch(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             &FrameChannel::on_readable, self.get(), context);
  return self;
}

FrameChannel::~FrameChannel() {
  drop(read_source_);
  drop(write_source_);
  if (fd_ >= 0) ::close(fd_);
  g_main_context_unref(context_);
}

// True means the frame was written or queued, not that the peer has read it.
bool FrameChannel::send(const Frame& frame) {
  if (fd_ < 0 || !fits_in_frame(frame.payload.size())) return false;
  outgoing_ += encode_frame(frame);
  flush();
  return fd_ >= 0;
}

void FrameChannel::flush() {
  while (fd_ >= 0 && outgoing_at_ < outgoing_.size()) {
    // MSG_NOSIGNAL: a peer that is gone is reported here, not by a SIGPIPE that ends us.
    const ssize_t sent =
        ::send(fd_, outgoing_.data() + outgoing_at_, outgoing_.size() - outgoing_at_, MSG_NOSIGNAL);
    if (sent > 0) {
      // A partial write only moves the offset: with 100 bytes waiting and 60 taken, the next round
      // offers the other 40.
      outgoing_at_ += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // One source is enough, since later frames are appended behind the waiting bytes and keep
      // their order.
      if (write_source_ == nullptr) {
        write_source_ = watch(fd_, G_IO_OUT, &FrameChannel::on_writable, this, context_);
      }
      return;
    }
    close_with(std::string("writing to the peer: ") + std::strerror(errno));
    return;
  }
  outgoing_.clear();
  outgoing_at_ = 0;
  drop(write_source_);
}

gboolean FrameChannel::on_writable(gint, GIOCondition, gpointer self_pointer) {
  auto* self = static_cast<FrameChannel*>(self_pointer);
  // flush() drops this source when it is done; keep GLib from touching it afterwards.
  GSource* current = self->write_source_;
  g_source_ref(current);
  self->flush();
  const bool still_waiting = self->write_source_ == current;
  g_source_unref(current);
  return still_waiting ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean FrameChannel::on_readable(gint fd, GIOCondition, gpointer self_pointer) {
  auto* self = static_cast<FrameChannel*>(self_pointer);
  char buffer[64 * 1024];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return G_SOURCE_CONTINUE;
  }
  if (got <= 0) {
    self->close_with(got == 0 ? "the peer closed the connection"
                              : std::string("reading from the peer: ") + std::strerror(errno));
    return G_SOURCE_REMOVE;
  }
  auto frames = self->reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  if (!frames) {
    self->close_with("a malformed message: " + frames.error());
    return G_SOURCE_REMOVE;
  }
  for (auto& frame : *frames) {
    // A handler may have closed the channel, for instance by a send that failed; the remaining
    // frames are then dropped.
    if (self->fd_ < 0) break;
    if (self->events_.frame) self->events_.frame(std::move(frame));
  }
  // Checked after the loop, so frames already decoded are delivered before the channel closes.
  if (!self->reader_.broken().empty())
    self->close_with("a malformed message: " + self->reader_.broken());
  return self->fd_ >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void FrameChannel::close_with(const std::string& why) {
  if (fd_ < 0) return;
  // The sources are only marked destroyed here; a callback in progress finishes safely.
  if (read_source_ != nullptr) g_source_destroy(read_source_);
  if (write_source_ != nullptr) g_source_destroy(write_source_);
  ::close(fd_);
  // Set before events_.closed runs, so a send() from that handler returns false and a second close
  // does nothing.
  fd_ = -1;
  outgoing_.clear();
  outgoing_at_ = 0;
  if (events_.closed) events_.closed(why);
}

}  // namespace corvane::linux_host_protocol
