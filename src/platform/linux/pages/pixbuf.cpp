/*
 * Decodes a complete in-memory PNG in one pass through a GdkPixbufLoader, returning either an
 * owned image or a message saying why it failed.
 */
#include "platform/linux/pages/pixbuf.hpp"

namespace corvane::linux_pages {

std::expected<PixbufPtr, std::string> decode_png(std::span<const unsigned char> png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader == nullptr) {
    // Copied into a string first, because g_clear_error frees the message.
    std::string text = error != nullptr ? error->message : "no PNG loader";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error);
  // Closing is required either way; its own error matters only when the write went through.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (!written || !closed) {
    std::string text = error != nullptr ? error->message : "the PNG could not be read";
    g_clear_error(&error);
    g_object_unref(loader);
    return std::unexpected(text);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf == nullptr) {
    g_object_unref(loader);
    return std::unexpected("the PNG holds no image");
  }
  // The loader owns the pixbuf it returns, so the image needs its own reference before the loader
  // goes; PixbufPtr takes over that reference.
  g_object_ref(pixbuf);
  g_object_unref(loader);
  return PixbufPtr(pixbuf);
}

}  // namespace corvane::linux_pages
