// The private origin the pages are served from on Windows: https://corvane.invalid/<path>, a
// name that can never resolve, answered from the assets embedded in the program by the web
// views' resource handler. The Linux sibling is pages/asset_scheme.
#pragma once

#include <windows.h>

#include <string>

#include "WebView2.h"

namespace corvane::win {

struct AppContext;

// Only URIs of this origin (core/page_origin's rule) are served, let through as navigation
// targets and heard as sources of bridge messages.
inline constexpr wchar_t kPageOrigin[] = L"https://corvane.invalid";

// A string the runtime handed over (allocated for the caller to free): copied, then freed.
std::wstring take_string(LPWSTR text);

// The resource filter that sends every request for the origin to serve_asset.
std::wstring page_request_filter();
// Where a web view starts: the page's index.
std::wstring page_start_uri();

// Answers a request for the origin from the context's embedded files (404 when there is no
// such file). A request for anything else is left to the runtime; one that arrives between two
// environments (none given) dies with its web view.
void serve_asset(ICoreWebView2Environment* environment, const AppContext& context,
                 ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace corvane::win
