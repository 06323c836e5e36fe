#include "platform/windows/context_thread.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace corvane::win {
namespace {

// What abort() reports on Windows; abort itself is not used because the C runtime may show a
// message box for it, and this program never shows a dialog.
constexpr int kFatalStatus = 3;

DWORD WINAPI run_job(void* job) {
  (*static_cast<const std::function<void()>*>(job))();
  return 0;
}

}  // namespace

std::expected<void, std::string> run_on_own_thread(std::size_t stack_bytes,
                                                   const std::function<void()>& job) {
  // A reservation, not a commitment: the pages are committed only as deep as the build goes.
  // CreateThread rather than std::thread, which cannot be given a stack size.
  HANDLE thread =
      CreateThread(nullptr, stack_bytes, &run_job, const_cast<std::function<void()>*>(&job),
                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    return std::unexpected("cannot start the context thread (error " +
                           std::to_string(GetLastError()) + ")");
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

int report_context_failure(const ContextThreadError& error) {
  std::fprintf(stderr, "corvane: application context: %s\n", error.message.c_str());
  std::fflush(stderr);
  if (error.thread_failed) std::_Exit(kFatalStatus);
  return kContextBuildFailedStatus;
}

}  // namespace corvane::win
