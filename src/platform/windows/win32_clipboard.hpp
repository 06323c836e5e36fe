// The clipboard primitives on the real Win32 clipboard, and the Clipboard seam over them.
#pragma once

#include <memory>

#include "platform/windows/clipboard_access.hpp"

namespace corvane::win {

class Win32ClipboardPrimitives final : public ClipboardPrimitives {
 public:
  bool open() override;
  void close() override;
  bool is_available(ClipboardFormat format) override;
  std::optional<std::vector<std::uint8_t>> read(ClipboardFormat format) override;
  bool set(ClipboardFormat format, std::span<const std::uint8_t> bytes) override;
  void empty() override;
  ClipboardFormat register_format(std::string_view name) override;
  std::uint32_t sequence_number() override;
};

std::unique_ptr<Clipboard> create_win32_clipboard(Clock& clock);

}  // namespace corvane::win
