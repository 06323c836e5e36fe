#include "platform/linux/pages/asset_scheme.hpp"

#include <string>

#include "core/page_assets.hpp"
#include "core/page_origin.hpp"

namespace corvane::linux_pages {
namespace {

void answer_request(WebKitURISchemeRequest* request, gpointer) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = asset_path_of_uri(uri != nullptr ? uri : "");
  const EmbeddedAsset* asset = path ? find_ui_assets(*path) : nullptr;
  if (asset == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static: the stream borrows them without a copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  // WebKit takes this as the bare MIME type: with parameters ("; charset=utf-8") a style sheet
  // no longer counts as text/css and is refused. Pages, modules and style sheets are UTF-8 by
  // default anyway.
  const std::string_view full(asset->mime);
  const std::string mime(full.substr(0, full.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Once headers are given, WebKit reads the type from them as well; without it there a style
  // sheet arrives typeless and is dropped.
  for (const auto& [name, value] : page_asset_headers(mime)) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::optional<std::string> asset_path_of_uri(std::string_view uri) {
  return page_asset_path(uri, kAppOrigin);
}

bool is_app_uri(std::string_view uri) { return is_own_page_uri(uri, kAppOrigin); }

void register_app_scheme(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &answer_request, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace corvane::linux_pages
