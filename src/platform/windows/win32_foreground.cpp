/*
 * Answers questions about windows by handle and brings one to the front, behind the Foreground
 * interface. Handles are converted at the boundary, and the harder questions (activation, focus,
 * clipboard ownership, selection) go to the activation and evidence helpers. Naming a program runs
 * from window to process ID to image path to file name, and both the app name and the log line for
 * a refused activation use it. The only state kept is the log callback.
 */
#include "platform/windows/win32_foreground.hpp"

#include "platform/desktop.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_foreground_activation.hpp"
#include "platform/windows/win32_foreground_evidence.hpp"

namespace corvane::win {
namespace {

// Closes the process handle on every return path; copying is deleted because two owners would
// close the same handle twice.
class ProcessHandle {
 public:
  explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
  ~ProcessHandle() {
    // OpenProcess reports failure as null, so there is nothing to close then.
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Limited information is all an image name needs, and it is granted for elevated processes
// too, where full query rights are not.
constexpr DWORD kQueryLimitedInformation = 0x1000;
// Long enough for any ordinary path; a longer one fails the query and falls back to pid:N.
constexpr DWORD kImagePathUnits = 512;

}  // namespace

std::string process_image_name(DWORD process_id) {
  ProcessHandle process(OpenProcess(kQueryLimitedInformation, FALSE, process_id));
  wchar_t path[kImagePathUnits];
  // Goes in as the buffer's capacity and comes back as the path's length without the terminator,
  // which the view below relies on.
  DWORD length = kImagePathUnits;
  if (process.get() == nullptr || !QueryFullProcessImageNameW(process.get(), 0, path, &length)) {
    return "pid:" + std::to_string(process_id);
  }
  std::wstring_view full(path, length);
  const std::size_t slash = full.rfind(L'\\');
  // For C:\Windows\notepad.exe the last backslash is at index 10, so the name starts at 11:
  // notepad.exe.
  return from_wide(slash == std::wstring_view::npos ? full : full.substr(slash + 1));
}

std::string foreground_app_name() {
  HWND window = GetForegroundWindow();
  if (window == nullptr) return "unknown";
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  return process_image_name(process_id);
}

namespace {

class Win32Foreground final : public Foreground {
 public:
  explicit Win32Foreground(std::function<void(std::string_view)> log) : log_(std::move(log)) {}
  WindowHandle current() override { return to_window_handle(GetForegroundWindow()); }
  bool is_own(WindowHandle window) override {
    if (window == 0) return false;
    // Stays 0 if the window is already gone, which never equals our own process ID, so the answer
    // is then false.
    DWORD process_id = 0;
    GetWindowThreadProcessId(to_hwnd(window), &process_id);
    return process_id == GetCurrentProcessId();
  }
  bool exists(WindowHandle window) override {
    return window != 0 && IsWindow(to_hwnd(window)) != FALSE;
  }
  void activate(WindowHandle window) override {
    // The paste's Ctrl+V goes wherever the focus is: a refusal is worth a line in the log.
    if (bring_to_foreground(to_hwnd(window)) || !log_) return;
    DWORD process_id = 0;
    GetWindowThreadProcessId(to_hwnd(window), &process_id);
    log_("the system refused to give the focus back to " + process_image_name(process_id));
  }
  std::string app_name() override { return foreground_app_name(); }
  std::string window_class(WindowHandle window) override {
    // Window class names are at most 256 characters.
    wchar_t name[257];
    // The 257 units leave room for the terminator, which the returned length excludes; a failed
    // call returns 0 and gives an empty name.
    const int length = window == 0 ? 0 : GetClassNameW(to_hwnd(window), name, 257);
    return length > 0 ? from_wide(std::wstring_view(name, static_cast<std::size_t>(length))) : "";
  }
  bool has_focus(WindowHandle window) override { return window_has_focus(to_hwnd(window)); }
  std::optional<bool> owns_clipboard(WindowHandle window) override {
    if (window == 0) return false;
    return clipboard_owned_by_process_of(to_hwnd(window));
  }
  std::optional<std::string> clipboard_format(std::string_view name) override {
    return clipboard_format_bytes(name);
  }
  std::optional<bool> focused_selection_empty(WindowHandle window) override {
    // Without a window the answer is unknown, not "has a selection".
    if (window == 0) return std::nullopt;
    return automation_selection_empty(to_hwnd(window));
  }

 private:
  std::function<void(std::string_view)> log_;
};

}  // namespace

std::unique_ptr<Foreground> create_win32_foreground(std::function<void(std::string_view)> log) {
  return std::make_unique<Win32Foreground>(std::move(log));
}

}  // namespace corvane::win
