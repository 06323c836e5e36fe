// Start-up builds the application context on a thread of its own with an 8 MiB stack and waits
// for it, the depth the context build is allowed whatever the main thread was given. A thread
// that cannot start is fatal; a build that fails on it ends the process with status 101.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace corvane::win {

inline constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;
inline constexpr int kContextBuildFailedStatus = 101;

struct ContextThreadError {
  bool thread_failed = false;  // true: the thread could not start; false: the build failed
  std::string message;
};

// Runs job on a new thread whose stack reserves stack_bytes and waits until it has ended. Fails,
// without running job, when the thread cannot be started.
std::expected<void, std::string> run_on_own_thread(std::size_t stack_bytes,
                                                   const std::function<void()>& job);

// build on its own thread; an exception thrown by build counts as a failed build.
template <typename T>
std::expected<T, ContextThreadError> build_on_own_thread(
    const std::function<std::expected<T, std::string>()>& build,
    std::size_t stack_bytes = kContextStackBytes) {
  std::optional<std::expected<T, std::string>> result;
  const auto ran = run_on_own_thread(stack_bytes, [&] {
    try {
      result = build();
    } catch (const std::exception& error) {
      result = std::unexpected(std::string("the build stopped: ") + error.what());
    } catch (...) {
      result = std::unexpected(std::string("the build stopped"));
    }
  });
  if (!ran) return std::unexpected(ContextThreadError{true, ran.error()});
  if (!*result) return std::unexpected(ContextThreadError{false, result->error()});
  return std::move(**result);
}

// Writes the diagnostic line to standard error. When the thread could not start this is a fatal
// stop and the process ends here; otherwise it returns the exit status, 101.
int report_context_failure(const ContextThreadError& error);

}  // namespace corvane::win
