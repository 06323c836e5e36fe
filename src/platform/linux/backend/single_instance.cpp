#include "platform/linux/backend/single_instance.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::linux_backend {
namespace {

constexpr char kHello[] = "show\n";
constexpr char kAck[] = "ok\n";
// The running instance answers from its event loop; a second is plenty for an idle loop and
// short enough that a hung instance does not keep the new launch around.
constexpr int kAckWaitMs = 1000;
// A client that connects must say its word at once; one that stays silent this long is dropped.
constexpr int kHelloWaitMs = 200;

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A folder only this user can enter: ours, a real directory, nobody else may write or list it.
bool is_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// A folder whose entries only this user (or the system) can change: owned by us or by root, and
// writable by nobody else unless sticky, as /tmp is.
bool is_safe_parent(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != ::getuid() && info.st_uid != 0) return false;
  return (info.st_mode & 022) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// folder made 0700 if missing (its parent too, for a cache folder not made yet), then trusted
// only if it is private; false when it cannot be made or is not ours.
bool make_private_folder(const std::filesystem::path& folder, bool with_parent) {
  if (with_parent) {
    const std::filesystem::path parent = folder.parent_path();
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!is_safe_parent(parent)) return false;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return is_private_folder(folder);
}

// A socket's path must fit sockaddr_un (108 bytes with the terminating NUL).
bool fits_socket_address(const std::filesystem::path& path) {
  return path.string().size() < sizeof(sockaddr_un{}.sun_path);
}

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) {
    return std::unexpected("the instance socket path is too long: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

bool wait_readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) == 1 && (entry.revents & POLLIN) != 0;
}

}  // namespace

InstanceFolders instance_folders() {
  InstanceFolders folders;
  // Relative or empty values are invalid by the base-directory rules and ignored.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    folders.runtime = runtime;
  }
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    folders.cache = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    folders.cache = std::filesystem::path(home) / ".cache";
  }
  return folders;
}

std::expected<std::filesystem::path, std::string> instance_socket_path(
    std::string_view identifier, const InstanceFolders& folders) {
  const std::string name(identifier);
  if (folders.runtime && is_private_folder(*folders.runtime)) {
    return *folders.runtime / (name + ".sock");
  }
  // The folder logind makes for each user, when the variable did not reach this process.
  const std::filesystem::path run_user = folders.run_user / std::to_string(::getuid());
  if (is_private_folder(run_user) && fits_socket_address(run_user / (name + ".sock"))) {
    return run_user / (name + ".sock");
  }
  const std::filesystem::path shared =
      folders.temporary / (name + "-" + std::to_string(::getuid()));
  if (make_private_folder(shared, false)) return shared / "instance.sock";
  // Someone else made that name first, to catch our socket or to keep us from starting: it is
  // never used, and the socket goes where only this user can make folders.
  if (folders.cache) {
    const std::filesystem::path own = *folders.cache / name;
    if (fits_socket_address(own / "instance.sock") && make_private_folder(own, true)) {
      return own / "instance.sock";
    }
  }
  return std::unexpected(shared.string() +
                         " is not a private folder of this user, and no cache folder of this "
                         "user could take the instance socket");
}

