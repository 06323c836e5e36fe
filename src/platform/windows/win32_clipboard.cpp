#include "platform/windows/win32_clipboard.hpp"

#include <windows.h>

#include <cstring>
#include <iterator>
#include <string>

#include "platform/windows/message_window.hpp"
#include "platform/windows/wide_text.hpp"

namespace corvane::win {
namespace {

// A global memory block locked for the lifetime of this object.
class GlobalLockScope {
 public:
  explicit GlobalLockScope(HGLOBAL memory) : memory_(memory), data_(GlobalLock(memory)) {}
  ~GlobalLockScope() {
    if (data_ != nullptr) GlobalUnlock(memory_);
  }
  GlobalLockScope(const GlobalLockScope&) = delete;
  GlobalLockScope& operator=(const GlobalLockScope&) = delete;
  void* data() const { return data_; }

 private:
  HGLOBAL memory_;
  void* data_;
};

// A block we allocated; freed unless ownership passes to the clipboard.
class OwnedGlobal {
 public:
  explicit OwnedGlobal(SIZE_T size) : memory_(GlobalAlloc(GMEM_MOVEABLE, size)) {}
  ~OwnedGlobal() {
    if (memory_ != nullptr) GlobalFree(memory_);
  }
  OwnedGlobal(const OwnedGlobal&) = delete;
  OwnedGlobal& operator=(const OwnedGlobal&) = delete;
  HGLOBAL get() const { return memory_; }
  void release() { memory_ = nullptr; }

