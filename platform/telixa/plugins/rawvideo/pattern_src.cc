// "patternsrc": raw video frames of a test pattern: eight colour bars
// (white, yellow, cyan, green, magenta, red, blue, black), black, a solid
// "color", or a frame counter (every luma sample is the frame number
// modulo 256 on neutral chroma, so a reader can tell which frame it has).
// Colours are turned into limited-range YUV with the BT.601 matrix.
#include <tlx/basesrc.h>
#include <tlx/value.h>
#include <tlx/video/video.h>
#include <tlx/video/video_frame.h>

#include <array>
#include <cmath>
#include <cstring>

#include "raw_video_caps.h"
#include "raw_video_elements.h"

namespace {

enum class Pattern { kBars = 0, kBlack = 1, kSolid = 2, kCounter = 3 };

const GEnumValue kPatternValues[] = {
    {static_cast<int>(Pattern::kBars), "Colour bars", "bars"},
    {static_cast<int>(Pattern::kBlack), "Black", "black"},
    {static_cast<int>(Pattern::kSolid), "Solid colour", "solid"},
    {static_cast<int>(Pattern::kCounter), "Frame counter", "counter"},
    {0, nullptr, nullptr},
};

enum { kPropZero, kPropPattern, kPropColor };

constexpr guint kDefaultColor = 0xffffff;
constexpr int kPreferredWidth = 320;
constexpr int kPreferredHeight = 240;
constexpr int kPreferredFps = 30;

// Red, green, blue of the bars, left to right.
constexpr guint kBarColors[] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x000000};
constexpr int kBars = 8;

TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE(TLX_VIDEO_FORMATS_ALL)));

using Yuv = std::array<std::uint8_t, 3>;

struct TlxPatternSrc {
  TlxBaseSrc parent;
  Pattern pattern;    // guarded by the object lock
  guint color;        // 0xRRGGBB; guarded by the object lock
  TlxVideoInfo info;  // streaming thread only
};
struct TlxPatternSrcClass {
  TlxBaseSrcClass parent_class;
};

TlxPatternSrc *self(gpointer p) { return static_cast<TlxPatternSrc *>(p); }

std::uint8_t clamp_byte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

Yuv rgb_to_yuv(guint rgb) {
  const double r = ((rgb >> 16) & 0xff) / 255.0, g = ((rgb >> 8) & 0xff) / 255.0, b = (rgb & 0xff) / 255.0;
  return {clamp_byte(16 + 65.481 * r + 128.553 * g + 24.966 * b), clamp_byte(128 - 37.797 * r - 74.203 * g + 112.0 * b),
          clamp_byte(128 + 112.0 * r - 93.786 * g - 18.214 * b)};
}

// The colour of pixel column x of a frame width pixels wide.
Yuv pixel_color(Pattern pattern, guint color, guint64 frame, gint x, gint width) {
  switch (pattern) {
    case Pattern::kBars: return rgb_to_yuv(kBarColors[static_cast<gint64>(x) * kBars / width]);
    case Pattern::kBlack: return rgb_to_yuv(0);
    case Pattern::kSolid: return rgb_to_yuv(color);
    case Pattern::kCounter: return {static_cast<std::uint8_t>(frame & 0xff), 128, 128};
  }
  return rgb_to_yuv(0);
}

// Every pattern is the same down each column: one row per component is
// worked out, then copied to the others.
void draw(const TlxVideoInfo &info, std::span<std::uint8_t> frame, Pattern pattern, guint color, guint64 number) {
  for (unsigned c = 0; c < info.finfo->n_components; ++c) {
    tlx::video::Component comp = tlx::video::component(info, frame, c);
    std::uint8_t *first = comp.row(0);
    for (int x = 0; x < comp.width; ++x) {
      const gint px =
          static_cast<gint>(std::min<gint64>(static_cast<gint64>(x) << info.finfo->w_sub[c], info.width - 1));
      first[x * comp.pixel_stride] = pixel_color(pattern, color, number, px, info.width)[c];
    }
    for (int y = 1; y < comp.height; ++y) {
      std::uint8_t *row = comp.row(y);
      for (int x = 0; x < comp.width; ++x) row[x * comp.pixel_stride] = first[x * comp.pixel_stride];
    }
  }
}

}  // namespace

G_DEFINE_TYPE(TlxPatternSrc, tlx_pattern_src, TLX_TYPE_BASE_SRC)

GType tlx_pattern_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("TlxPattern", kPatternValues));
  return type;
}

