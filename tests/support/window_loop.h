#pragma once
// Shared pieces of the tests that drive real windows: running the host's
// main loop with a time limit, and reading the pixels of a PNG snapshot.
//
// Header-only. Main (GTK) thread only.

#include <cairo.h>
#include <glib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview_host.h"

namespace qv::test {

// What run_loop_for() returns when the time limit, not the test, ended the loop.
inline constexpr int kTimedOut = 124;

// Runs the main loop until something quits it; kTimedOut after `limit`.
inline int run_loop_for(platform::Host& host, std::chrono::milliseconds limit) {
  const guint timer = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer data) -> gboolean {
        static_cast<platform::Host*>(data)->quit(kTimedOut);
        return G_SOURCE_REMOVE;
      },
      &host);
  const int code = host.run();
  if (code != kTimedOut) g_source_remove(timer);
  return code;
}

// A decoded image, row after row, one 0xAARRGGBB value a pixel.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

// The pixels of the PNG in `png`; nothing when it does not decode.
inline std::optional<Pixels> decode_png(const std::string& png) {
  struct Reader {
    const std::string* bytes;
    std::size_t offset = 0;
  } reader{&png};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* in = static_cast<Reader*>(closure);
        if (in->bytes->size() - in->offset < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, in->bytes->data() + in->offset, length);
        in->offset += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_surface_flush(surface);
  Pixels image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image.argb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(image.argb.data() + static_cast<std::size_t>(y) * image.width, data + y * stride,
                static_cast<std::size_t>(image.width) * 4);
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace qv::test
