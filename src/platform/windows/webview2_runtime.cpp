#include "platform/windows/webview2_runtime.hpp"

#include "WebView2.h"
#include "platform/windows/win_error.hpp"

namespace corvane::win {
namespace {

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

class EnvironmentCompleted final
    : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown ||
        riid == IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the caller's stack until the callback has run; counting is for COM's sake only.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result,
                                   ICoreWebView2Environment* environment) override {
    done = true;
    this->result = result;
    if (SUCCEEDED(result) && environment != nullptr) {
      environment->AddRef();
      this->environment = environment;
    }
    return S_OK;
  }

  bool done = false;
  HRESULT result = E_FAIL;
  ICoreWebView2Environment* environment = nullptr;

 private:
  ULONG references_ = 1;
};

}  // namespace

std::expected<ICoreWebView2Environment*, std::string> create_webview2_environment(
    const std::wstring& user_data_folder) {
  // Only from our own folder: a loader elsewhere on the search path is not ours to run.
  wchar_t exe_path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, exe_path, MAX_PATH);
  std::wstring loader_path(exe_path, length);
  loader_path = loader_path.substr(0, loader_path.rfind(L'\\') + 1) + L"WebView2Loader.dll";
  HMODULE loader = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr) {
    return std::unexpected("WebView2Loader.dll is missing beside the program");
  }
  auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) return std::unexpected("WebView2Loader.dll is not usable");

  EnvironmentCompleted completed;
  const HRESULT started = create(nullptr, user_data_folder.c_str(), nullptr, &completed);
  if (FAILED(started)) {
    if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      return std::unexpected("the Microsoft Edge WebView2 Runtime is not installed");
    }
    return std::unexpected(hresult_error("the WebView2 environment cannot be created", started));
  }
  MSG message;
  while (!completed.done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (completed.environment == nullptr) {
    if (completed.result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      return std::unexpected("the Microsoft Edge WebView2 Runtime is not installed");
    }
    return std::unexpected(
        hresult_error("the WebView2 environment cannot be created", completed.result));
  }
  return completed.environment;
}

}  // namespace corvane::win
