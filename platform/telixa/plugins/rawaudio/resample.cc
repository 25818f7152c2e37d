// "resample": changes the sample rate of raw audio with a band-limited
// filter (tlx::audio::Resampler), in any of the raw formats; format and
// channels stay. The filter looks a few input frames ahead, so the output
// of a buffer lags its input by that much and the end of the stream drains
// what is left, the last input frame held past the end, until the output is
// as long as the input; a discontinuity ends the stream before it the same
// way (a flush drops that tail). The output carries times counted from the
// first input buffer after each discontinuity, so they do not drift. "quality"
// (0 to 10) sets the filter's length: longer is a sharper cut at the
// Nyquist frequency, at a higher cost and look-ahead; it is read when the
// caps are set. The look-ahead is added to the latency that upstream reports.
#include <tlx/audio/audio.h>
#include <tlx/audio/audio_convert.h>
#include <tlx/audio/audio_resample.h>
#include <tlx/basetransform.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "raw_audio_caps.h"
#include "raw_audio_elements.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));

constexpr std::size_t kChunkFrames = 1024;          // output frames converted at a time, about
constexpr std::size_t kMaxOutputBytes = 1u << 30;  // of one output buffer
constexpr int kMaxRatio = 1024;                    // between the two rates, either way

// Streaming-thread state, set up by set_caps.
struct State {
  TlxAudioInfo in{}, out{};
  std::optional<tlx::audio::Resampler> resampler;
  TlxBuffer *pending = nullptr;                  // the input not yet converted (owned)
  TlxClockTime base_time = TLX_CLOCK_TIME_NONE;  // time of output frame 0
  guint64 frames_out = 0;                        // output frames since base_time
  std::vector<float> in_samples, out_samples;    // one chunk each
  std::size_t chunk_frames = kChunkFrames;       // input frames per chunk: about kChunkFrames out
  bool tail_first = false;                       // pending starts a new stream: the old one's tail goes first
};

enum { kPropZero, kPropQuality };

struct TlxResample {
  TlxBaseTransform parent;
  State state;                                // built in init, destroyed in finalize
  std::atomic<int> quality;                   // the property
  std::atomic<TlxClockTime> lookahead;        // of the filter at the agreed rates
};
struct TlxResampleClass {
  TlxBaseTransformClass parent_class;
};

TlxResample *self(gpointer p) { return static_cast<TlxResample *>(p); }

TlxClockTime frames_to_time(guint64 frames, gint rate) {
  return static_cast<TlxClockTime>(static_cast<unsigned __int128>(frames) * TLX_SECOND / static_cast<guint64>(rate));
}

void drop_pending(State &s) {
  if (s.pending) tlx_buffer_unref(s.pending);
  s.pending = nullptr;
}

// Forgets the stream: the next buffer starts a new one at its own time.
void restart(State &s) {
  drop_pending(s);
  if (s.resampler) s.resampler->reset();
  s.base_time = TLX_CLOCK_TIME_NONE;
  s.frames_out = 0;
  s.tail_first = false;
}

// The time of the buffer's first frame: its own, or 0 when it has none.
TlxClockTime start_of(TlxBuffer *buffer) {
  return TLX_CLOCK_TIME_IS_VALID(TLX_BUFFER_PTS(buffer)) ? TLX_BUFFER_PTS(buffer) : 0;
}

// Converts in into out, a chunk of input frames at a time; returns the
// output frames written.
std::size_t convert(State &s, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  const std::size_t frames = in.size() / s.in.bpf;
  std::size_t written = 0;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(s.chunk_frames, frames - done);
    s.in_samples.resize(n * s.in.channels);
    s.out_samples.resize(s.resampler->max_output_frames(n) * s.out.channels);
    tlx::audio::unpack_samples<float>(s.in.finfo->format, in.subspan(done * s.in.bpf, n * s.in.bpf),
                                      std::span(s.in_samples));
    const std::size_t made = s.resampler->process(s.in_samples, std::span(s.out_samples));
    tlx::audio::pack_samples<float>(s.out.finfo->format,
                                    std::span<const float>(s.out_samples).first(made * s.out.channels),
                                    out.subspan(written * s.out.bpf, made * s.out.bpf));
    written += made;
    done += n;
  }
  return written;
}

