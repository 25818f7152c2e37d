#include "srt_parse.h"

#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/query.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "srt_format.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("application/x-subtitle; text/x-subrip"));
TlxStaticPadTemplate src_template =
    TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("text/x-raw, format=(string)utf8"));

using tlx::srt::Cue;

// A seek waiting for the flush it caused: its segment applies from the
// flush's end on.
struct PendingSeek {
  bool waiting = false;
  TlxSegment segment = {};
  guint32 seqnum = 0;
};

struct TlxSrtParse {
  TlxElement parent;
  TlxPad *sinkpad;  // borrowed (owned by the element)
  TlxPad *srcpad;
  // Under the sink pad's stream lock (the streaming thread and the
  // serialized events). Built in init, destroyed in finalize.
  tlx::srt::Parser parser;
  std::vector<Cue> held;  // backwards: the segment's cues, pushed at the end
  bool caps_sent;         // the caps went out (they outlive a flush)
  bool need_segment;      // before the next buffer or the end
  // Guarded by lock: seeks and queries come from other threads.
  GMutex lock;
  TlxSegment segment;
  bool stop_from_file;     // backwards: the stop is where the last cue ends
  guint32 segment_seqnum;  // of the seek that made it, 0 for none
  PendingSeek pending;
};
struct TlxSrtParseClass {
  TlxElementClass parent_class;
};

TlxSrtParse *self(gpointer p) { return static_cast<TlxSrtParse *>(p); }

TlxSegment current_segment(TlxSrtParse *parse) {
  g_mutex_lock(&parse->lock);
  const TlxSegment segment = parse->segment;
  g_mutex_unlock(&parse->lock);
  return segment;
}

bool backwards(TlxSrtParse *parse) { return current_segment(parse).rate < 0; }

// The caps once, then the segment when a new one is due (after the start
// and after each flush; the stream start came from upstream).
void announce(TlxSrtParse *parse) {
  if (!parse->caps_sent) {
    parse->caps_sent = true;
    g_autoptr(TlxCaps) caps = tlx_static_caps_get(&src_template.static_caps);
    tlx_pad_push_event(parse->srcpad, tlx_event_new_caps(caps));
  }
  if (!parse->need_segment) return;
  parse->need_segment = false;
  g_mutex_lock(&parse->lock);
  const TlxSegment segment = parse->segment;
  const guint32 seqnum = parse->segment_seqnum;
  g_mutex_unlock(&parse->lock);
  TlxEvent *event = tlx_event_new_segment(&segment);
  if (seqnum != 0) tlx_event_set_seqnum(event, seqnum);
  tlx_pad_push_event(parse->srcpad, event);
}

void warn_skipped(TlxSrtParse *parse, const std::vector<std::string> &skipped) {
  for (const std::string &line : skipped) {
    TLX_ELEMENT_WARNING(parse, STREAM, FORMAT, ("Skipped a SubRip cue whose timing line does not read."),
                        ("timing line: \"%s\"", line.c_str()));
  }
}

// The cue's text as a buffer timed by the part of it the segment holds;
// NULL when the segment holds none of it.
TlxBuffer *cue_buffer(const TlxSegment &segment, const Cue &cue) {
  guint64 start = 0, stop = 0;
  if (!tlx_segment_clip(&segment, TLX_FORMAT_TIME, cue.start, cue.end, &start, &stop)) return nullptr;
  g_autofree gchar *valid = g_utf8_make_valid(cue.text.data(), static_cast<gssize>(cue.text.size()));
  const gsize length = strlen(valid);
  TlxBuffer *buffer = tlx_buffer_new_wrapped(g_steal_pointer(&valid), length);
  TLX_BUFFER_PTS(buffer) = start;
  TLX_BUFFER_DURATION(buffer) = stop - start;
  return buffer;
}

// Pushes the cues the segment holds, in the order given.
TlxFlowReturn push_in_segment(TlxSrtParse *parse, const std::vector<Cue> &cues) {
  const TlxSegment segment = current_segment(parse);
  for (const Cue &cue : cues) {
    TlxBuffer *buffer = cue_buffer(segment, cue);
    if (!buffer) continue;
    announce(parse);
    const TlxFlowReturn ret = tlx_pad_push(parse->srcpad, buffer);
    if (ret != TLX_FLOW_OK) return ret;
  }
  return TLX_FLOW_OK;
}

