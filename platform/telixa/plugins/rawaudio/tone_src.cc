// "tonesrc": raw audio of a sine, silence, or ticks (a short burst of the
// sine at the start of every second, silence between). Sample n of every
// channel is volume * sin(2 pi frequency n / rate), rounded into the
// negotiated format; buffers hold "samples-per-buffer" frames and carry
// times computed from their first frame, so they never drift.
#include <tlx/audio/audio.h>
#include <tlx/audio/audio_convert.h>
#include <tlx/basesrc.h>
#include <tlx/value.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "raw_audio_caps.h"
#include "raw_audio_elements.h"

namespace {

enum class Wave { kSine = 0, kSilence = 1, kTicks = 2 };

const GEnumValue kWaveValues[] = {
    {static_cast<int>(Wave::kSine), "Sine", "sine"},
    {static_cast<int>(Wave::kSilence), "Silence", "silence"},
    {static_cast<int>(Wave::kTicks), "Ticks", "ticks"},
    {0, nullptr, nullptr},
};

enum { kPropZero, kPropWave, kPropFrequency, kPropVolume, kPropSamplesPerBuffer };

constexpr double kDefaultFrequency = 440.0;
constexpr double kDefaultVolume = 0.8;
constexpr int kDefaultSamplesPerBuffer = 1024;
constexpr int kMaxSamplesPerBuffer = 1 << 20;  // with 64 channels of 8 bytes, 512 MiB at most
constexpr int kPreferredRate = 48000;
constexpr guint64 kTickDivisor = 50;  // a tick lasts 1/50 s

TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));

struct TlxToneSrc {
  TlxBaseSrc parent;
  // Properties; guarded by the object lock.
  Wave wave;
  double frequency;
  double volume;
  int samples_per_buffer;
  // The negotiated layout; streaming thread only.
  TlxAudioInfo info;
  std::vector<double> scratch;  // one buffer of samples; built in init, destroyed in finalize
};
struct TlxToneSrcClass {
  TlxBaseSrcClass parent_class;
};

TlxToneSrc *self(gpointer p) { return static_cast<TlxToneSrc *>(p); }

// The time of frame n at rate, exact to the nanosecond below.
TlxClockTime frame_time(guint64 n, gint rate) {
  return static_cast<TlxClockTime>(static_cast<unsigned __int128>(n) * TLX_SECOND / static_cast<guint64>(rate));
}

// The phase, in turns, of frame n: split so that long streams keep their
// precision (whole seconds times the frequency, plus the rest).
double phase_of(guint64 n, gint rate, double frequency) {
  const double seconds_part = std::fmod(static_cast<double>(n / rate) * frequency, 1.0);
  return seconds_part + static_cast<double>(n % rate) * frequency / rate;
}

void generate(Wave wave, double frequency, double volume, gint rate, guint64 first, std::span<double> frame_values) {
  const guint64 tick_length = std::max<guint64>(1, static_cast<guint64>(rate) / kTickDivisor);
  for (std::size_t i = 0; i < frame_values.size(); ++i) {
    const guint64 n = first + i;
    bool sounding = wave == Wave::kSine || (wave == Wave::kTicks && n % static_cast<guint64>(rate) < tick_length);
    frame_values[i] = sounding ? volume * std::sin(2.0 * G_PI * phase_of(n, rate, frequency)) : 0.0;
  }
}

}  // namespace

G_DEFINE_TYPE(TlxToneSrc, tlx_tone_src, TLX_TYPE_BASE_SRC)

GType tlx_tone_wave_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("TlxToneWave", kWaveValues));
  return type;
}

// Fields the caps leave open go to 48 kHz mono, the first format offered,
// and the usual layout of the channel count.
static TlxCaps *tone_src_fixate(TlxBaseSrc *, TlxCaps *caps) {
  caps = tlx_caps_truncate(tlx_caps_make_writable(caps));
  TlxStructure *s = tlx_caps_get_structure(caps, 0);
  tlx_structure_fixate_field_nearest_int(s, "rate", kPreferredRate);
  tlx_structure_fixate_field_nearest_int(s, "channels", 1);
  caps = tlx_caps_fixate(caps);
  // Channels without a mask would be unpositioned: the usual layout instead.
  if (!tlx_caps_is_empty(caps)) tlx::rawaudio::settle_channel_mask(tlx_caps_get_structure(caps, 0));
  return caps;
}

static gboolean tone_src_set_caps(TlxBaseSrc *src, TlxCaps *caps) {
  TlxToneSrc *tone = self(src);
  TlxAudioInfo info;
  if (!tlx_audio_info_from_caps(&info, caps)) return FALSE;
  TLX_OBJECT_LOCK(tone);
  const int frames = tone->samples_per_buffer;
  TLX_OBJECT_UNLOCK(tone);
  tone->info = info;
  // At most 2^20 frames of 512 bytes: the block size fits 32 bits.
  tlx_base_src_set_blocksize(src, static_cast<guint>(frames) * static_cast<guint>(info.bpf));
  tlx_base_src_set_buffer_duration(src, frame_time(frames, info.rate));
  return TRUE;
}

