#include "platform/linux/pages/asset_scheme.hpp"

#include <string>

namespace corvane::linux_shell {
namespace {

struct SchemeData {
  std::span<const EmbeddedAsset> assets;
};

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  for (const auto& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

void answer_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = asset_path_of_uri(uri != nullptr ? uri : "");
  const EmbeddedAsset* asset = path ? find_asset(data->assets, *path) : nullptr;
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
  // Nothing is worth caching across runs, and a stale copy must never outlive an update.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // Once headers are given, WebKit reads the type from them as well; without this line a style
  // sheet arrives typeless and is dropped.
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::optional<std::string> asset_path_of_uri(std::string_view uri) {
  const std::string_view prefix = "corvane://app/";
  if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view path = uri.substr(prefix.size());
  // Query and fragment never name a different file.
  if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos) {
    path = path.substr(0, cut);
  }
  if (path.empty()) return std::string("index.html");
  // Assets have plain names; anything escaped or climbing is not one of them.
  if (path.find('%') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
    if (rest.empty()) return std::nullopt;  // a trailing slash names a folder, not an asset
  }
  return std::string(path);
}

bool is_app_uri(std::string_view uri) {
  const std::string_view prefix = "corvane://app/";
  return uri.substr(0, prefix.size()) == prefix || uri == kAppOrigin;
}

void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets) {
  // One registration per context for the life of the process; the data lives as long.
  auto* data = new SchemeData{assets};
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), &answer_request, data,
      [](gpointer pointer) { delete static_cast<SchemeData*>(pointer); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace corvane::linux_shell
