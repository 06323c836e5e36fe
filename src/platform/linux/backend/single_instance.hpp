// One running copy per user: a UNIX socket named by the identifier in the user's runtime folder.
// The first launch listens on it; a later launch connects, says so, and ends.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <glib.h>

namespace corvane::linux_backend {

// Where the socket may live, each in a folder only this user can have made or can make.
struct InstanceFolders {
  std::optional<std::filesystem::path> runtime;  // $XDG_RUNTIME_DIR
  std::filesystem::path run_user = "/run/user";  // the system's runtime folders, one per uid
  std::filesystem::path temporary = "/tmp";
  std::optional<std::filesystem::path> cache;  // $XDG_CACHE_HOME, else ~/.cache
};
// The folders of this process's environment.
InstanceFolders instance_folders();

// The socket's path, in the first of: $XDG_RUNTIME_DIR/<identifier>.sock when that folder is
// private; /run/user/<uid>/<identifier>.sock likewise; /tmp/<identifier>-<uid>/instance.sock in a
// folder of our own with mode 0700; and, when another user made that name first, the same socket
// in <cache>/<identifier>, made 0700 in a cache folder of this user. A folder of someone else's
// is never used.
std::expected<std::filesystem::path, std::string> instance_socket_path(
    std::string_view identifier, const InstanceFolders& folders = instance_folders());

class InstanceGuard {
 public:
  InstanceGuard(int listen_fd, std::filesystem::path path);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Starts answering later launches from the GLib main loop; on_second_launch runs on the
  // loop's thread once per later launch of the same user.
  void listen(std::function<void()> on_second_launch);

 private:
  // A launch that has connected and has yet to say hello. It is waited for by the main loop,
  // never on it, so a silent client cannot hold the popup or the tray up.
  struct PendingHello {
    InstanceGuard* guard;
    int fd;
    guint readable_id = 0;
    guint timeout_id = 0;
  };
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_hello(gint fd, GIOCondition condition, gpointer pending);
  static gboolean on_hello_timeout(gpointer pending);
  // Drops a pending launch: its sources, its socket and its entry.
  void forget(PendingHello* pending);

  int listen_fd_;
  std::filesystem::path path_;
  guint source_id_ = 0;
  std::function<void()> on_second_launch_;
  std::list<std::unique_ptr<PendingHello>> pending_;
};

// Another instance of the same user runs and was told about this launch (or could not be told
// in time: the launch ends all the same).
struct HandedOver {};

// Either this process is the instance now (the guard holds the socket until destroyed), or
// another one runs. Fails when the socket can be neither bound nor reached, or when whoever
// listens on it is another user.
std::expected<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>, std::string>
acquire_single_instance(const std::filesystem::path& socket_path);

}  // namespace corvane::linux_backend
