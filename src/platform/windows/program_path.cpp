#include "platform/windows/program_path.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

namespace corvane::win {

std::expected<std::filesystem::path, std::string> program_path() {
  // The longest path Windows has (UNICODE_STRING's limit): growing past it cannot help.
  constexpr DWORD kLongestPath = 32768;
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return std::unexpected(std::string("the program's own path is unknown"));
    // A cut path fills the buffer exactly (and says ERROR_INSUFFICIENT_BUFFER from Vista on).
    if (length < size) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (size >= kLongestPath) break;
    buffer.resize(std::min<DWORD>(size * 2, kLongestPath));
  }
  return std::unexpected(std::string("the program's own path is too long"));
}

std::expected<std::filesystem::path, std::string> beside_program(const std::wstring& name) {
  auto path = program_path();
  if (!path) return path;
  return path->parent_path() / name;
}

}  // namespace corvane::win