 private:
  HGLOBAL memory_;
};

}  // namespace

bool Win32ClipboardPrimitives::open() { return OpenClipboard(owner_) != FALSE; }

void Win32ClipboardPrimitives::close() { CloseClipboard(); }

bool Win32ClipboardPrimitives::is_available(ClipboardFormat format) {
  return IsClipboardFormatAvailable(format) != FALSE;
}

std::optional<std::vector<std::uint8_t>> Win32ClipboardPrimitives::read(ClipboardFormat format) {
  HANDLE handle = GetClipboardData(format);
  if (handle == nullptr) return std::nullopt;
  const SIZE_T size = GlobalSize(handle);
  if (size == 0) return std::nullopt;
  GlobalLockScope lock(handle);
  if (lock.data() == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(lock.data());
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

bool Win32ClipboardPrimitives::set(ClipboardFormat format, std::span<const std::uint8_t> bytes) {
  // A zero-byte block cannot be allocated movable; one byte stands for "present but empty".
  OwnedGlobal memory(bytes.empty() ? 1 : bytes.size());
  if (memory.get() == nullptr) return false;
  {
    GlobalLockScope lock(memory.get());
    if (lock.data() == nullptr) return false;
    if (!bytes.empty()) std::memcpy(lock.data(), bytes.data(), bytes.size());
  }
  if (SetClipboardData(format, memory.get()) == nullptr) return false;
  memory.release();  // the system owns it now
  return true;
}

bool Win32ClipboardPrimitives::set_delayed(ClipboardFormat format) {
  // Without data SetClipboardData answers nullptr whether or not it worked; the format being
  // offered now (the clipboard was just emptied) is the answer.
  SetClipboardData(format, nullptr);
  return IsClipboardFormatAvailable(format) != FALSE;
}

void Win32ClipboardPrimitives::empty() { EmptyClipboard(); }

ClipboardFormat Win32ClipboardPrimitives::register_format(std::string_view name) {
  return RegisterClipboardFormatW(to_wide(name).c_str());
}

std::uint32_t Win32ClipboardPrimitives::sequence_number() { return GetClipboardSequenceNumber(); }

ClipboardFormat Win32ClipboardPrimitives::next_format(ClipboardFormat format) {
  return EnumClipboardFormats(format);
}

std::string Win32ClipboardPrimitives::format_name(ClipboardFormat format) {
  // Registered names are at most 255 characters (the atom table's limit).
  wchar_t name[256];
  const int length = GetClipboardFormatNameW(format, name, static_cast<int>(std::size(name)));
  if (length <= 0) return {};
  return from_wide(std::wstring_view(name, static_cast<std::size_t>(length)));
}

namespace {

DWORD process_of(HWND window) {
  DWORD process = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &process);
  return process;
}

}  // namespace

bool clipboard_opened_by_foreground_application() {
  // An application that opened the clipboard without a window cannot be told apart from a
  // monitor: its read does not count, and the paste waits for its bound instead.
  const DWORD reader = process_of(GetOpenClipboardWindow());
  return reader != 0 && reader != GetCurrentProcessId() &&
         reader == process_of(GetForegroundWindow());
}

Win32Clipboard::Win32Clipboard(MessageWindow& owner, Clock& clock)
    : owner_(owner), clock_(clock), primitives_(owner.handle()) {
  owner_.set_clipboard_handler(
      [this](UINT message, WPARAM format) { on_owner_message(message, format); });
}

Win32Clipboard::~Win32Clipboard() {
  owner_.set_clipboard_handler({});
  // A paste's text still waiting to be read stays readable once the program is gone.
  render_before_leaving();
}

ClipboardSnapshot Win32Clipboard::take_snapshot() {
  return take_clipboard_snapshot(primitives_, clock_);
}

void Win32Clipboard::restore_snapshot(const ClipboardSnapshot& snapshot) {
  restore_clipboard_snapshot(primitives_, clock_, snapshot);
}

std::optional<std::string> Win32Clipboard::read_text() {
  return read_clipboard_text(primitives_, clock_);
}

Clipboard::WriteResult Win32Clipboard::write_text(std::string_view utf8,
                                                  bool exclude_from_history) {
  if (!exclude_from_history) return write_clipboard_text(primitives_, clock_, utf8, false);
  {
    // In place before the clipboard is closed: a reader may ask for the text right after.
    std::lock_guard lock(mutex_);
    pending_ = PendingText{encode_clipboard_text(utf8)};
    writing_ = true;
  }
  const WriteResult result =
      write_clipboard_text(primitives_, clock_, utf8, true, TextPlacement::Delayed);
  std::lock_guard lock(mutex_);
  writing_ = false;
  if (result.written) {
    pending_->sequence = static_cast<std::uint32_t>(result.sequence);
  } else {
    pending_.reset();
  }
  return result;
}

std::uint64_t Win32Clipboard::sequence() {
  const std::uint32_t now = primitives_.sequence_number();
  std::lock_guard lock(mutex_);
  if (pending_ && pending_->rendered_sequence == now) return pending_->sequence;
  return now;
}

unsigned Win32Clipboard::text_reads(std::uint64_t sequence) {
  const std::uint64_t now = this->sequence();
  std::lock_guard lock(mutex_);
  if (!pending_ || pending_->sequence != sequence || now != sequence) return 0;
  return pending_->reads;
}

void Win32Clipboard::on_owner_message(UINT message, WPARAM format) {
  switch (message) {
    case WM_RENDERFORMAT:
      if (format == kCfUnicodeText) render_text(clipboard_opened_by_foreground_application());
      return;
    case WM_RENDERALLFORMATS: render_before_leaving(); return;
    case WM_DESTROYCLIPBOARD: {
      // Somebody emptied the clipboard: the text can no longer be read. Our own write empties
      // it too, after its text is already waiting here.
      std::lock_guard lock(mutex_);
      if (!writing_) pending_.reset();
      return;
    }
    default: return;
  }
}

void Win32Clipboard::render_text(bool counted) {
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    if (!pending_) return;
    bytes = pending_->bytes;
  }
  const std::uint32_t before = primitives_.sequence_number();
  if (!primitives_.set(kCfUnicodeText, bytes)) return;
  const std::uint32_t after = primitives_.sequence_number();
  std::lock_guard lock(mutex_);
  if (!pending_) return;
  if (counted) ++pending_->reads;
  if (after != before && pending_->sequence == before) pending_->rendered_sequence = after;
}

void Win32Clipboard::render_before_leaving() {
  {
    std::lock_guard lock(mutex_);
    if (!pending_) return;
  }
  OpenClipboardScope scope(primitives_, clock_);
  // Only while the clipboard is still ours: another owner's content is not ours to touch.
  if (!scope.is_open() || GetClipboardOwner() != owner_.handle()) return;
  render_text(false);
}

std::unique_ptr<Win32Clipboard> create_win32_clipboard(MessageWindow& owner, Clock& clock) {
  return std::make_unique<Win32Clipboard>(owner, clock);
}

}  // namespace corvane::win
