// "videoformat": converts raw video between the pixel formats of
// tlxvideo-1.0 (tlx::video::convert_frame); size and rate stay. Equal caps
// on both sides pass buffers through.
#include <tlx/basetransform.h>
#include <tlx/video/video.h>
#include <tlx/video/video_convert.h>

#include "raw_video_caps.h"
#include "raw_video_elements.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE(TLX_VIDEO_FORMATS_ALL)));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE(TLX_VIDEO_FORMATS_ALL)));

struct TlxVideoFormatConvert {
  TlxBaseTransform parent;
  // Written together by video_format_set_caps and read by video_format_transform for every frame
  // it converts.
  TlxVideoInfo in, out;  // streaming thread only
};
struct TlxVideoFormatConvertClass {
  TlxBaseTransformClass parent_class;
};

TlxVideoFormatConvert *self(gpointer p) { return static_cast<TlxVideoFormatConvert *>(p); }

}  // namespace

G_DEFINE_TYPE(TlxVideoFormatConvert, tlx_video_format_convert, TLX_TYPE_BASE_TRANSFORM)

static TlxCaps *video_format_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                                            TlxCaps *filter) {
  // Names "format" as the one field that may differ between the two pads; video_format_set_caps
  // checks again that the sizes agree.
  return tlx::rawvideo::open_fields(trans, direction, caps, {"format"}, filter);
}

// Reads both sides into locals and stores them only once both parse and agree in size, so a
// refused negotiation leaves the pair used by video_format_transform as it was.
static gboolean video_format_set_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *outcaps) {
  TlxVideoFormatConvert *convert = self(trans);
  TlxVideoInfo in, out;
  if (!tlx::rawvideo::read_info(trans, incaps, &in) || !tlx::rawvideo::read_info(trans, outcaps, &out)) return FALSE;
  if (in.width != out.width || in.height != out.height) return FALSE;
  convert->in = in;
  convert->out = out;
  // Set on every accepted negotiation, not only when the formats match, so that going from I420 to
  // I420 over to I420 to Y444 turns passthrough off again.
  tlx_base_transform_set_passthrough(trans, in.finfo == out.finfo);
  return TRUE;
}

// Maps both buffers, converts one whole frame and unmaps them again. Each failure path has to
// release just what was mapped before it, which is why a failed output map unmaps the input first.
static TlxFlowReturn video_format_transform(TlxBaseTransform *trans, TlxBuffer *inbuf, TlxBuffer *outbuf) {
  TlxVideoFormatConvert *convert = self(trans);
  TlxMapInfo in, out;
  if (!tlx_buffer_map(inbuf, &in, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  if (!tlx_buffer_map(outbuf, &out, TLX_MAP_WRITE)) {
    tlx_buffer_unmap(inbuf, &in);
    return TLX_FLOW_ERROR;
  }
  const bool ok =
      tlx::video::convert_frame(convert->in, std::span(in.data, in.size), convert->out, std::span(out.data, out.size));
  // Unmapping comes before the result is looked at, so success and failure share it. The error
  // below still reads in.size, which is a plain number in the local map record.
  tlx_buffer_unmap(outbuf, &out);
  tlx_buffer_unmap(inbuf, &in);
  if (!ok) {
    TLX_ELEMENT_ERROR(trans, STREAM, FORMAT, ("A frame is smaller than its format."),
                      ("%" G_GSIZE_FORMAT " bytes, a frame has %" G_GSIZE_FORMAT, in.size, convert->in.size));
    return TLX_FLOW_ERROR;
  }
  return TLX_FLOW_OK;
}

static void tlx_video_format_convert_class_init(TlxVideoFormatConvertClass *klass) {
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Video format converter", "Filter/Converter/Video",
                                 "Converts between raw pixel formats", "The Telixa developers");
  TlxBaseTransformClass *trans_class = &klass->parent_class;
  // Equal caps need no conversion at all; set_caps covers the other case, where the caps differ
  // but the pixel format does not.
  trans_class->passthrough_on_same_caps = TRUE;
  trans_class->transform_caps = video_format_transform_caps;
  trans_class->set_caps = video_format_set_caps;
  trans_class->get_unit_size = tlx::rawvideo::frame_size;
  trans_class->transform = video_format_transform;
}

// Gives both layouts a defined empty value, since no caps have been read when the instance is
// created.
static void tlx_video_format_convert_init(TlxVideoFormatConvert *convert) {
  tlx_video_info_init(&convert->in);
  tlx_video_info_init(&convert->out);
}
