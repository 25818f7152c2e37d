// Raw video pixel formats: the names used in caps ("I420", ...) and how the
// components of a pixel are laid out.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  TLX_VIDEO_FORMAT_UNKNOWN = 0,
  TLX_VIDEO_FORMAT_I420,   // planar Y, U, V; chroma halved both ways (4:2:0)
  TLX_VIDEO_FORMAT_Y42B,   // planar Y, U, V; chroma halved across (4:2:2)
  TLX_VIDEO_FORMAT_Y444,   // planar Y, U, V; full chroma (4:4:4)
  TLX_VIDEO_FORMAT_GRAY8,  // one plane of luma
  TLX_VIDEO_FORMAT_UYVY,   // packed 4:2:2, bytes U0 Y0 V0 Y1 for each pair of pixels
} TlxVideoFormat;

#define TLX_VIDEO_FORMAT_LAST (TLX_VIDEO_FORMAT_UYVY + 1)
#define TLX_VIDEO_MAX_PLANES 3
#define TLX_VIDEO_MAX_COMPONENTS 3

typedef enum {
  TLX_VIDEO_FORMAT_FLAG_YUV = 1 << 0,
  TLX_VIDEO_FORMAT_FLAG_GRAY = 1 << 1,
  TLX_VIDEO_FORMAT_FLAG_PACKED = 1 << 2,  // components share a plane
} TlxVideoFormatFlags;

// Component c (0 Y, 1 U, 2 V) lives in plane[c], starts poffset[c] bytes
// into each row and repeats every pixel_stride[c] bytes; its width and
// height are the frame's divided by 2^w_sub[c] and 2^h_sub[c], rounded up.
typedef struct {
  TlxVideoFormat format;
  const gchar *name;  // the caps name, "I420"
  const gchar *description;
  TlxVideoFormatFlags flags;
  guint n_components;  // 1 (GRAY8) or 3
  guint n_planes;      // 1 or 3
  guint plane[TLX_VIDEO_MAX_COMPONENTS];
  guint poffset[TLX_VIDEO_MAX_COMPONENTS];
  guint pixel_stride[TLX_VIDEO_MAX_COMPONENTS];
  guint w_sub[TLX_VIDEO_MAX_COMPONENTS];  // log2 of the horizontal subsampling
  guint h_sub[TLX_VIDEO_MAX_COMPONENTS];  // log2 of the vertical subsampling
} TlxVideoFormatInfo;

#define TLX_VIDEO_FORMATS_ALL "{ I420, Y42B, Y444, GRAY8, UYVY }"
#define TLX_VIDEO_CAPS_MAKE(formats)     \
  "video/x-raw, format=(string)" formats \
  ", width=(int)[ 1, 2147483647 ], "     \
  "height=(int)[ 1, 2147483647 ], framerate=(fraction)[ 0/1, 2147483647/1 ]"

// TLX_VIDEO_FORMAT_UNKNOWN for a name that is not one of ours (or NULL).
TlxVideoFormat tlx_video_format_from_string(const gchar *name);
// The caps name, or NULL for TLX_VIDEO_FORMAT_UNKNOWN and values out of range.
const gchar *tlx_video_format_to_string(TlxVideoFormat format);
// Static information, or NULL for TLX_VIDEO_FORMAT_UNKNOWN and values out of range.
const TlxVideoFormatInfo *tlx_video_format_get_info(TlxVideoFormat format);

G_END_DECLS