std::expected<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>, std::string>
acquire_single_instance(const std::filesystem::path& socket_path) {
  const auto address = address_of(socket_path);
  if (!address) return std::unexpected(address.error());
  const auto* raw_address = reinterpret_cast<const sockaddr*>(&*address);

  // Two rounds: a launch that loses the race to bind finds the winner listening on the next.
  for (int round = 0; round < 2; ++round) {
    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() < 0) return std::unexpected(system_error("cannot create a socket"));
    if (::connect(client.get(), raw_address, sizeof(*address)) == 0) {
      if (peer_uid(client.get()) != ::getuid()) {
        return std::unexpected("the instance socket " + socket_path.string() +
                               " is held by another user");
      }
      // Best effort: whatever the running instance does, this launch ends.
      (void)!::send(client.get(), kHello, sizeof(kHello) - 1, MSG_NOSIGNAL);
      if (wait_readable(client.get(), kAckWaitMs)) {
        char ack[8];
        (void)!::recv(client.get(), ack, sizeof(ack), 0);
      }
      return HandedOver{};
    }
    if (errno == ECONNREFUSED) {
      // A socket nobody listens on is left over from a crash. Remove it only if it is a socket
      // of ours, never some other file put in its place.
      struct stat info {};
      if (::lstat(socket_path.c_str(), &info) == 0 &&
          (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())) {
        return std::unexpected(socket_path.string() + " is not this user's instance socket");
      }
      ::unlink(socket_path.c_str());
    } else if (errno != ENOENT) {
      return std::unexpected(system_error("cannot reach " + socket_path.string()));
    }

    Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (server.get() < 0) return std::unexpected(system_error("cannot create a socket"));
    const mode_t previous = ::umask(077);
    const int bound = ::bind(server.get(), raw_address, sizeof(*address));
    ::umask(previous);
    if (bound != 0) {
      if (errno == EADDRINUSE) continue;
      return std::unexpected(system_error("cannot bind " + socket_path.string()));
    }
    // A few launches at once are plenty; the queue only needs to hold them until the loop runs.
    if (::listen(server.get(), 8) != 0) {
      return std::unexpected(system_error("cannot listen on " + socket_path.string()));
    }
    return std::make_unique<InstanceGuard>(server.release(), socket_path);
  }
  return std::unexpected("another launch keeps taking " + socket_path.string());
}

InstanceGuard::InstanceGuard(int listen_fd, std::filesystem::path path)
    : listen_fd_(listen_fd), path_(std::move(path)) {}

InstanceGuard::~InstanceGuard() {
  while (!pending_.empty()) forget(pending_.front().get());
  if (source_id_ != 0) g_source_remove(source_id_);
  ::close(listen_fd_);
  ::unlink(path_.c_str());
}

void InstanceGuard::listen(std::function<void()> on_second_launch) {
  on_second_launch_ = std::move(on_second_launch);
  if (source_id_ == 0) {
    source_id_ = g_unix_fd_add(listen_fd_, G_IO_IN, &InstanceGuard::on_readable, this);
  }
}

gboolean InstanceGuard::on_readable(gint fd, GIOCondition, gpointer self_pointer) {
  auto* self = static_cast<InstanceGuard*>(self_pointer);
  Fd client(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (client.get() < 0) return G_SOURCE_CONTINUE;
  // Only a launch by the same user may bring our windows up.
  if (peer_uid(client.get()) != ::getuid()) return G_SOURCE_CONTINUE;
  auto pending = std::make_unique<PendingHello>(PendingHello{self, client.release()});
  pending->readable_id = g_unix_fd_add(pending->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                                       &InstanceGuard::on_hello, pending.get());
  pending->timeout_id =
      g_timeout_add(kHelloWaitMs, &InstanceGuard::on_hello_timeout, pending.get());
  self->pending_.push_back(std::move(pending));
  return G_SOURCE_CONTINUE;
}

gboolean InstanceGuard::on_hello(gint fd, GIOCondition, gpointer pending_pointer) {
  auto* pending = static_cast<PendingHello*>(pending_pointer);
  InstanceGuard* self = pending->guard;
  char hello[16];
  const ssize_t got = ::recv(fd, hello, sizeof(hello), 0);
  const bool said_hello = got == static_cast<ssize_t>(sizeof(kHello) - 1) &&
                          std::memcmp(hello, kHello, sizeof(kHello) - 1) == 0;
  if (said_hello) (void)!::send(fd, kAck, sizeof(kAck) - 1, MSG_NOSIGNAL);
  pending->readable_id = 0;  // removed by returning G_SOURCE_REMOVE
  self->forget(pending);
  if (said_hello && self->on_second_launch_) self->on_second_launch_();
  return G_SOURCE_REMOVE;
}

gboolean InstanceGuard::on_hello_timeout(gpointer pending_pointer) {
  auto* pending = static_cast<PendingHello*>(pending_pointer);
  pending->timeout_id = 0;  // removed by returning G_SOURCE_REMOVE
  pending->guard->forget(pending);
  return G_SOURCE_REMOVE;
}

void InstanceGuard::forget(PendingHello* pending) {
  if (pending->readable_id != 0) g_source_remove(pending->readable_id);
  if (pending->timeout_id != 0) g_source_remove(pending->timeout_id);
  ::close(pending->fd);
  pending_.remove_if([pending](const auto& entry) { return entry.get() == pending; });
}

}  // namespace corvane::linux_backend
