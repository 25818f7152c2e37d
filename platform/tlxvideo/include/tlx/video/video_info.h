// TlxVideoInfo: the layout of one raw video frame as fixed caps describe it:
//   video/x-raw, format=(string)I420, width=(int)320, height=(int)240,
//   framerate=(fraction)30/1, pixel-aspect-ratio=(fraction)1/1,
//   interlace-mode=(string)progressive
// Rows are packed without padding: a plane's stride is its component width
// times the pixel stride (UYVY: 4 bytes per pair of pixels), and the planes
// follow each other in component order. Sizes are computed with overflow
// checks before anything is allocated; a frame above TLX_VIDEO_MAX_FRAME_SIZE
// is refused.
#pragma once

#include <tlx/caps.h>
#include <tlx/video/video_format.h>

G_BEGIN_DECLS

#define TLX_VIDEO_MAX_FRAME_SIZE ((gsize)1 << 30)  // 1 GiB

typedef enum {
  TLX_VIDEO_INTERLACE_MODE_PROGRESSIVE = 0,
  TLX_VIDEO_INTERLACE_MODE_INTERLEAVED,  // both fields in every frame
  TLX_VIDEO_INTERLACE_MODE_MIXED,        // some frames interlaced
} TlxVideoInterlaceMode;

typedef enum {
  TLX_VIDEO_FIELD_ORDER_UNKNOWN = 0,
  TLX_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST,
  TLX_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST,
} TlxVideoFieldOrder;

typedef struct {
  const TlxVideoFormatInfo *finfo;  // NULL until set
  TlxVideoInterlaceMode interlace_mode;
  TlxVideoFieldOrder field_order;
  gint width;                          // pixels, >= 1
  gint height;                         // rows, >= 1
  gint par_n, par_d;                   // pixel aspect ratio, both >= 1
  gint fps_n, fps_d;                   // frames per second; 0/1 for a still or unknown rate
  gsize size;                          // bytes of one frame
  gsize offset[TLX_VIDEO_MAX_PLANES];  // of each plane from the frame's start
  gint stride[TLX_VIDEO_MAX_PLANES];   // bytes per row of each plane
  gint plane_height[TLX_VIDEO_MAX_PLANES];
  gpointer _reserved[4];
} TlxVideoInfo;

#define TLX_VIDEO_INFO_FORMAT(info) ((info)->finfo ? (info)->finfo->format : TLX_VIDEO_FORMAT_UNKNOWN)
#define TLX_VIDEO_INFO_N_PLANES(info) ((info)->finfo->n_planes)
// Width and height of component c: the frame's, subsampled, rounded up.
#define TLX_VIDEO_INFO_COMP_WIDTH(info, c) \
  (gint)(((guint64)(info)->width + (1u << (info)->finfo->w_sub[c]) - 1) >> (info)->finfo->w_sub[c])
#define TLX_VIDEO_INFO_COMP_HEIGHT(info, c) \
  (gint)(((guint64)(info)->height + (1u << (info)->finfo->h_sub[c]) - 1) >> (info)->finfo->h_sub[c])

void tlx_video_info_init(TlxVideoInfo *info);
// Sets format and size with square pixels, 0/1 frames per second and a
// progressive scan, and computes the layout. FALSE (info unchanged) for an
// unknown format, a size below 1, or a frame that would be larger than
// TLX_VIDEO_MAX_FRAME_SIZE.
gboolean tlx_video_info_set_format(TlxVideoInfo *info, TlxVideoFormat format, gint width, gint height);
// Reads fixed raw video caps. FALSE (info unchanged) when the caps are not
// fixed "video/x-raw" with a known format and width and height of at least
// 1 whose frame size is within bounds, or when a framerate (n >= 0, d >= 1),
// pixel-aspect-ratio (both >= 1) or interlace-mode is malformed.
gboolean tlx_video_info_from_caps(TlxVideoInfo *info, const TlxCaps *caps);
// New fixed caps for the info, NULL when the format is unknown.
TlxCaps *tlx_video_info_to_caps(const TlxVideoInfo *info);
gboolean tlx_video_info_is_equal(const TlxVideoInfo *a, const TlxVideoInfo *b);
// Bytes of plane p (stride times its rows).
gsize tlx_video_info_plane_size(const TlxVideoInfo *info, guint plane);

G_END_DECLS
