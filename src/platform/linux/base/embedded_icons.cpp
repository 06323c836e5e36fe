#include "platform/linux/base/embedded_icons.hpp"

#include <cstring>
#include <optional>

#include <pthread.h>

#include "core/app_identity.hpp"
#include "icon_assets.hpp"

namespace corvane::linux_shell {
namespace {

constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

std::span<const unsigned char> icon_bytes(std::string_view path) {
  const EmbeddedAsset* asset = find_icon_assets(path);
  return asset != nullptr ? asset->bytes : std::span<const unsigned char>{};
}

struct ThreadJob {
  std::optional<std::expected<AppContext, std::string>> result;
};

void* run_job(void* pointer) {
  auto* job = static_cast<ThreadJob*>(pointer);
  job->result = build_app_context();
  return nullptr;
}

}  // namespace

std::vector<std::span<const unsigned char>> window_icon_pngs() {
  std::vector<std::span<const unsigned char>> pngs;
  for (const char* size : {"16", "24", "32", "48", "64", "128", "256"}) {
    const auto png = icon_bytes(std::string("hicolor/") + size + "x" + size + "/apps/" +
                                std::string(kAppIdentifier) + ".png");
    if (!png.empty()) pngs.push_back(png);
  }
  return pngs;
}

std::expected<AppContext, std::string> build_app_context() {
  AppContext context;
  context.tray_png = icon_bytes("tray-32.png");
  if (context.tray_png.empty()) return std::unexpected("the tray image is not embedded");
  return context;
}

std::expected<AppContext, ContextThreadError> build_app_context_on_thread() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return std::unexpected(ContextThreadError{true, "cannot prepare the context thread"});
  }
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  ThreadJob job;
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, &run_job, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    return std::unexpected(ContextThreadError{
        true, std::string("cannot start the context thread: ") + std::strerror(started)});
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    return std::unexpected(
        ContextThreadError{false, job.result ? job.result->error() : "the context thread ended"});
  }
  return std::move(**job.result);
}

}  // namespace corvane::linux_shell
