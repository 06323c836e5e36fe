// Request headers for WinHTTP, which takes them as UTF-16 and decides itself which bytes go on
// the wire. Windows' WinHTTP narrows each UTF-16 unit to one byte, so a header given as
// decoded text loses every character above U+00FF (a Hangul invite code arrives mangled); Wine's
// encodes the text as UTF-8. The service wants the code's UTF-8 bytes unchanged, as the Linux
// build sends them, so each system is given the units that come out as exactly those bytes.
#pragma once

#include <string>
#include <string_view>

namespace corvane::win {

enum class HeaderWire {
  NarrowsEachUnit,  // Windows: one byte per unit, its low eight bits
  EncodesUtf8,      // Wine: the units' UTF-8 encoding
};

// Whether the system is Wine rather than Windows.
bool running_under_wine();

// How the WinHTTP of the system the program runs on writes a header.
HeaderWire system_header_wire();

// The UTF-16 units that make wire write the UTF-8 text's bytes unchanged.
std::wstring header_units(std::string_view utf8, HeaderWire wire);

}  // namespace corvane::win
