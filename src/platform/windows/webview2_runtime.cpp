#include "platform/windows/webview2_runtime.hpp"

#include <memory>

#include "WebView2.h"
#include "platform/windows/com_handler.hpp"
#include "platform/windows/program_path.hpp"
#include "platform/windows/win_error.hpp"

namespace corvane::win {
namespace {

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// What the environment's completion reported. Shared with the handler, which the loader may
// hold (and even call) after this function has returned.
struct EnvironmentOutcome {
  bool done = false;
  // Stays E_FAIL if the wait ends before any answer, so that case is reported as a failure too.
  HRESULT result = E_FAIL;
  ComRef<ICoreWebView2Environment> environment;
};

}  // namespace

std::expected<ICoreWebView2Environment*, std::string> create_webview2_environment(
    const std::wstring& user_data_folder) {
  // Only from our own folder: a loader elsewhere on the search path is not ours to run. Its
  // own imports come from System32 alone.
  const auto loader_path = beside_program(L"WebView2Loader.dll");
  if (!loader_path) return std::unexpected(loader_path.error());
  HMODULE loader = LoadLibraryExW(loader_path->c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader == nullptr) {
    return std::unexpected("WebView2Loader.dll is missing beside the program");
  }
  auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) return std::unexpected("WebView2Loader.dll is not usable");

  auto outcome = std::make_shared<EnvironmentOutcome>();
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [outcome](HRESULT result, ICoreWebView2Environment* environment) {
        outcome->done = true;
        outcome->result = result;
        if (SUCCEEDED(result) && environment != nullptr) {
          environment->AddRef();
          outcome->environment.reset(environment);
        }
        return S_OK;
      });
  const HRESULT started = create(nullptr, user_data_folder.c_str(), nullptr, completed.get());
  if (FAILED(started)) {
    if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      return std::unexpected("the Microsoft Edge WebView2 Runtime is not installed");
    }
    return std::unexpected(hresult_error("the WebView2 environment cannot be created", started));
  }
  MSG message;
  while (!outcome->done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!outcome->environment) {
    if (outcome->result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      return std::unexpected("the Microsoft Edge WebView2 Runtime is not installed");
    }
    return std::unexpected(
        hresult_error("the WebView2 environment cannot be created", outcome->result));
  }
  return outcome->environment.release();  // the caller's reference
}

}  // namespace corvane::win
