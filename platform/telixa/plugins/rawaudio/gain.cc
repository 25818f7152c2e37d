// "gain": multiplies raw audio by "volume" (linear, clipped in integer
// formats) or silences it ("mute"), in place. The caps pass unchanged.
#include <tlx/audio/audio.h>
#include <tlx/audio/audio_convert.h>
#include <tlx/basetransform.h>
#include <tlx/value.h>

#include "raw_audio_caps.h"
#include "raw_audio_elements.h"

namespace {

// Scales or silences each buffer where it lies, without an output buffer. set_caps stores the
// audio layout, and transform_ip uses it to tell how to read the samples. Volume and mute may be
// set from other threads while audio flows, so both sides take the object lock; a change is picked
// up at the next buffer, never in the middle of one.
enum { kPropZero, kPropVolume, kPropMute };

// Ten times the amplitude, which is +20 dB.
constexpr double kMaxVolume = 10.0;

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));

// Holds plain data, so GObject's zeroed memory is enough and no constructor or finalize is needed.
// It also means info.finfo starts as null, which marks that no caps have been read.
struct TlxGain {
  TlxBaseTransform parent;
  double volume;      // guarded by the object lock
  gboolean mute;      // guarded by the object lock
  TlxAudioInfo info;  // streaming thread only
};
struct TlxGainClass {
  TlxBaseTransformClass parent_class;
};

TlxGain *self(gpointer p) { return static_cast<TlxGain *>(p); }

}  // namespace

G_DEFINE_TYPE(TlxGain, tlx_gain, TLX_TYPE_BASE_TRANSFORM)

static gboolean gain_set_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *) {
  // The input caps are enough, because this element leaves them unchanged on the output.
  return tlx::rawaudio::read_info(trans, incaps, &self(trans)->info);
}

static TlxFlowReturn gain_transform_ip(TlxBaseTransform *trans, TlxBuffer *buf) {
  TlxGain *gain = self(trans);
  if (!gain->info.finfo) return TLX_FLOW_NOT_NEGOTIATED;
  // Both values are copied under one lock, so the pair belongs together and the lock is free
  // during the sample work.
  TLX_OBJECT_LOCK(gain);
  const double volume = gain->volume;
  const bool mute = gain->mute;
  TLX_OBJECT_UNLOCK(gain);
  // Unity gain returns before mapping, leaving the samples bit for bit as they came. Mute is
  // tested too, since a muted element usually still has volume 1.0.
  if (!mute && volume == 1.0) return TLX_FLOW_OK;
  TlxMapInfo map;
  if (!tlx_buffer_map(buf, &map, static_cast<TlxMapFlags>(TLX_MAP_READ | TLX_MAP_WRITE))) return TLX_FLOW_ERROR;
  // Volume 0 takes the same path as mute. Silence is written by format because it is not zero
  // bytes everywhere: unsigned 8-bit samples rest at 128.
  if (mute || volume == 0.0) {
    tlx_audio_format_fill_silence(gain->info.finfo, map.data, map.size);
  } else {
    tlx::audio::apply_gain(gain->info.finfo->format, std::span(map.data, map.size), volume);
  }
  tlx_buffer_unmap(buf, &map);
  return TLX_FLOW_OK;
}

static void tlx_gain_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxGain *gain = self(object);
  TLX_OBJECT_LOCK(gain);
  switch (prop_id) {
    case kPropVolume: gain->volume = g_value_get_double(value); break;
    case kPropMute: gain->mute = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(gain);
}

static void tlx_gain_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxGain *gain = self(object);
  TLX_OBJECT_LOCK(gain);
  switch (prop_id) {
    case kPropVolume: g_value_set_double(value, gain->volume); break;
    case kPropMute: g_value_set_boolean(value, gain->mute); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(gain);
}

static void tlx_gain_class_init(TlxGainClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_gain_set_property;
  gobject_class->get_property = tlx_gain_get_property;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      gobject_class, kPropVolume,
      g_param_spec_double("volume", "Volume", "Linear factor applied to every sample", 0.0, kMaxVolume, 1.0, flags));
  g_object_class_install_property(gobject_class, kPropMute,
                                  g_param_spec_boolean("mute", "Mute", "Replace the audio by silence", FALSE, flags));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Gain", "Filter/Effect/Audio", "Scales or silences raw audio",
                                 "The Telixa developers");
  TlxBaseTransformClass *trans_class = &klass->parent_class;
  trans_class->set_caps = gain_set_caps;
  trans_class->transform_ip = gain_transform_ip;
}

static void tlx_gain_init(TlxGain *gain) {
  // The same defaults as the property specs in class_init; keep the two in step.
  gain->volume = 1.0;
  gain->mute = FALSE;
  tlx_base_transform_set_in_place(&gain->parent, TRUE);
}
