// "videosize": scales raw video to another width and height by bilinear
// interpolation (tlx::video::FrameScaler), in any of the pixel formats; the
// pixel aspect ratio and rate stay. Equal caps pass buffers through.
#include <tlx/basetransform.h>
#include <tlx/video/video.h>
#include <tlx/video/video_scale.h>

#include <memory>
#include <optional>

#include "raw_video_caps.h"
#include "raw_video_elements.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE(TLX_VIDEO_FORMATS_ALL)));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE(TLX_VIDEO_FORMATS_ALL)));

struct State {
  TlxVideoInfo in{}, out{};
  // Empty until the first accepted set_caps, which video_size_transform uses as its test for being
  // negotiated. It is built for one pair of layouts, so it must change together with in and out.
  std::optional<tlx::video::FrameScaler> scaler;
};

struct TlxVideoSize {
  TlxBaseTransform parent;
  State state;  // streaming thread only; built in init, destroyed in finalize
};
struct TlxVideoSizeClass {
  TlxBaseTransformClass parent_class;
};

TlxVideoSize *self(gpointer p) { return static_cast<TlxVideoSize *>(p); }

}  // namespace

G_DEFINE_TYPE(TlxVideoSize, tlx_video_size, TLX_TYPE_BASE_TRANSFORM)

static TlxCaps *video_size_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                                          TlxCaps *filter) {
  // Width and height are the fields that may differ between the pads; the pixel format is not
  // among them, and set_caps refuses a pair in which it changes.
  return tlx::rawvideo::open_fields(trans, direction, caps, {"width", "height"}, filter);
}

static gboolean video_size_set_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *outcaps) {
  State &s = self(trans)->state;
  TlxVideoInfo in, out;
  if (!tlx::rawvideo::read_info(trans, incaps, &in) || !tlx::rawvideo::read_info(trans, outcaps, &out)) return FALSE;
  if (in.finfo != out.finfo) return FALSE;
  s.in = in;
  s.out = out;
  // Replaces the scaler of the previous negotiation, destroying it first. It is built even when
  // the sizes are equal and passthrough is about to be set, so scaler and layouts stay in step.
  s.scaler.emplace(in, out);
  tlx_base_transform_set_passthrough(trans, in.width == out.width && in.height == out.height);
  return TRUE;
}

// Handles one frame per call: both buffers are mapped, checked against the negotiated layouts,
// scaled and unmapped.
static TlxFlowReturn video_size_transform(TlxBaseTransform *trans, TlxBuffer *inbuf, TlxBuffer *outbuf) {
  State &s = self(trans)->state;
  // Without this test, a buffer that came before any accepted caps would dereference an empty
  // optional.
  if (!s.scaler) return TLX_FLOW_NOT_NEGOTIATED;
  TlxMapInfo in, out;
  if (!tlx_buffer_map(inbuf, &in, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  if (!tlx_buffer_map(outbuf, &out, TLX_MAP_WRITE)) {
    tlx_buffer_unmap(inbuf, &in);
    return TLX_FLOW_ERROR;
  }
  // No result is taken from scale, so the sizes are compared before it runs. A buffer longer than
  // its frame is accepted; one a single byte short is not scaled and ends in the error below,
  // after both buffers are unmapped.
  const bool whole = in.size >= s.in.size && out.size >= s.out.size;
  if (whole) s.scaler->scale(std::span(in.data, in.size), std::span(out.data, out.size));
  tlx_buffer_unmap(outbuf, &out);
  tlx_buffer_unmap(inbuf, &in);
  if (!whole) {
    TLX_ELEMENT_ERROR(trans, STREAM, FORMAT, ("A frame is smaller than its format."),
                      ("%" G_GSIZE_FORMAT " bytes, a frame has %" G_GSIZE_FORMAT, in.size, s.in.size));
    return TLX_FLOW_ERROR;
  }
  return TLX_FLOW_OK;
}

static void tlx_video_size_finalize(GObject *object) {
  // GObject frees the instance memory without running C++ destructors, so the state is destroyed
  // by hand. It must happen before the parent's finalize, the last step of this function, and only
  // once.
  std::destroy_at(&self(object)->state);
  G_OBJECT_CLASS(tlx_video_size_parent_class)->finalize(object);
}

static void tlx_video_size_class_init(TlxVideoSizeClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_video_size_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Video scaler", "Filter/Converter/Video",
                                 "Scales raw video by bilinear interpolation", "The Telixa developers");
  TlxBaseTransformClass *trans_class = &klass->parent_class;
  trans_class->passthrough_on_same_caps = TRUE;
  trans_class->transform_caps = video_size_transform_caps;
  trans_class->set_caps = video_size_set_caps;
  trans_class->get_unit_size = tlx::rawvideo::frame_size;
  trans_class->transform = video_size_transform;
}

// The instance arrives as raw memory on which no constructor has run. Building the state here
// makes scaler a valid empty optional before set_caps or finalize touches it.
static void tlx_video_size_init(TlxVideoSize *size) { std::construct_at(&size->state); }
