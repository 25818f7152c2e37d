// Reading and writing the caps of raw video, and the frame layout.
#include "tlx/video/video_info.h"

#include <tlx/value.h>

#include <cstring>

namespace {

constexpr const char *kMediaType = "video/x-raw";

struct InterlaceName {
  TlxVideoInterlaceMode mode;
  const char *name;
};
constexpr InterlaceName kInterlaceNames[] = {
    {TLX_VIDEO_INTERLACE_MODE_PROGRESSIVE, "progressive"},
    {TLX_VIDEO_INTERLACE_MODE_INTERLEAVED, "interleaved"},
    {TLX_VIDEO_INTERLACE_MODE_MIXED, "mixed"},
};

constexpr const char *kFieldOrderNames[] = {"unknown", "top-field-first", "bottom-field-first"};

// Bytes per row of plane p: the widest component in it times its pixel
// stride; 0 when that does not fit a gint.
guint64 plane_stride(const TlxVideoFormatInfo *f, guint plane, gint width) {
  guint64 stride = 0;
  for (guint c = 0; c < f->n_components; ++c) {
    if (f->plane[c] != plane) continue;
    guint64 comp_width = (static_cast<guint64>(width) + (1u << f->w_sub[c]) - 1) >> f->w_sub[c];
    // Packed pixels of a subsampled component span 2^w_sub pixels each.
    guint64 row = comp_width * f->pixel_stride[c];
    if (row > stride) stride = row;
  }
  return stride <= G_MAXINT ? stride : 0;
}

guint64 plane_rows(const TlxVideoFormatInfo *f, guint plane, gint height) {
  for (guint c = 0; c < f->n_components; ++c) {
    if (f->plane[c] == plane) return (static_cast<guint64>(height) + (1u << f->h_sub[c]) - 1) >> f->h_sub[c];
  }
  return 0;
}

// The layout of a frame; FALSE when it exceeds the frame size bound. Every
// product stays below 2^62 (a stride below 2^31 times rows below 2^31), so
// nothing here can wrap.
bool compute_layout(TlxVideoInfo *info) {
  const TlxVideoFormatInfo *f = info->finfo;
  guint64 total = 0;
  for (guint p = 0; p < f->n_planes; ++p) {
    guint64 stride = plane_stride(f, p, info->width);
    guint64 rows = plane_rows(f, p, info->height);
    if (stride == 0 || rows == 0) return false;
    guint64 size = stride * rows;
    if (size > TLX_VIDEO_MAX_FRAME_SIZE - total) return false;
    info->offset[p] = total;
    info->stride[p] = static_cast<gint>(stride);
    info->plane_height[p] = static_cast<gint>(rows);
    total += size;
  }
  info->size = total;
  return true;
}

const TlxStructure *single_fixed_structure(const TlxCaps *caps) {
  if (!caps || !tlx_caps_is_fixed(caps) || tlx_caps_get_size(caps) != 1) return nullptr;
  return tlx_caps_get_structure(caps, 0);
}

// An optional fraction field: absent keeps the default.
bool read_fraction(const TlxStructure *s, const char *field, gint *n, gint *d) {
  if (!tlx_structure_has_field(s, field)) return true;
  return tlx_structure_get_fraction(s, field, n, d);
}

bool read_interlace(const TlxStructure *s, TlxVideoInfo *info) {
  const gchar *mode = tlx_structure_get_string(s, "interlace-mode");
  if (!mode) return !tlx_structure_has_field(s, "interlace-mode");
  bool known = false;
  for (const InterlaceName &n : kInterlaceNames) {
    if (strcmp(n.name, mode) == 0) {
      info->interlace_mode = n.mode;
      known = true;
    }
  }
  if (!known) return false;
  if (const gchar *order = tlx_structure_get_string(s, "field-order")) {
    for (int i = 0; i < 3; ++i) {
      if (strcmp(order, kFieldOrderNames[i]) == 0) info->field_order = static_cast<TlxVideoFieldOrder>(i);
    }
  }
  return true;
}

}  // namespace

void tlx_video_info_init(TlxVideoInfo *info) {
  g_return_if_fail(info != nullptr);
  memset(info, 0, sizeof(*info));
}

