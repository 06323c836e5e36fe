// PNG bytes to a GdkPixbuf, owned.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace corvane::linux_pages {

// Gives up one reference, so a PixbufPtr must be built from a reference its maker owns; release()
// hands that on.
struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

std::expected<PixbufPtr, std::string> decode_png(std::span<const unsigned char> png);

}  // namespace corvane::linux_pages
