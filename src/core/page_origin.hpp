// Whether a URI is one of our own pages: the one rule both shells apply before a page may talk
// to the backend or a navigation may proceed. Over either character type, so the Windows shell
// checks WebView2's wide URIs without converting them.
#pragma once

#include <string_view>

namespace corvane {

// The origin itself or a path under it. A longer host that merely starts with the origin's
// text ("https://corvane.invalid.example/") is someone else's.
template <typename Char>
constexpr bool is_own_page_uri(std::basic_string_view<Char> uri,
                               std::basic_string_view<Char> origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  return uri.size() == origin.size() || uri[origin.size()] == Char('/');
}

}  // namespace corvane