static TlxFlowReturn tone_src_fill(TlxBaseSrc *src, guint64 offset, TlxBuffer *buffer) {
  TlxToneSrc *tone = self(src);
  const TlxAudioInfo &info = tone->info;
  if (!info.finfo) return TLX_FLOW_NOT_NEGOTIATED;
  TLX_OBJECT_LOCK(tone);
  const Wave wave = tone->wave;
  const double frequency = tone->frequency, volume = tone->volume;
  TLX_OBJECT_UNLOCK(tone);
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_WRITE)) return TLX_FLOW_ERROR;
  const gsize frames = map.size / info.bpf;
  const guint64 first = offset * frames;
  std::vector<double> &values = tone->scratch;
  values.resize(frames * info.channels);
  generate(wave, frequency, volume, info.rate, first, std::span(values).first(frames));
  // Every channel carries the same signal: spread frame values backwards so
  // that nothing is overwritten before it is read.
  for (gsize f = frames; f-- > 0;) {
    for (int c = info.channels - 1; c >= 0; --c) values[f * info.channels + c] = values[f];
  }
  tlx::audio::pack_samples<double>(info.finfo->format, values, std::span(map.data, map.size));
  tlx_buffer_unmap(buffer, &map);
  TLX_BUFFER_PTS(buffer) = frame_time(first, info.rate);
  TLX_BUFFER_DURATION(buffer) = frame_time(first + frames, info.rate) - TLX_BUFFER_PTS(buffer);
  TLX_BUFFER_OFFSET(buffer) = first;
  TLX_BUFFER_OFFSET_END(buffer) = first + frames;
  return TLX_FLOW_OK;
}

static void tlx_tone_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxToneSrc *tone = self(object);
  TLX_OBJECT_LOCK(tone);
  switch (prop_id) {
    case kPropWave: tone->wave = static_cast<Wave>(g_value_get_enum(value)); break;
    case kPropFrequency: tone->frequency = g_value_get_double(value); break;
    case kPropVolume: tone->volume = g_value_get_double(value); break;
    case kPropSamplesPerBuffer: tone->samples_per_buffer = g_value_get_int(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(tone);
}

static void tlx_tone_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxToneSrc *tone = self(object);
  TLX_OBJECT_LOCK(tone);
  switch (prop_id) {
    case kPropWave: g_value_set_enum(value, static_cast<int>(tone->wave)); break;
    case kPropFrequency: g_value_set_double(value, tone->frequency); break;
    case kPropVolume: g_value_set_double(value, tone->volume); break;
    case kPropSamplesPerBuffer: g_value_set_int(value, tone->samples_per_buffer); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(tone);
}

static void tlx_tone_src_finalize(GObject *object) {
  std::destroy_at(&self(object)->scratch);
  G_OBJECT_CLASS(tlx_tone_src_parent_class)->finalize(object);
}

static void tlx_tone_src_class_init(TlxToneSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_tone_src_set_property;
  gobject_class->get_property = tlx_tone_src_get_property;
  gobject_class->finalize = tlx_tone_src_finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_CONTROLLABLE);
  g_object_class_install_property(gobject_class, kPropWave,
                                  g_param_spec_enum("wave", "Wave", "What to play", tlx_tone_wave_get_type(),
                                                    static_cast<int>(Wave::kSine), flags));
  g_object_class_install_property(
      gobject_class, kPropFrequency,
      g_param_spec_double("frequency", "Frequency", "Of the sine, in Hz", 0.0, 1e6, kDefaultFrequency, flags));
  g_object_class_install_property(
      gobject_class, kPropVolume,
      g_param_spec_double("volume", "Volume", "Peak amplitude, 1.0 is full scale", 0.0, 1.0, kDefaultVolume, flags));
  g_object_class_install_property(
      gobject_class, kPropSamplesPerBuffer,
      g_param_spec_int("samples-per-buffer", "Samples per buffer", "Frames in each buffer", 1, kMaxSamplesPerBuffer,
                       kDefaultSamplesPerBuffer,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY)));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Tone source", "Source/Audio", "Produces a sine, silence or ticks",
                                 "The Telixa developers");
  klass->parent_class.fixate = tone_src_fixate;
  klass->parent_class.set_caps = tone_src_set_caps;
  klass->parent_class.fill = tone_src_fill;
}

static void tlx_tone_src_init(TlxToneSrc *tone) {
  tone->wave = Wave::kSine;
  tone->frequency = kDefaultFrequency;
  tone->volume = kDefaultVolume;
  tone->samples_per_buffer = kDefaultSamplesPerBuffer;
  tlx_audio_info_init(&tone->info);
  std::construct_at(&tone->scratch);
  // A source with a buffer duration plays a time segment; the real
  // duration is known only once the rate is, in set_caps.
  tlx_base_src_set_buffer_duration(&tone->parent, frame_time(kDefaultSamplesPerBuffer, kPreferredRate));
}
