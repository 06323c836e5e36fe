// WinHTTP, loaded at run time from the system folder only. Imported statically, winhttp.dll is
// looked up in the program's own folder first, where anyone who can write there could put a
// copy of their own; loaded by hand, only System32's is ever used.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <expected>
#include <string>

namespace corvane::win {

// The WinHTTP functions the transport calls, each with the system header's own signature.
struct WinHttpLibrary {
  decltype(&::WinHttpOpen) Open = nullptr;
  decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;
  decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
  decltype(&::WinHttpSetStatusCallback) SetStatusCallback = nullptr;
  decltype(&::WinHttpSetOption) SetOption = nullptr;
  decltype(&::WinHttpCrackUrl) CrackUrl = nullptr;
  decltype(&::WinHttpConnect) Connect = nullptr;
  decltype(&::WinHttpOpenRequest) OpenRequest = nullptr;
  decltype(&::WinHttpSendRequest) SendRequest = nullptr;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
  decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
  decltype(&::WinHttpQueryDataAvailable) QueryDataAvailable = nullptr;
  decltype(&::WinHttpReadData) ReadData = nullptr;
};

// Loaded on the first call and kept for the life of the process (WinHTTP's own threads may
// still report on a handle after its transport is gone, so it is never unloaded).
std::expected<const WinHttpLibrary*, std::string> winhttp_library();

}  // namespace corvane::win
