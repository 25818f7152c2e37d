#include "srt_parse.h"

#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/pad.h>

#include <memory>
#include <string>
#include <vector>

#include "srt_format.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("application/x-subtitle; text/x-subrip"));
TlxStaticPadTemplate src_template =
    TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("text/x-raw, format=(string)utf8"));

struct TlxSrtParse {
  TlxElement parent;
  TlxPad *sinkpad;  // borrowed (owned by the element)
  TlxPad *srcpad;
  // Streaming thread only (built in init, destroyed in finalize).
  tlx::srt::Parser parser;
  bool started;  // the caps and segment went out
};
struct TlxSrtParseClass {
  TlxElementClass parent_class;
};

TlxSrtParse *self(gpointer p) { return static_cast<TlxSrtParse *>(p); }

void start_stream(TlxSrtParse *parse) {
  if (parse->started) return;
  parse->started = true;
  g_autoptr(TlxCaps) caps = tlx_static_caps_get(&src_template.static_caps);
  tlx_pad_push_event(parse->srcpad, tlx_event_new_caps(caps));
  TlxSegment segment;
  tlx_segment_init(&segment, TLX_FORMAT_TIME);
  tlx_pad_push_event(parse->srcpad, tlx_event_new_segment(&segment));
}

// Pushes the cues and warns once per skipped timing line.
TlxFlowReturn push_cues(TlxSrtParse *parse, std::vector<tlx::srt::Cue> &cues, const std::vector<std::string> &skipped) {
  for (const std::string &line : skipped) {
    TLX_ELEMENT_WARNING(parse, STREAM, FORMAT, ("Skipped a SubRip cue whose timing line does not read."),
                        ("timing line: \"%s\"", line.c_str()));
  }
  start_stream(parse);
  for (tlx::srt::Cue &cue : cues) {
    g_autofree gchar *valid = g_utf8_make_valid(cue.text.data(), static_cast<gssize>(cue.text.size()));
    const gsize length = strlen(valid);
    TlxBuffer *buffer = tlx_buffer_new_wrapped(g_steal_pointer(&valid), length);
    TLX_BUFFER_PTS(buffer) = cue.start;
    TLX_BUFFER_DURATION(buffer) = cue.end - cue.start;
    const TlxFlowReturn ret = tlx_pad_push(parse->srcpad, buffer);
    if (ret != TLX_FLOW_OK) return ret;
  }
  return TLX_FLOW_OK;
}

TlxFlowReturn sink_chain(TlxPad *, TlxObject *parent, TlxBuffer *buffer) {
  TlxSrtParse *parse = self(parent);
  std::vector<tlx::srt::Cue> cues;
  std::vector<std::string> skipped;
  TlxMapInfo map;
  if (tlx_buffer_map(buffer, &map, TLX_MAP_READ)) {
    parse->parser.feed(std::string_view(reinterpret_cast<const char *>(map.data), map.size), &cues, &skipped);
    tlx_buffer_unmap(buffer, &map);
  }
  tlx_buffer_unref(buffer);
  return push_cues(parse, cues, skipped);
}

gboolean sink_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  TlxSrtParse *parse = self(parent);
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_EOS: {
      std::vector<tlx::srt::Cue> cues;
      std::vector<std::string> skipped;
      parse->parser.finish(&cues, &skipped);
      push_cues(parse, cues, skipped);
      return tlx_pad_event_default(pad, parent, event);
    }
    case TLX_EVENT_CAPS:
    case TLX_EVENT_SEGMENT:
      // Upstream describes bytes; ours are the cues' own.
      tlx_event_unref(event);
      return TRUE;
    case TLX_EVENT_FLUSH_STOP:
      parse->parser.reset();
      parse->started = false;
      return tlx_pad_event_default(pad, parent, event);
    default: return tlx_pad_event_default(pad, parent, event);
  }
}

}  // namespace

G_DEFINE_TYPE(TlxSrtParse, tlx_srt_parse, TLX_TYPE_ELEMENT)

static TlxStateChangeReturn srt_parse_change_state(TlxElement *element, TlxStateChange transition) {
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_srt_parse_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    TlxSrtParse *parse = self(element);
    TLX_PAD_STREAM_LOCK(parse->sinkpad);
    parse->parser.reset();
    parse->started = false;
    TLX_PAD_STREAM_UNLOCK(parse->sinkpad);
  }
  return ret;
}

static void tlx_srt_parse_finalize(GObject *object) {
  std::destroy_at(&self(object)->parser);
  G_OBJECT_CLASS(tlx_srt_parse_parent_class)->finalize(object);
}

static void tlx_srt_parse_class_init(TlxSrtParseClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_srt_parse_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = srt_parse_change_state;
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "SubRip reader", "Codec/Parser/Subtitle",
                                 "Turns SubRip subtitles into timed UTF-8 text", "The Telixa developers");
}

static void tlx_srt_parse_init(TlxSrtParse *parse) {
  std::construct_at(&parse->parser);
  parse->started = false;
  parse->sinkpad = tlx_pad_new_from_static_template(&sink_template, "sink");
  tlx_pad_set_chain_function(parse->sinkpad, sink_chain);
  tlx_pad_set_event_function(parse->sinkpad, sink_event);
  tlx_element_add_pad(TLX_ELEMENT(parse), parse->sinkpad);
  parse->srcpad = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_element_add_pad(TLX_ELEMENT(parse), parse->srcpad);
}
