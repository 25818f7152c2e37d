// A reader of the image library for the tests, run in its own process so
// that it reads the loader cache named by its environment:
//   pixbuf_probe formats            one line per format: name, writable, description
//   pixbuf_probe dump FILE          the image's size and pixels as text
//   pixbuf_probe write-png FILE W H a test pattern with alpha, as PNG
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pixel_dump.h"

namespace {

int list_formats() {
  GSList *formats = gdk_pixbuf_get_formats();
  std::vector<std::string> lines;
  for (GSList *item = formats; item != nullptr; item = item->next) {
    auto *format = static_cast<GdkPixbufFormat *>(item->data);
    gchar *name = gdk_pixbuf_format_get_name(format);
    gchar *description = gdk_pixbuf_format_get_description(format);
    lines.push_back(std::string(name) + " " + (gdk_pixbuf_format_is_writable(format) ? "writable" : "read-only") +
                    " " + description);
    g_free(name);
    g_free(description);
  }
  g_slist_free(formats);
  std::sort(lines.begin(), lines.end());
  for (const auto &line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

int dump(const char *path) {
  GError *error = nullptr;
  GdkPixbuf *image = gdk_pixbuf_new_from_file(path, &error);
  if (image == nullptr) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 1;
  }
  print_pixels(image);
  g_object_unref(image);
  return 0;
}

int write_png(const char *path, int w, int h) {
  GdkPixbuf *image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  guchar *pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      guchar *p = pixels + y * stride + x * 4;
      // Runs of equal pixels, so that run-length encoding has work to do.
      p[0] = static_cast<guchar>(x < w / 2 ? 200 : x * 7);
      p[1] = static_cast<guchar>(y * 13);
      p[2] = static_cast<guchar>((x / 3) * 40);
      p[3] = static_cast<guchar>(y % 2 ? 255 : 128);
    }
  GError *error = nullptr;
  const bool saved = gdk_pixbuf_save(image, path, "png", &error, nullptr);
  g_object_unref(image);
  if (!saved) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "formats") == 0) return list_formats();
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return dump(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "write-png") == 0)
    return write_png(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr, "usage: pixbuf_probe formats | dump FILE | write-png FILE W H\n");
  return 2;
}
