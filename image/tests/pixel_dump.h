/* Prints an image's size and pixels as text, the same way in the probe and
   in the programs built from generated C source (plain C, for both). */
#ifndef TLX_IMAGE_TESTS_PIXEL_DUMP_H
#define TLX_IMAGE_TESTS_PIXEL_DUMP_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>

static void print_pixels(const GdkPixbuf *image) {
  const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
  const int channels = gdk_pixbuf_get_n_channels(image), stride = gdk_pixbuf_get_rowstride(image);
  const guchar *pixels = gdk_pixbuf_read_pixels(image);
  int x, y;
  printf("%dx%d channels %d\n", w, h, channels);
  for (y = 0; y < h; ++y) {
    for (x = 0; x < w * channels; ++x) printf("%02x", pixels[y * stride + x]);
    printf("\n");
  }
}

#endif
