// "fakesink", "fakeaudiosink", "fakevideosink": sinks that drop every
// buffer once its time has come ("sync", on by default), so that a
// pipeline plays at the pace it would with a real output. The audio and
// video ones take raw data of any layout their libraries describe.
#include "fake_sinks.h"

#include <tlx/audio/audio.h>
#include <tlx/basesink.h>
#include <tlx/video/video.h>

namespace {

TlxStaticPadTemplate any_template = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate audio_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));
TlxStaticPadTemplate video_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE(TLX_VIDEO_FORMATS_ALL)));

struct TlxFakeSink {
  TlxBaseSink parent;
};
struct TlxFakeSinkClass {
  TlxBaseSinkClass parent_class;
};
using TlxFakeAudioSink = TlxFakeSink;
using TlxFakeAudioSinkClass = TlxFakeSinkClass;
using TlxFakeVideoSink = TlxFakeSink;
using TlxFakeVideoSinkClass = TlxFakeSinkClass;

TlxFlowReturn discard(TlxBaseSink *, TlxBuffer *) { return TLX_FLOW_OK; }

void init_sink_class(TlxFakeSinkClass *klass, TlxStaticPadTemplate *templ, const char *longname,
                     const char *classification, const char *description) {
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, templ);
  tlx_element_class_set_metadata(element_class, longname, classification, description, "The Telixa developers");
  klass->parent_class.render = discard;
}

}  // namespace

G_DEFINE_TYPE(TlxFakeSink, tlx_fake_sink, TLX_TYPE_BASE_SINK)
G_DEFINE_TYPE(TlxFakeAudioSink, tlx_fake_audio_sink, TLX_TYPE_BASE_SINK)
G_DEFINE_TYPE(TlxFakeVideoSink, tlx_fake_video_sink, TLX_TYPE_BASE_SINK)

static void tlx_fake_sink_class_init(TlxFakeSinkClass *klass) {
  init_sink_class(klass, &any_template, "Fake sink", "Sink", "Discards every buffer at its time");
}
static void tlx_fake_audio_sink_class_init(TlxFakeAudioSinkClass *klass) {
  init_sink_class(klass, &audio_template, "Fake audio sink", "Audio/Sink", "Discards raw audio at its time");
}
static void tlx_fake_video_sink_class_init(TlxFakeVideoSinkClass *klass) {
  init_sink_class(klass, &video_template, "Fake video sink", "Video/Sink", "Discards raw video at its time");
}

// The base sink synchronises by default; these keep that.
static void tlx_fake_sink_init(TlxFakeSink *sink) { tlx_base_sink_set_sync(&sink->parent, TRUE); }
static void tlx_fake_audio_sink_init(TlxFakeAudioSink *sink) { tlx_base_sink_set_sync(&sink->parent, TRUE); }
static void tlx_fake_video_sink_init(TlxFakeVideoSink *sink) { tlx_base_sink_set_sync(&sink->parent, TRUE); }
