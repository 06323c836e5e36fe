/*
 * Fills one table of WinHTTP function pointers, all or nothing. The first request for the table
 * loads the DLL and looks up each function by name. The outcome, table or error text, is then held
 * in a function-local static that later callers share.
 */
#include "platform/windows/winhttp_library.hpp"

#include <string>

namespace corvane::win {
namespace {

// Function is deduced from the table member passed in, so the cast follows that member's type.
// Nothing ties the name string to the member: a mismatched pair would still compile.
template <typename Function>
bool find(HMODULE module, const char* name, Function& function) {
  // GetProcAddress returns a generic FARPROC; each one is cast to the signature the system
  // header declares for that name.
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

std::expected<WinHttpLibrary, std::string> load() {
  // System32 only: neither the program's folder nor the current folder nor PATH.
  HMODULE module = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return std::unexpected("winhttp.dll could not be loaded from the system folder (error " +
                           std::to_string(GetLastError()) + ")");
  }
  WinHttpLibrary library;
  // The chain stops at the first name not found, leaving the later members null. A member added to
  // the table needs its own line here, or it stays null while the load still succeeds.
  const bool complete = find(module, "WinHttpOpen", library.Open) &&
                        find(module, "WinHttpCloseHandle", library.CloseHandle) &&
                        find(module, "WinHttpSetTimeouts", library.SetTimeouts) &&
                        find(module, "WinHttpSetStatusCallback", library.SetStatusCallback) &&
                        find(module, "WinHttpSetOption", library.SetOption) &&
                        find(module, "WinHttpCrackUrl", library.CrackUrl) &&
                        find(module, "WinHttpConnect", library.Connect) &&
                        find(module, "WinHttpOpenRequest", library.OpenRequest) &&
                        find(module, "WinHttpSendRequest", library.SendRequest) &&
                        find(module, "WinHttpReceiveResponse", library.ReceiveResponse) &&
                        find(module, "WinHttpQueryHeaders", library.QueryHeaders) &&
                        find(module, "WinHttpQueryDataAvailable", library.QueryDataAvailable) &&
                        find(module, "WinHttpReadData", library.ReadData);
  if (!complete) {
    FreeLibrary(module);
    return std::unexpected("the system's winhttp.dll lacks a function this program needs");
  }
  return library;
}

}  // namespace

std::expected<const WinHttpLibrary*, std::string> winhttp_library() {
  // Initialised once, even when several threads arrive together. A failure is kept too, so later
  // calls repeat its text without trying again.
  static const std::expected<WinHttpLibrary, std::string> loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace corvane::win
