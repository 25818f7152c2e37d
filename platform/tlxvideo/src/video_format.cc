// The table of raw pixel formats.
#include "tlx/video/video_format.h"

#include <cstring>
#include <iterator>

namespace {

constexpr auto kYuv = TLX_VIDEO_FORMAT_FLAG_YUV;
constexpr auto kPackedYuv = static_cast<TlxVideoFormatFlags>(TLX_VIDEO_FORMAT_FLAG_YUV | TLX_VIDEO_FORMAT_FLAG_PACKED);

// Indexed by TlxVideoFormat. Columns: components, planes, then per
// component its plane, offset in the row, pixel stride, w_sub and h_sub.
constexpr TlxVideoFormatInfo kFormats[] = {
    {TLX_VIDEO_FORMAT_UNKNOWN, "UNKNOWN", "unknown", static_cast<TlxVideoFormatFlags>(0), 0, 0, {}, {}, {}, {}, {}},
    {TLX_VIDEO_FORMAT_I420,
     "I420",
     "planar 4:2:0 YUV",
     kYuv,
     3,
     3,
     {0, 1, 2},
     {0, 0, 0},
     {1, 1, 1},
     {0, 1, 1},
     {0, 1, 1}},
    {TLX_VIDEO_FORMAT_Y42B,
     "Y42B",
     "planar 4:2:2 YUV",
     kYuv,
     3,
     3,
     {0, 1, 2},
     {0, 0, 0},
     {1, 1, 1},
     {0, 1, 1},
     {0, 0, 0}},
    {TLX_VIDEO_FORMAT_Y444,
     "Y444",
     "planar 4:4:4 YUV",
     kYuv,
     3,
     3,
     {0, 1, 2},
     {0, 0, 0},
     {1, 1, 1},
     {0, 0, 0},
     {0, 0, 0}},
    {TLX_VIDEO_FORMAT_GRAY8, "GRAY8", "8-bit grey", TLX_VIDEO_FORMAT_FLAG_GRAY, 1, 1, {0}, {0}, {1}, {0}, {0}},
    {TLX_VIDEO_FORMAT_UYVY,
     "UYVY",
     "packed 4:2:2 YUV",
     kPackedYuv,
     3,
     1,
     {0, 0, 0},
     {1, 0, 2},
     {2, 4, 4},
     {0, 1, 1},
     {0, 0, 0}},
};
static_assert(std::size(kFormats) == TLX_VIDEO_FORMAT_LAST);

}  // namespace

TlxVideoFormat tlx_video_format_from_string(const gchar *name) {
  if (!name) return TLX_VIDEO_FORMAT_UNKNOWN;
  for (int i = 1; i < TLX_VIDEO_FORMAT_LAST; ++i) {
    if (strcmp(kFormats[i].name, name) == 0) return kFormats[i].format;
  }
  return TLX_VIDEO_FORMAT_UNKNOWN;
}

const TlxVideoFormatInfo *tlx_video_format_get_info(TlxVideoFormat format) {
  int index = static_cast<int>(format);
  if (index <= 0 || index >= TLX_VIDEO_FORMAT_LAST) return nullptr;
  return &kFormats[index];
}

const gchar *tlx_video_format_to_string(TlxVideoFormat format) {
  const TlxVideoFormatInfo *info = tlx_video_format_get_info(format);
  return info ? info->name : nullptr;
}