// Times the frames of output, counting on from the last buffer.
void stamp(State &s, TlxBuffer *output, std::size_t frames) {
  TLX_BUFFER_PTS(output) = s.base_time + frames_to_time(s.frames_out, s.out.rate);
  TLX_BUFFER_DURATION(output) =
      s.base_time + frames_to_time(s.frames_out + frames, s.out.rate) - TLX_BUFFER_PTS(output);
  TLX_BUFFER_OFFSET(output) = s.frames_out;
  TLX_BUFFER_OFFSET_END(output) = s.frames_out + frames;
  s.frames_out += frames;
}

// At the end of a stream: the last frames up to the input's end, or NULL;
// the resampler is ready for a new stream after it.
TlxBuffer *drained_tail(State &s) {
  if (!s.resampler || s.base_time == TLX_CLOCK_TIME_NONE) return nullptr;
  const std::size_t frames = s.resampler->drain_frames();
  if (frames == 0) {
    s.resampler->reset();
    return nullptr;
  }
  s.out_samples.resize(frames * s.out.channels);
  s.resampler->drain(std::span(s.out_samples));
  TlxBuffer *output = tlx_buffer_new_allocate(frames * s.out.bpf);
  TlxMapInfo out;
  tlx_buffer_map(output, &out, TLX_MAP_WRITE);
  tlx::audio::pack_samples<float>(s.out.finfo->format, s.out_samples, std::span(out.data, out.size));
  tlx_buffer_unmap(output, &out);
  stamp(s, output, frames);
  return output;
}

}  // namespace

G_DEFINE_TYPE(TlxResample, tlx_resample, TLX_TYPE_BASE_TRANSFORM)

static TlxCaps *resample_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                                        TlxCaps *filter) {
  return tlx::rawaudio::open_fields(trans, direction, caps, {"rate"}, filter);
}

static gboolean resample_set_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *outcaps) {
  State &s = self(trans)->state;
  TlxAudioInfo in, out;
  if (!tlx::rawaudio::read_info(trans, incaps, &in) || !tlx::rawaudio::read_info(trans, outcaps, &out)) return FALSE;
  if (in.finfo != out.finfo || in.channels != out.channels) return FALSE;
  // The filter and the buffers grow with the ratio: past this they cost
  // more than any use of such a change is worth.
  if (in.rate / out.rate >= kMaxRatio || out.rate / in.rate >= kMaxRatio) {
    TLX_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("Cannot resample between these rates."),
                      ("%d Hz to %d Hz is beyond a ratio of %d", in.rate, out.rate, kMaxRatio));
    return FALSE;
  }
  restart(s);
  s.chunk_frames = std::max<std::size_t>(1, kChunkFrames * static_cast<std::size_t>(in.rate) / out.rate);
  s.chunk_frames = std::min(s.chunk_frames, kChunkFrames * kMaxRatio);
  s.in = in;
  s.out = out;
  s.resampler.emplace(in.channels, in.rate, out.rate, self(trans)->quality.load());
  const bool same_rate = in.rate == out.rate;
  self(trans)->lookahead = same_rate ? 0 : frames_to_time(s.resampler->half_length(), in.rate);
  tlx_base_transform_set_passthrough(trans, same_rate);
  return TRUE;
}

// Upstream's latency, and the input the filter waits for before an output.
static gboolean resample_query(TlxBaseTransform *trans, TlxPadDirection direction, TlxQuery *query) {
  auto *parent = TLX_BASE_TRANSFORM_CLASS(tlx_resample_parent_class);
  if (!parent->query(trans, direction, query)) return FALSE;
  if (direction != TLX_PAD_SRC || TLX_QUERY_TYPE(query) != TLX_QUERY_LATENCY) return TRUE;
  gboolean live;
  TlxClockTime min, max;
  tlx_query_parse_latency(query, &live, &min, &max);
  const TlxClockTime lookahead = self(trans)->lookahead;
  tlx_query_set_latency(query, live, min + lookahead, TLX_CLOCK_TIME_IS_VALID(max) ? max + lookahead : max);
  return TRUE;
}

static TlxFlowReturn resample_submit_input(TlxBaseTransform *trans, TlxBuffer *inbuf) {
  State &s = self(trans)->state;
  if (!s.resampler) {
    tlx_buffer_unref(inbuf);
    return TLX_FLOW_NOT_NEGOTIATED;
  }
  if (s.base_time == TLX_CLOCK_TIME_NONE) {
    restart(s);
    s.base_time = start_of(inbuf);
  } else if (TLX_BUFFER_FLAGS(inbuf) & TLX_BUFFER_FLAG_DISCONT) {
    s.tail_first = true;  // the stream so far still owes its tail
  }
  drop_pending(s);
  s.pending = inbuf;
  return TLX_FLOW_OK;
}