// Cues just read: forwards they go out at once, backwards they wait for
// the end (only those the segment holds are kept).
TlxFlowReturn take_cues(TlxSrtParse *parse, std::vector<Cue> &cues, const std::vector<std::string> &skipped) {
  warn_skipped(parse, skipped);
  if (!backwards(parse)) return push_in_segment(parse, cues);
  const TlxSegment segment = current_segment(parse);
  for (Cue &cue : cues) {
    if (tlx_segment_clip(&segment, TLX_FORMAT_TIME, cue.start, cue.end, nullptr, nullptr)) {
      parse->held.push_back(std::move(cue));
    }
  }
  return TLX_FLOW_OK;
}

// Backwards, at the end of the file: the held cues go out latest first,
// in a segment that stops where the last of them ends when the seek gave
// no stop.
TlxFlowReturn push_held_backwards(TlxSrtParse *parse) {
  std::vector<Cue> cues;
  cues.swap(parse->held);
  std::stable_sort(cues.begin(), cues.end(), [](const Cue &a, const Cue &b) { return a.start > b.start; });
  g_mutex_lock(&parse->lock);
  if (parse->segment.stop == TLX_CLOCK_TIME_NONE) {
    TlxClockTime stop = parse->segment.start;
    for (const Cue &cue : cues) stop = std::max<TlxClockTime>(stop, cue.end);
    parse->segment.stop = parse->segment.position = stop;
    parse->stop_from_file = true;
  }
  g_mutex_unlock(&parse->lock);
  return push_in_segment(parse, cues);
}

TlxFlowReturn sink_chain(TlxPad *, TlxObject *parent, TlxBuffer *buffer) {
  TlxSrtParse *parse = self(parent);
  std::vector<Cue> cues;
  std::vector<std::string> skipped;
  TlxMapInfo map;
  if (tlx_buffer_map(buffer, &map, TLX_MAP_READ)) {
    parse->parser.feed(std::string_view(reinterpret_cast<const char *>(map.data), map.size), &cues, &skipped);
    tlx_buffer_unmap(buffer, &map);
  }
  tlx_buffer_unref(buffer);
  return take_cues(parse, cues, skipped);
}

void end_of_file(TlxSrtParse *parse) {
  std::vector<Cue> cues;
  std::vector<std::string> skipped;
  parse->parser.finish(&cues, &skipped);
  if (take_cues(parse, cues, skipped) != TLX_FLOW_OK) return;
  if (backwards(parse) && push_held_backwards(parse) != TLX_FLOW_OK) return;
  // The end comes after a segment, also when no cue was inside it.
  announce(parse);
}

// A flush ends the stream as it was: the file is read again from where
// upstream seeked to, under the segment of the seek that flushed, if any.
void flushed(TlxSrtParse *parse) {
  parse->parser.reset();
  parse->held.clear();
  parse->need_segment = true;
  g_mutex_lock(&parse->lock);
  if (parse->pending.waiting) {
    parse->segment = parse->pending.segment;
    parse->stop_from_file = false;
    parse->segment_seqnum = parse->pending.seqnum;
    parse->pending.waiting = false;
  }
  g_mutex_unlock(&parse->lock);
}

gboolean sink_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  TlxSrtParse *parse = self(parent);
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_EOS:
      end_of_file(parse);
      return tlx_pad_event_default(pad, parent, event);
    case TLX_EVENT_CAPS:
    case TLX_EVENT_SEGMENT:
      // Upstream describes bytes; ours are the cues' own.
      tlx_event_unref(event);
      return TRUE;
    case TLX_EVENT_FLUSH_STOP:
      flushed(parse);
      return tlx_pad_event_default(pad, parent, event);
    default: return tlx_pad_event_default(pad, parent, event);
  }
}

bool upstream_seekable_in_bytes(TlxSrtParse *parse) {
  g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_BYTES);
  gboolean seekable = FALSE;
  if (tlx_pad_peer_query(parse->sinkpad, query)) tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  return seekable;
}

