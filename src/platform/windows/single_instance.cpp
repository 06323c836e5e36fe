#include "platform/windows/single_instance.hpp"

#include <utility>

#include "platform/windows/message_window.hpp"

namespace corvane::win {

std::wstring SingleInstance::window_class_name(const std::wstring& identifier) {
  return identifier + L".instance";
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr)), role_(other.role_) {}

SingleInstance::~SingleInstance() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

std::expected<SingleInstance, std::string> SingleInstance::acquire(const std::wstring& identifier) {
  // Local\: one instance per signed-in session, as a tray program should be.
  const std::wstring name = L"Local\\" + identifier + L".instance";
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    const DWORD error = GetLastError();
    // A copy running with administrator rights made the mutex, and its default security keeps
    // a launch without them from opening it: that copy is running all the same.
    if (error != ERROR_ACCESS_DENIED) {
      return std::unexpected("cannot create the single-instance mutex (error " +
                             std::to_string(error) + ")");
    }
  } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return SingleInstance(mutex, Role::First);
  }

  // The first instance creates its window right after the mutex; give a starting one a
  // moment (50 x 20 ms) before giving up on the hand-over.
  const std::wstring class_name = window_class_name(identifier);
  HWND running = nullptr;
  for (int attempt = 0; attempt < 50; ++attempt) {
    running = FindWindowW(class_name.c_str(), nullptr);
    if (running != nullptr) break;
    Sleep(20);
  }
  if (running != nullptr) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(running, &process_id);
    // Only the foreground process may pass the right to take the foreground on.
    AllowSetForegroundWindow(process_id);
    COPYDATASTRUCT data{};
    data.dwData = kSecondLaunchTag;
    DWORD_PTR answer = 0;
    // Bounded: a hung first instance must not hang the launch too.
    SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        5000, &answer);
  }
  return SingleInstance(mutex, Role::HandedOver);
}

}  // namespace corvane::win
