#include "platform/windows/asset_origin.hpp"

#include <shlwapi.h>

#include "core/page_assets.hpp"
#include "core/page_origin.hpp"
#include "platform/windows/app_context.hpp"
#include "platform/windows/com_handler.hpp"
#include "platform/windows/wide_text.hpp"

namespace corvane::win {

std::wstring take_string(LPWSTR text) {
  std::wstring result = text != nullptr ? text : L"";
  CoTaskMemFree(text);
  return result;
}

std::wstring page_request_filter() { return std::wstring(kPageOrigin) + L"/*"; }

std::wstring page_start_uri() { return std::wstring(kPageOrigin) + L"/index.html"; }

void serve_asset(ICoreWebView2Environment* environment, const AppContext& context,
                 ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return;
  LPWSTR raw_uri = nullptr;
  request->get_Uri(&raw_uri);
  std::wstring uri = take_string(raw_uri);
  if (!is_own_page_uri(std::wstring_view(uri), std::wstring_view(kPageOrigin))) return;
  const auto path = page_asset_path(from_wide(uri), from_wide(kPageOrigin));
  const EmbeddedAsset* asset = path ? context.find_page_file(*path) : nullptr;
  if (environment == nullptr)
    return;  // between two environments: the request dies with its web view

  ComRef<ICoreWebView2WebResourceResponse> response;
  if (asset == nullptr) {
    environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
  } else {
    IStream* body = SHCreateMemStream(asset->bytes.data(), static_cast<UINT>(asset->bytes.size()));
    std::string lines;
    for (const auto& [name, value] : page_asset_headers(asset->mime)) {
      lines += (lines.empty() ? "" : "\r\n") + name + ": " + value;
    }
    const std::wstring headers = to_wide(lines);
    environment->CreateWebResourceResponse(body, 200, L"OK", headers.c_str(), response.put());
    if (body != nullptr) body->Release();
  }
  if (response) args->put_Response(response.get());
}

}  // namespace corvane::win