// Fields the caps leave open go to 320x240 at 30 frames per second with
// square pixels, in the first format offered.
static TlxCaps *pattern_src_fixate(TlxBaseSrc *, TlxCaps *caps) {
  caps = tlx_caps_truncate(tlx_caps_make_writable(caps));
  TlxStructure *s = tlx_caps_get_structure(caps, 0);
  tlx_structure_fixate_field_nearest_int(s, "width", kPreferredWidth);
  tlx_structure_fixate_field_nearest_int(s, "height", kPreferredHeight);
  tlx_structure_fixate_field_nearest_fraction(s, "framerate", kPreferredFps, 1);
  if (tlx_structure_has_field(s, "pixel-aspect-ratio")) {
    tlx_structure_fixate_field_nearest_fraction(s, "pixel-aspect-ratio", 1, 1);
  }
  return tlx_caps_fixate(caps);
}

static gboolean pattern_src_set_caps(TlxBaseSrc *src, TlxCaps *caps) {
  TlxPatternSrc *pattern = self(src);
  TlxVideoInfo info;
  if (!tlx_video_info_from_caps(&info, caps)) return FALSE;
  pattern->info = info;
  // The frame size is at most TLX_VIDEO_MAX_FRAME_SIZE: it fits 32 bits.
  tlx_base_src_set_blocksize(src, static_cast<guint>(info.size));
  tlx_base_src_set_buffer_duration(
      src, info.fps_n > 0 ? tlx::rawvideo::frame_time(1, info.fps_n, info.fps_d) : TLX_CLOCK_TIME_NONE);
  return TRUE;
}

static TlxFlowReturn pattern_src_fill(TlxBaseSrc *src, guint64 offset, TlxBuffer *buffer) {
  TlxPatternSrc *ps = self(src);
  const TlxVideoInfo &info = ps->info;
  if (!info.finfo) return TLX_FLOW_NOT_NEGOTIATED;
  TLX_OBJECT_LOCK(ps);
  const Pattern pattern = ps->pattern;
  const guint color = ps->color;
  TLX_OBJECT_UNLOCK(ps);
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_WRITE)) return TLX_FLOW_ERROR;
  if (map.size < info.size) {
    tlx_buffer_unmap(buffer, &map);
    return TLX_FLOW_ERROR;
  }
  draw(info, std::span(map.data, map.size), pattern, color, offset);
  tlx_buffer_unmap(buffer, &map);
  if (info.fps_n > 0) {
    TLX_BUFFER_PTS(buffer) = tlx::rawvideo::frame_time(offset, info.fps_n, info.fps_d);
    TLX_BUFFER_DURATION(buffer) =
        tlx::rawvideo::frame_time(offset + 1, info.fps_n, info.fps_d) - TLX_BUFFER_PTS(buffer);
  }
  TLX_BUFFER_OFFSET(buffer) = offset;
  TLX_BUFFER_OFFSET_END(buffer) = offset + 1;
  return TLX_FLOW_OK;
}

static void tlx_pattern_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxPatternSrc *ps = self(object);
  TLX_OBJECT_LOCK(ps);
  switch (prop_id) {
    case kPropPattern: ps->pattern = static_cast<Pattern>(g_value_get_enum(value)); break;
    case kPropColor: ps->color = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(ps);
}

static void tlx_pattern_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxPatternSrc *ps = self(object);
  TLX_OBJECT_LOCK(ps);
  switch (prop_id) {
    case kPropPattern: g_value_set_enum(value, static_cast<int>(ps->pattern)); break;
    case kPropColor: g_value_set_uint(value, ps->color); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(ps);
}

static void tlx_pattern_src_class_init(TlxPatternSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_pattern_src_set_property;
  gobject_class->get_property = tlx_pattern_src_get_property;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_CONTROLLABLE);
  g_object_class_install_property(gobject_class, kPropPattern,
                                  g_param_spec_enum("pattern", "Pattern", "What to draw", tlx_pattern_get_type(),
                                                    static_cast<int>(Pattern::kBars), flags));
  g_object_class_install_property(
      gobject_class, kPropColor,
      g_param_spec_uint("color", "Colour", "Of the solid pattern, as 0xRRGGBB", 0, 0xffffff, kDefaultColor, flags));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Pattern source", "Source/Video",
                                 "Produces colour bars, black, a solid colour or a frame counter",
                                 "The Telixa developers");
  klass->parent_class.fixate = pattern_src_fixate;
  klass->parent_class.set_caps = pattern_src_set_caps;
  klass->parent_class.fill = pattern_src_fill;
}

static void tlx_pattern_src_init(TlxPatternSrc *ps) {
  ps->pattern = Pattern::kBars;
  ps->color = kDefaultColor;
  tlx_video_info_init(&ps->info);
  // A source with a buffer duration plays a time segment; the real
  // duration is known only once the frame rate is, in set_caps.
  tlx_base_src_set_buffer_duration(&ps->parent, tlx::rawvideo::frame_time(1, kPreferredFps, 1));
}