gboolean tlx_video_info_set_format(TlxVideoInfo *info, TlxVideoFormat format, gint width, gint height) {
  g_return_val_if_fail(info != nullptr, FALSE);
  const TlxVideoFormatInfo *finfo = tlx_video_format_get_info(format);
  if (!finfo || width < 1 || height < 1) return FALSE;
  TlxVideoInfo result;
  tlx_video_info_init(&result);
  result.finfo = finfo;
  result.width = width;
  result.height = height;
  result.par_n = result.par_d = 1;
  result.fps_n = 0;
  result.fps_d = 1;
  if (!compute_layout(&result)) return FALSE;
  *info = result;
  return TRUE;
}

gboolean tlx_video_info_from_caps(TlxVideoInfo *info, const TlxCaps *caps) {
  g_return_val_if_fail(info != nullptr, FALSE);
  const TlxStructure *s = single_fixed_structure(caps);
  if (!s || !tlx_structure_has_name(s, kMediaType)) return FALSE;
  TlxVideoFormat format = tlx_video_format_from_string(tlx_structure_get_string(s, "format"));
  gint width = 0, height = 0;
  if (!tlx_structure_get_int(s, "width", &width) || !tlx_structure_get_int(s, "height", &height)) return FALSE;
  TlxVideoInfo result;
  if (!tlx_video_info_set_format(&result, format, width, height)) return FALSE;
  if (!read_fraction(s, "framerate", &result.fps_n, &result.fps_d) ||
      !read_fraction(s, "pixel-aspect-ratio", &result.par_n, &result.par_d) || !read_interlace(s, &result)) {
    return FALSE;
  }
  if (result.fps_n < 0 || result.fps_d < 1 || result.par_n < 1 || result.par_d < 1) return FALSE;
  *info = result;
  return TRUE;
}

TlxCaps *tlx_video_info_to_caps(const TlxVideoInfo *info) {
  g_return_val_if_fail(info != nullptr, nullptr);
  if (!info->finfo || info->finfo->format == TLX_VIDEO_FORMAT_UNKNOWN) return nullptr;
  TlxCaps *caps = tlx_caps_new_simple(kMediaType, "format", G_TYPE_STRING, info->finfo->name, "width", G_TYPE_INT,
                                      info->width, "height", G_TYPE_INT, info->height, nullptr);
  TlxStructure *s = tlx_caps_get_structure(caps, 0);
  GValue fraction = G_VALUE_INIT;
  g_value_init(&fraction, TLX_TYPE_FRACTION);
  tlx_value_set_fraction(&fraction, info->fps_n, info->fps_d);
  tlx_structure_set_value(s, "framerate", &fraction);
  tlx_value_set_fraction(&fraction, info->par_n, info->par_d);
  tlx_structure_set_value(s, "pixel-aspect-ratio", &fraction);
  g_value_unset(&fraction);
  tlx_structure_set(s, "interlace-mode", G_TYPE_STRING, kInterlaceNames[info->interlace_mode].name, nullptr);
  if (info->interlace_mode != TLX_VIDEO_INTERLACE_MODE_PROGRESSIVE &&
      info->field_order != TLX_VIDEO_FIELD_ORDER_UNKNOWN) {
    tlx_structure_set(s, "field-order", G_TYPE_STRING, kFieldOrderNames[info->field_order], nullptr);
  }
  return caps;
}

gboolean tlx_video_info_is_equal(const TlxVideoInfo *a, const TlxVideoInfo *b) {
  g_return_val_if_fail(a != nullptr && b != nullptr, FALSE);
  return a->finfo == b->finfo && a->width == b->width && a->height == b->height && a->fps_n == b->fps_n &&
         a->fps_d == b->fps_d && a->par_n == b->par_n && a->par_d == b->par_d &&
         a->interlace_mode == b->interlace_mode && a->field_order == b->field_order;
}

gsize tlx_video_info_plane_size(const TlxVideoInfo *info, guint plane) {
  g_return_val_if_fail(info != nullptr && info->finfo != nullptr && plane < info->finfo->n_planes, 0);
  return static_cast<gsize>(info->stride[plane]) * static_cast<gsize>(info->plane_height[plane]);
}
