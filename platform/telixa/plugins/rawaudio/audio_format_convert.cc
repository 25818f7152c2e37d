// "audioformat": converts raw audio between sample formats and channel
// layouts (the default mix matrix of tlx::audio::MixMatrix); the rate
// stays. Equal caps on both sides pass buffers through.
#include <tlx/audio/audio.h>
#include <tlx/audio/audio_convert.h>
#include <tlx/basetransform.h>

#include <memory>
#include <optional>

#include "raw_audio_caps.h"
#include "raw_audio_elements.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));

struct TlxAudioFormatConvert {
  TlxBaseTransform parent;
  std::optional<tlx::audio::Converter> converter;  // set by set_caps; streaming thread only
};
struct TlxAudioFormatConvertClass {
  TlxBaseTransformClass parent_class;
};

TlxAudioFormatConvert *self(gpointer p) { return static_cast<TlxAudioFormatConvert *>(p); }

}  // namespace

G_DEFINE_TYPE(TlxAudioFormatConvert, tlx_audio_format_convert, TLX_TYPE_BASE_TRANSFORM)

static TlxCaps *audio_format_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                                            TlxCaps *filter) {
  return tlx::rawaudio::open_fields(trans, direction, caps, {"format", "channels", "channel-mask"}, filter);
}

static TlxCaps *audio_format_fixate_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                                         TlxCaps *othercaps) {
  auto *parent = TLX_BASE_TRANSFORM_CLASS(tlx_audio_format_convert_parent_class);
  return tlx::rawaudio::fixate_keeping_layout(parent, trans, direction, caps, othercaps);
}

static gboolean audio_format_set_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *outcaps) {
  TlxAudioInfo in, out;
  if (!tlx::rawaudio::read_info(trans, incaps, &in) || !tlx::rawaudio::read_info(trans, outcaps, &out)) return FALSE;
  if (in.rate != out.rate) return FALSE;
  self(trans)->converter.emplace(in, out);
  tlx_base_transform_set_passthrough(trans, self(trans)->converter->is_passthrough());
  return TRUE;
}

static TlxFlowReturn audio_format_transform(TlxBaseTransform *trans, TlxBuffer *inbuf, TlxBuffer *outbuf) {
  auto &converter = self(trans)->converter;
  if (!converter) return TLX_FLOW_NOT_NEGOTIATED;
  TlxMapInfo in, out;
  if (!tlx_buffer_map(inbuf, &in, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  if (!tlx_buffer_map(outbuf, &out, TLX_MAP_WRITE)) {
    tlx_buffer_unmap(inbuf, &in);
    return TLX_FLOW_ERROR;
  }
  converter->convert(std::span(in.data, in.size), std::span(out.data, out.size));
  tlx_buffer_unmap(outbuf, &out);
  tlx_buffer_unmap(inbuf, &in);
  return TLX_FLOW_OK;
}

static void tlx_audio_format_convert_finalize(GObject *object) {
  std::destroy_at(&self(object)->converter);
  G_OBJECT_CLASS(tlx_audio_format_convert_parent_class)->finalize(object);
}

static void tlx_audio_format_convert_class_init(TlxAudioFormatConvertClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_audio_format_convert_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Audio format converter", "Filter/Converter/Audio",
                                 "Converts sample formats and channel layouts", "The Telixa developers");
  TlxBaseTransformClass *trans_class = &klass->parent_class;
  trans_class->passthrough_on_same_caps = TRUE;
  trans_class->transform_caps = audio_format_transform_caps;
  trans_class->fixate_caps = audio_format_fixate_caps;
  trans_class->set_caps = audio_format_set_caps;
  trans_class->get_unit_size = tlx::rawaudio::frame_size;
  trans_class->transform = audio_format_transform;
}

static void tlx_audio_format_convert_init(TlxAudioFormatConvert *convert) { std::construct_at(&convert->converter); }
