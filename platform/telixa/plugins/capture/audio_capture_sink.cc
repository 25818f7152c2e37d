// "audiocapturesink": plays raw audio at the clock's pace ("sync") and
// writes the samples it renders, in the order it renders them, as a RIFF
// WAVE file (wav_format.h). Backwards, a sink plays each buffer's frames
// from the last to the first, so that is the order they are written in.
// The header is written before the first samples and rewritten with the
// sizes at end of stream and when the sink stops. The layout cannot change
// once samples are written: other caps are refused.
#include <tlx/audio/audio.h>

#include <algorithm>
#include <vector>

#include "capture_elements.h"
#include "capture_sink.h"
#include "wav_format.h"
#include "wav_layout.h"

namespace {

TlxStaticPadTemplate sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS,
                            TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE("{ S16LE, S24LE, S32LE, U8, F32LE, F64LE }")));

struct TlxAudioCaptureSink {
  TlxCaptureSink parent;
  tlx::wav::Format format;  // of the caps taken; streaming thread
  gint bpf;                 // bytes per frame
  gboolean have_format;
  gboolean header_written;
  guint64 data_size;        // bytes of samples written
};
struct TlxAudioCaptureSinkClass {
  TlxCaptureSinkClass parent_class;
};

TlxAudioCaptureSink *self(gpointer p) { return static_cast<TlxAudioCaptureSink *>(p); }

gboolean audio_set_caps(TlxBaseSink *base, TlxCaps *caps) {
  TlxAudioInfo info;
  if (!tlx_audio_info_from_caps(&info, caps)) return FALSE;
  const tlx::wav::Format format = tlx::wav::format_of(info);
  TlxAudioCaptureSink *sink = self(base);
  if (sink->header_written && !(format == sink->format)) return FALSE;
  sink->format = format;
  sink->bpf = info.bpf;
  sink->have_format = TRUE;
  return TRUE;
}

bool write_header(TlxAudioCaptureSink *sink) {
  const std::vector<std::uint8_t> header = tlx::wav::write_header(sink->format, {}, sink->data_size);
  if (!sink->header_written) {
    sink->header_written = TRUE;
    return tlx::capture::append(&sink->parent, header);
  }
  return tlx::capture::write_at(&sink->parent, 0, header);
}

// The frames of one buffer, last first.
std::vector<std::uint8_t> reversed_frames(std::span<const std::uint8_t> bytes, gsize bpf) {
  std::vector<std::uint8_t> out(bytes.size());
  const gsize frames = bytes.size() / bpf;
  for (gsize i = 0; i < frames; ++i) {
    std::copy_n(bytes.data() + i * bpf, bpf, out.data() + (frames - 1 - i) * bpf);
  }
  return out;
}

TlxFlowReturn audio_render(TlxBaseSink *base, TlxBuffer *buffer) {
  TlxAudioCaptureSink *sink = self(base);
  if (!sink->have_format) return TLX_FLOW_NOT_NEGOTIATED;
  if (!sink->header_written && !write_header(sink)) return TLX_FLOW_ERROR;
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  std::span<const std::uint8_t> bytes(map.data, map.size - map.size % sink->bpf);
  bool ok = true;
  if (tlx::capture::backwards(&sink->parent)) {
    ok = tlx::capture::append(&sink->parent, reversed_frames(bytes, sink->bpf));
  } else {
    ok = tlx::capture::append(&sink->parent, bytes);
  }
  tlx_buffer_unmap(buffer, &map);
  if (ok) sink->data_size += bytes.size();
  return ok ? TLX_FLOW_OK : TLX_FLOW_ERROR;
}

// The data chunk goes to the file's end, so an odd size needs no pad byte.
void audio_finish(TlxCaptureSink *capture) {
  TlxAudioCaptureSink *sink = self(capture);
  if (sink->header_written || sink->have_format) write_header(sink);
}

void audio_forget(TlxCaptureSink *capture) {
  TlxAudioCaptureSink *sink = self(capture);
  sink->format = {};
  sink->bpf = 0;
  sink->have_format = sink->header_written = FALSE;
  sink->data_size = 0;
}

}  // namespace

G_DEFINE_TYPE(TlxAudioCaptureSink, tlx_audio_capture_sink, TLX_TYPE_CAPTURE_SINK)

static void tlx_audio_capture_sink_class_init(TlxAudioCaptureSinkClass *klass) {
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_set_metadata(element_class, "Audio capture sink", "Sink/Audio/File",
                                 "Plays raw audio and writes what it plays as a WAV file", "The Telixa developers");
  TLX_BASE_SINK_CLASS(klass)->set_caps = audio_set_caps;
  TLX_BASE_SINK_CLASS(klass)->render = audio_render;
  klass->parent_class.finish = audio_finish;
  klass->parent_class.forget = audio_forget;
}

static void tlx_audio_capture_sink_init(TlxAudioCaptureSink *) {}