static TlxFlowReturn resample_generate_output(TlxBaseTransform *trans, TlxBuffer **outbuf) {
  State &s = self(trans)->state;
  *outbuf = nullptr;
  if (tlx_base_transform_is_draining(trans)) {
    *outbuf = drained_tail(s);
    restart(s);
    return TLX_FLOW_OK;
  }
  if (!s.pending) return TLX_FLOW_OK;
  if (s.tail_first) {
    // The old stream's end, on its own times; the next call starts the new one.
    s.tail_first = false;
    *outbuf = drained_tail(s);
    s.base_time = start_of(s.pending);
    s.frames_out = 0;
    if (*outbuf) return TLX_FLOW_OK;
  }
  if (tlx_base_transform_is_passthrough(trans)) {
    *outbuf = s.pending;
    s.pending = nullptr;
    return TLX_FLOW_OK;
  }
  g_autoptr(TlxBuffer) input = s.pending;
  s.pending = nullptr;
  TlxMapInfo in;
  if (!tlx_buffer_map(input, &in, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  const std::size_t frames = s.resampler->output_frames(in.size / s.in.bpf);
  if (frames == 0) {
    tlx_buffer_unmap(input, &in);
    return TLX_FLOW_OK;
  }
  // A steep rate ratio multiplies the buffer size: refuse what cannot be
  // allocated rather than fail inside the allocator.
  if (frames > kMaxOutputBytes / static_cast<std::size_t>(s.out.bpf)) {
    tlx_buffer_unmap(input, &in);
    TLX_ELEMENT_ERROR(trans, STREAM, FORMAT, ("The resampled buffer would be too large."),
                      ("%zu frames of %d bytes from %" G_GSIZE_FORMAT " bytes in", frames, s.out.bpf, in.size));
    return TLX_FLOW_ERROR;
  }
  TlxBuffer *output = tlx_buffer_new_allocate(frames * s.out.bpf);
  TlxMapInfo out;
  tlx_buffer_map(output, &out, TLX_MAP_WRITE);
  const std::size_t made = convert(s, std::span(in.data, in.size), std::span(out.data, out.size));
  tlx_buffer_unmap(output, &out);
  tlx_buffer_unmap(input, &in);
  g_warn_if_fail(made == frames);
  stamp(s, output, frames);
  *outbuf = output;
  return TLX_FLOW_OK;
}

static gboolean resample_stop(TlxBaseTransform *trans) {
  restart(self(trans)->state);
  return TRUE;
}

static void tlx_resample_finalize(GObject *object) {
  restart(self(object)->state);
  std::destroy_at(&self(object)->state);
  G_OBJECT_CLASS(tlx_resample_parent_class)->finalize(object);
}

static void tlx_resample_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  if (prop_id != kPropQuality) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  self(object)->quality = g_value_get_int(value);
}

static void tlx_resample_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  if (prop_id != kPropQuality) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  g_value_set_int(value, self(object)->quality);
}

static void tlx_resample_class_init(TlxResampleClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = tlx_resample_finalize;
  gobject_class->set_property = tlx_resample_set_property;
  gobject_class->get_property = tlx_resample_get_property;
  g_object_class_install_property(
      gobject_class, kPropQuality,
      g_param_spec_int("quality", "Quality", "Length of the filter: 0 is the shortest and cheapest, 10 the sharpest",
                       tlx::audio::Resampler::kMinQuality, tlx::audio::Resampler::kMaxQuality,
                       tlx::audio::Resampler::kDefaultQuality,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Audio resampler", "Filter/Converter/Audio",
                                 "Changes the sample rate with a band-limited filter", "The Telixa developers");
  TlxBaseTransformClass *trans_class = &klass->parent_class;
  trans_class->passthrough_on_same_caps = TRUE;
  trans_class->transform_caps = resample_transform_caps;
  trans_class->set_caps = resample_set_caps;
  trans_class->query = resample_query;
  trans_class->stop = resample_stop;
  trans_class->submit_input = resample_submit_input;
  trans_class->generate_output = resample_generate_output;
}

static void tlx_resample_init(TlxResample *resample) {
  std::construct_at(&resample->state);
  std::construct_at(&resample->quality, tlx::audio::Resampler::kDefaultQuality);
  std::construct_at(&resample->lookahead, TlxClockTime{0});
}
