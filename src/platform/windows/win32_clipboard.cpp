#include "platform/windows/win32_clipboard.hpp"

#include <windows.h>

#include <cstring>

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

bool Win32ClipboardPrimitives::open() { return OpenClipboard(nullptr) != FALSE; }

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
  memory.release();   // the system owns it now
  return true;
}

void Win32ClipboardPrimitives::empty() { EmptyClipboard(); }

ClipboardFormat Win32ClipboardPrimitives::register_format(std::string_view name) {
  return RegisterClipboardFormatW(to_wide(name).c_str());
}

std::uint32_t Win32ClipboardPrimitives::sequence_number() {
  return GetClipboardSequenceNumber();
}

namespace {

class Win32Clipboard final : public Clipboard {
 public:
  explicit Win32Clipboard(Clock& clock) : logic_(primitives_, clock) {}
  ClipboardSnapshot take_snapshot() override { return logic_.take_snapshot(); }
  void restore_snapshot(const ClipboardSnapshot& snapshot) override {
    logic_.restore_snapshot(snapshot);
  }
  std::optional<std::string> read_text() override { return logic_.read_text(); }
  WriteResult write_text(std::string_view utf8, bool exclude_from_history) override {
    return logic_.write_text(utf8, exclude_from_history);
  }
  std::uint64_t sequence() override { return logic_.sequence(); }
  unsigned text_reads(std::uint64_t sequence) override { return logic_.text_reads(sequence); }
  HeldSelection read_selection_held_by(WindowHandle window) override {
    return logic_.read_selection_held_by(window);
  }
  Clipboard* primary_selection() override { return nullptr; }

 private:
  Win32ClipboardPrimitives primitives_;
  FiveFormatClipboard logic_;
};

}  // namespace

std::unique_ptr<Clipboard> create_win32_clipboard(Clock& clock) {
  return std::make_unique<Win32Clipboard>(clock);
}

}  // namespace corvane::win