// The segment a seek asks for, from the one playing; false when the seek
// is not one this element takes.
bool segment_of_seek(TlxSrtParse *parse, TlxEvent *event, TlxSegment *segment) {
  gdouble rate;
  TlxFormat format;
  TlxSeekFlags flags;
  TlxSeekType start_type, stop_type;
  gint64 start, stop;
  tlx_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  // Without a flush the cues already pushed would have to be followed by
  // the file's cues again in the same stream.
  if (format != TLX_FORMAT_TIME || rate == 0.0 || !(flags & TLX_SEEK_FLAG_FLUSH)) return false;
  if (flags & TLX_SEEK_FLAG_INSTANT_RATE_CHANGE) return false;
  if (start_type == TLX_SEEK_TYPE_SET && start < 0) return false;
  g_mutex_lock(&parse->lock);
  *segment = parse->segment;
  // The stop an earlier backwards seek took from the file was not asked
  // for: a seek that keeps the stop keeps none.
  if (parse->stop_from_file) segment->stop = TLX_CLOCK_TIME_NONE;
  g_mutex_unlock(&parse->lock);
  return tlx_segment_do_seek(segment, rate, TLX_FORMAT_TIME, flags, start_type, static_cast<guint64>(start), stop_type,
                             static_cast<guint64>(stop), nullptr);
}

// Cues are not indexed by place in the file (nor need they come in time
// order), so a seek reads the file again from its first byte.
bool seek(TlxSrtParse *parse, TlxEvent *event) {
  TlxSegment segment;
  if (!segment_of_seek(parse, event, &segment) || !upstream_seekable_in_bytes(parse)) return false;
  const guint32 seqnum = tlx_event_get_seqnum(event);
  g_mutex_lock(&parse->lock);
  parse->pending = {true, segment, seqnum};
  g_mutex_unlock(&parse->lock);
  TlxEvent *bytes = tlx_event_new_seek(1.0, TLX_FORMAT_BYTES, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 0,
                                       TLX_SEEK_TYPE_NONE, -1);
  tlx_event_set_seqnum(bytes, seqnum);
  if (tlx_pad_push_event(parse->sinkpad, bytes)) return true;
  g_mutex_lock(&parse->lock);
  if (parse->pending.seqnum == seqnum) parse->pending.waiting = false;
  g_mutex_unlock(&parse->lock);
  return false;
}

gboolean src_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  if (TLX_EVENT_TYPE(event) != TLX_EVENT_SEEK) return tlx_pad_event_default(pad, parent, event);
  const bool done = seek(self(parent), event);
  tlx_event_unref(event);
  return done;
}

gboolean src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  if (TLX_QUERY_TYPE(query) != TLX_QUERY_SEEKING) return tlx_pad_query_default(pad, parent, query);
  TlxFormat format = TLX_FORMAT_UNDEFINED;
  tlx_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
  if (format != TLX_FORMAT_TIME) return FALSE;
  tlx_query_set_seeking(query, TLX_FORMAT_TIME, upstream_seekable_in_bytes(self(parent)), 0, -1);
  return TRUE;
}

// Forgets the stream: before the first, and whenever the element goes down
// to READY.
void forget_stream(TlxSrtParse *parse) {
  parse->parser.reset();
  parse->held.clear();
  parse->caps_sent = false;
  parse->need_segment = true;
  g_mutex_lock(&parse->lock);
  tlx_segment_init(&parse->segment, TLX_FORMAT_TIME);
  parse->stop_from_file = false;
  parse->segment_seqnum = 0;
  parse->pending = {};
  g_mutex_unlock(&parse->lock);
}

}  // namespace

G_DEFINE_TYPE(TlxSrtParse, tlx_srt_parse, TLX_TYPE_ELEMENT)

static TlxStateChangeReturn srt_parse_change_state(TlxElement *element, TlxStateChange transition) {
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_srt_parse_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    TlxSrtParse *parse = self(element);
    TLX_PAD_STREAM_LOCK(parse->sinkpad);
    forget_stream(parse);
    TLX_PAD_STREAM_UNLOCK(parse->sinkpad);
  }
  return ret;
}

static void tlx_srt_parse_finalize(GObject *object) {
  TlxSrtParse *parse = self(object);
  std::destroy_at(&parse->parser);
  std::destroy_at(&parse->held);
  g_mutex_clear(&parse->lock);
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
  std::construct_at(&parse->held);
  g_mutex_init(&parse->lock);
  forget_stream(parse);
  parse->sinkpad = tlx_pad_new_from_static_template(&sink_template, "sink");
  tlx_pad_set_chain_function(parse->sinkpad, sink_chain);
  tlx_pad_set_event_function(parse->sinkpad, sink_event);
  tlx_element_add_pad(TLX_ELEMENT(parse), parse->sinkpad);
  parse->srcpad = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_pad_set_event_function(parse->srcpad, src_event);
  tlx_pad_set_query_function(parse->srcpad, src_query);
  tlx_element_add_pad(TLX_ELEMENT(parse), parse->srcpad);
}
