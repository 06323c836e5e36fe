// Starting helper programs from the tests, and waiting for the files they leave.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace corvane::win::testing {

// A helper program is started from a command line, its paths quoted first, and is then followed by
// its exit code or by a file it leaves, each wait bounded in time. A started child does not
// outlive its ChildProcess object, whose destructor ends it if it still runs.
inline std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// A fresh, empty folder for one test's files.
inline std::filesystem::path scratch_folder(const std::wstring& name) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  return folder;
}

class ChildProcess {
 public:
  // stderr_file: where the child's standard error goes (none: inherited).
  ChildProcess(const std::wstring& command_line,
               const std::optional<std::filesystem::path>& stderr_file = std::nullopt) {
    // CreateProcessW may write into the command line buffer, so it gets a modifiable copy.
    std::wstring command = command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    HANDLE error_handle = INVALID_HANDLE_VALUE;
    if (stderr_file) {
      // TRUE makes the handle inheritable; without it the child could not write to the file.
      SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
      error_handle = CreateFileW(stderr_file->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      // This flag makes all three handles count, so input and output are passed on as well.
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
      startup.hStdError = error_handle;
    }
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, stderr_file.has_value(), 0,
                              nullptr, nullptr, &startup, &process_) != FALSE;
    // The child holds its own inherited handle, so this one is closed whether or not the start
    // succeeded.
    if (error_handle != INVALID_HANDLE_VALUE) CloseHandle(error_handle);
  }
  ~ChildProcess() {
    if (!started_) return;
    // A zero timeout only asks whether the child still runs.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return started_; }
  // The exit code, or nothing when it has not ended within the bound.
  std::optional<DWORD> wait(std::chrono::milliseconds bound) {
    // Running out of time leaves the child running, so wait can be called again.
    if (!started_ || WaitForSingleObject(process_.hProcess, static_cast<DWORD>(bound.count())) !=
                         WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

inline bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!std::filesystem::exists(file)) {
    // Checked only after a miss, so a file already there is found even with a zero bound.
    // Existence says nothing about its contents being complete.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Keeps a path with spaces, such as C:\my tests\probe.exe, one argument.
inline std::wstring quoted(const std::filesystem::path& path) {
  return L"\"" + path.wstring() + L"\"";
}

}  // namespace corvane::win::testing
