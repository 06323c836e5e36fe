// The WebView2 environment, created through WebView2Loader.dll (shipped beside the executable
// and loaded at run time). Creating it is what fails when the Edge WebView2 runtime is missing.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

struct ICoreWebView2Environment;

namespace corvane::win {

// Blocks, pumping messages, until the environment exists or creation failed. user_data_folder
// holds the browser profile. The caller owns one reference of the result.
std::expected<ICoreWebView2Environment*, std::string> create_webview2_environment(
    const std::wstring& user_data_folder);

}  // namespace corvane::win
