#include "platform/windows/winhttp_headers.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace corvane::win {

bool running_under_wine() {
  // Wine announces itself by this export of its ntdll, the way its own documentation names.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

HeaderWire system_header_wire() {
  return running_under_wine() ? HeaderWire::EncodesUtf8 : HeaderWire::NarrowsEachUnit;
}

std::wstring header_units(std::string_view utf8, HeaderWire wire) {
  if (wire == HeaderWire::EncodesUtf8) return to_wide(utf8);
  std::wstring units;
  units.reserve(utf8.size());
  for (const char byte : utf8)
    units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return units;
}

}  // namespace corvane::win
