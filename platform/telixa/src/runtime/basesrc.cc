// The base source: one streaming thread per source, started on the way to
// PAUSED (live sources: at PLAYING), pushing what the subclass creates.
#include <tlx/basesrc.h>

#include <tlx/clock.h>
#include <tlx/event.h>
#include <tlx/message.h>
#include <tlx/query.h>
#include <tlx/segment.h>

#include "runtime/element_internal.h"

namespace {

enum { kPropZero, kPropNumBuffers, kPropBufferDuration, kPropIsLive };

// Shared between the application thread and the streaming thread; guarded
// by lock.
struct BaseSrcPrivate {
  GMutex lock;
  GCond cond;           // wakes the live wait
  gint num_buffers;     // -1: no limit
  guint64 buffer_duration;  // nanoseconds, or TLX_CLOCK_TIME_NONE
  gboolean is_live;
  gboolean running;     // playing: a live source produces
  gboolean stopping;    // going down to READY: the streaming thread ends
  gboolean pending_eos; // an EOS event arrived: end after the current buffer
  guint64 offset;       // buffers pushed so far
  gboolean started_stream;  // stream-start and caps were pushed
  gboolean eos_sent;        // the stream has ended: a restarted thread pauses at once
  TlxSegment segment;       // what is being played
  gboolean need_segment;    // announce the segment before the next buffer
  gboolean segment_chosen;  // the segment's format is known: after negotiation or a seek
  guint seek_generation;    // counts seeks: a buffer made before one is dropped; written atomically
  guint blocksize;          // bytes per buffer of the default create
  gchar *negotiation_detail;  // why the last negotiation failed, or NULL
  gboolean is_audio;        // the negotiated caps are audio (gaps in the no-audio trick mode)
};

BaseSrcPrivate *priv(TlxBaseSrc *src) { return static_cast<BaseSrcPrivate *>(src->priv); }

TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

}  // namespace

TLX_DEFINE_ABSTRACT_ELEMENT_TYPE(TlxBaseSrc, tlx_base_src)

namespace {

void push_eos_and_pause(TlxBaseSrc *src) {
  g_mutex_lock(&priv(src)->lock);
  priv(src)->eos_sent = TRUE;
  g_mutex_unlock(&priv(src)->lock);
  tlx_pad_push_event(src->srcpad, tlx_event_new_eos());
  tlx_pad_task_stop_from_inside(src->srcpad);
}

// Not negotiated gets its own words: no format fits between the elements.
void post_flow_error(TlxBaseSrc *src, TlxFlowReturn ret) {
  if (ret == TLX_FLOW_NOT_NEGOTIATED) {
    g_mutex_lock(&priv(src)->lock);
    gchar *detail = priv(src)->negotiation_detail;
    priv(src)->negotiation_detail = nullptr;
    g_mutex_unlock(&priv(src)->lock);
    TLX_ELEMENT_ERROR(src, CORE, NEGOTIATION, ("No format could be agreed with the downstream elements."),
                      ("streaming stopped, reason %s (%d)%s%s", tlx_flow_get_name(ret), ret, detail ? ": " : "",
                       detail ? detail : ""));
    g_free(detail);
    return;
  }
  TLX_ELEMENT_ERROR(src, STREAM, FAILED, ("Internal data stream error."),
                    ("streaming stopped, reason %s (%d)", tlx_flow_get_name(ret), ret));
}

// Stream start, then the caps, before the first buffer. FALSE when no caps
// could be agreed (the error is posted).
bool start_stream(TlxBaseSrc *src) {
  gchar *id = tlx_object_get_path_string(TLX_OBJECT(src));
  tlx_pad_push_event(src->srcpad, tlx_event_new_stream_start(id));
  g_free(id);
  if (TLX_BASE_SRC_GET_CLASS(src)->negotiate(src)) return true;
  post_flow_error(src, TLX_FLOW_NOT_NEGOTIATED);
  return false;
}

gchar *caps_text_or_null(TlxCaps *caps) { return caps ? tlx_caps_to_string(caps) : g_strdup("NULL"); }

// A live source produces buffer n at running time n * duration, and only
// while playing: paused, it waits here. FALSE when the thread is to end.
bool wait_live(TlxBaseSrc *src, guint64 offset) {
  BaseSrcPrivate *p = priv(src);
  g_mutex_lock(&p->lock);
  while (!p->stopping && !p->pending_eos) {
    while (!p->running && !p->stopping && !p->pending_eos) g_cond_wait(&p->cond, &p->lock);
    guint64 duration = p->buffer_duration;
    g_mutex_unlock(&p->lock);
    TlxClock *clock = duration == TLX_CLOCK_TIME_NONE ? nullptr : tlx_element_get_clock(TLX_ELEMENT(src));
    // Without a duration or a clock there is nothing to wait for.
    gint64 deadline = 0;
    if (clock) {
      TlxClockTime target = tlx_element_get_base_time(TLX_ELEMENT(src)) + offset * duration;
      deadline = tlx_clock_get_monotonic_deadline(clock, target);
      tlx_object_unref(clock);
    }
    g_mutex_lock(&p->lock);
    while (p->running && !p->stopping && !p->pending_eos && g_get_monotonic_time() < deadline) {
      g_cond_wait_until(&p->cond, &p->lock, deadline);
    }
    // Paused while waiting: wait for PLAYING again, then for the time anew.
    if (p->running || p->stopping || p->pending_eos) break;
  }
  bool go_on = !p->stopping;
  g_mutex_unlock(&p->lock);
  return go_on;
}

// Whether buffer number offset is past the end of the segment in the
// playing direction. Backwards, the offset steps below 0 to G_MAXUINT64.
bool segment_done(const BaseSrcPrivate *p, guint64 offset) {
  if (p->num_buffers >= 0 && offset >= static_cast<guint64>(p->num_buffers)) return true;
  if (p->segment.format != TLX_FORMAT_TIME || p->buffer_duration == TLX_CLOCK_TIME_NONE) return false;
  guint64 duration = p->buffer_duration;
  if (p->segment.rate > 0) return p->segment.stop != TLX_CLOCK_TIME_NONE && offset * duration >= p->segment.stop;
  return offset == G_MAXUINT64 || (offset + 1) * duration <= p->segment.start;
}

// With the no-audio trick mode an audio source sends the time its buffers
// would cover as gaps.
bool sends_gaps(const BaseSrcPrivate *p, const TlxSegment &segment) {
  return p->is_audio && (segment.flags & TLX_SEGMENT_FLAG_TRICKMODE_NO_AUDIO) &&
         p->buffer_duration != TLX_CLOCK_TIME_NONE;
}

// Gives the buffer its number and times, unless the subclass did.
void stamp(TlxBuffer *buffer, guint64 offset, guint64 duration) {
  if (duration != TLX_CLOCK_TIME_NONE) {
    if (!TLX_CLOCK_TIME_IS_VALID(buffer->pts)) buffer->pts = offset * duration;
    if (!TLX_CLOCK_TIME_IS_VALID(buffer->duration)) buffer->duration = duration;
  }
  if (buffer->offset == TLX_BUFFER_OFFSET_NONE) buffer->offset = offset;
}

// The segment's format follows the buffer duration, which most sources
// learn only from the negotiated caps (set_caps): so it is chosen once the
// caps are agreed, unless a seek has already set a segment in time.
void choose_segment_format(BaseSrcPrivate *p) {
  if (p->segment_chosen) return;
  tlx_segment_init(&p->segment, p->buffer_duration != TLX_CLOCK_TIME_NONE ? TLX_FORMAT_TIME : TLX_FORMAT_BYTES);
  p->segment_chosen = TRUE;
}

// On the first iteration: stream-start, negotiation, then the segment's
// format. FALSE when negotiation failed.
bool begin_stream_once(TlxBaseSrc *src) {
  BaseSrcPrivate *p = priv(src);
  g_mutex_lock(&p->lock);
  bool first = !p->started_stream;
  p->started_stream = TRUE;
  g_mutex_unlock(&p->lock);
  if (!first) return true;
  if (!start_stream(src)) return false;
  g_mutex_lock(&p->lock);
  choose_segment_format(p);
  g_mutex_unlock(&p->lock);
  return true;
}

// One iteration of the streaming thread: one lock section per buffer. The
// offset moves on before the buffer is made; a seek meanwhile sets its own
// offset and counts a generation, and the buffer made is then dropped.
void src_loop(gpointer data) {
  auto *src = static_cast<TlxBaseSrc *>(data);  // unchecked: once per buffer
  BaseSrcPrivate *p = priv(src);
  if (!begin_stream_once(src)) return push_eos_and_pause(src);
  g_mutex_lock(&p->lock);
  bool live = p->is_live;
  guint64 offset = p->offset;
  guint64 duration = p->buffer_duration;
  bool eos = p->pending_eos || segment_done(p, offset);
  bool ended = p->eos_sent;
  // The segment and the offset are taken together, so that a seek in
  // between cannot give the new segment a buffer of the old position.
  bool announce = !ended && !eos && p->need_segment;
  TlxSegment segment = p->segment;
  if (announce) p->need_segment = FALSE;
  guint generation = p->seek_generation;
  bool gap = sends_gaps(p, segment);
  if (!ended && !eos && !live) {
    p->offset = segment.rate > 0 ? offset + 1 : offset - 1;
    // Where playback will have got to, for a later seek without flush.
    if (duration != TLX_CLOCK_TIME_NONE) p->segment.position = (segment.rate > 0 ? offset + 1 : offset) * duration;
  }
  g_mutex_unlock(&p->lock);
  if (ended) return tlx_pad_task_stop_from_inside(src->srcpad);
  if (eos) return push_eos_and_pause(src);
  if (live) {
    if (!wait_live(src, offset)) return tlx_pad_task_stop_from_inside(src->srcpad);
    g_mutex_lock(&p->lock);
    if (p->seek_generation == generation) p->offset = offset + 1;
    g_mutex_unlock(&p->lock);
  }
  if (announce) tlx_pad_push_event(src->srcpad, tlx_event_new_segment(&segment));
  if (gap) {
    tlx_pad_push_event(src->srcpad, tlx_event_new_gap(offset * duration, duration));
    return;
  }
  TlxBuffer *buffer = nullptr;
  auto *klass = reinterpret_cast<TlxBaseSrcClass *>(reinterpret_cast<GTypeInstance *>(src)->g_class);
  TlxFlowReturn ret = klass->create(src, offset, &buffer);
  if (ret == TLX_FLOW_EOS) return push_eos_and_pause(src);
  if (ret != TLX_FLOW_OK) {
    if (buffer) tlx_buffer_unref(buffer);
    post_flow_error(src, ret);
    return push_eos_and_pause(src);
  }
  if (static_cast<guint>(g_atomic_int_get(&p->seek_generation)) != generation) {
    // A seek came while the buffer was made: the next iteration starts at
    // the new position.
    tlx_buffer_unref(buffer);
    return;
  }
  stamp(buffer, offset, duration);
  ret = tlx_pad_push(src->srcpad, buffer);
  if (ret == TLX_FLOW_OK) return;
  if (ret == TLX_FLOW_FLUSHING || ret == TLX_FLOW_EOS) return tlx_pad_task_stop_from_inside(src->srcpad);
  post_flow_error(src, ret);
  push_eos_and_pause(src);
}

TlxCaps *default_fixate(TlxBaseSrc *, TlxCaps *caps) { return tlx_caps_fixate(caps); }

// Buffers of the block size, filled by the subclass.
TlxFlowReturn default_create(TlxBaseSrc *src, guint64 offset, TlxBuffer **buffer) {
  TlxBaseSrcClass *klass = TLX_BASE_SRC_GET_CLASS(src);
  if (!klass->fill) return TLX_FLOW_ERROR;
  TlxBuffer *made = tlx_buffer_new_allocate(tlx_base_src_get_blocksize(src));
  TlxFlowReturn ret = klass->fill(src, offset, made);
  if (ret != TLX_FLOW_OK) {
    tlx_buffer_unref(made);
    return ret;
  }
  *buffer = made;
  return TLX_FLOW_OK;
}

void set_running(TlxBaseSrc *src, gboolean running) {
  g_mutex_lock(&priv(src)->lock);
  priv(src)->running = running;
  g_cond_broadcast(&priv(src)->cond);
  g_mutex_unlock(&priv(src)->lock);
}

void set_stopping(TlxBaseSrc *src, gboolean stopping) {
  g_mutex_lock(&priv(src)->lock);
  priv(src)->stopping = stopping;
  g_cond_broadcast(&priv(src)->cond);
  g_mutex_unlock(&priv(src)->lock);
}

// Live sources start their thread at PLAYING; later starts only wake it.
void start_task(TlxBaseSrc *src) {
  set_running(src, TRUE);
  tlx_pad_start_task(src->srcpad, src_loop, src, nullptr);
}

TlxStateChangeReturn base_src_change_state(TlxElement *element, TlxStateChange transition) {
  TlxBaseSrc *src = TLX_BASE_SRC(element);
  TlxBaseSrcClass *klass = TLX_BASE_SRC_GET_CLASS(src);
  BaseSrcPrivate *p = priv(src);
  g_mutex_lock(&p->lock);
  bool live = p->is_live;
  g_mutex_unlock(&p->lock);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) {
    g_mutex_lock(&p->lock);
    p->offset = 0;
    p->pending_eos = FALSE;
    p->started_stream = FALSE;
    p->stopping = FALSE;
    p->eos_sent = FALSE;
    tlx_segment_init(&p->segment, p->buffer_duration != TLX_CLOCK_TIME_NONE ? TLX_FORMAT_TIME : TLX_FORMAT_BYTES);
    p->need_segment = TRUE;
    p->segment_chosen = FALSE;
    g_mutex_unlock(&p->lock);
    if (klass->start && !klass->start(src)) return TLX_STATE_CHANGE_FAILURE;
  }
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    set_running(src, FALSE);
    set_stopping(src, TRUE);
    tlx_pad_set_flushing(src->srcpad, TRUE);
    tlx_pad_stop_task(src->srcpad);
  }
  // A live source stops producing: its thread waits after the buffer
  // under way, which a paused sink may hold until PLAYING.
  if (transition == TLX_STATE_CHANGE_PLAYING_TO_PAUSED && live) set_running(src, FALSE);
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_base_src_parent_class)->change_state(element, transition);
  if (ret == TLX_STATE_CHANGE_FAILURE) return ret;
  switch (transition) {
    case TLX_STATE_CHANGE_READY_TO_PAUSED:
      if (!live) start_task(src);
      return live ? TLX_STATE_CHANGE_NO_PREROLL : ret;
    case TLX_STATE_CHANGE_PAUSED_TO_PLAYING:
      if (live) start_task(src);
      return ret;
    case TLX_STATE_CHANGE_PLAYING_TO_PAUSED:
      return live ? TLX_STATE_CHANGE_NO_PREROLL : ret;
    case TLX_STATE_CHANGE_PAUSED_TO_READY:
      if (klass->stop && !klass->stop(src)) return TLX_STATE_CHANGE_FAILURE;
      return ret;
    default:
      return ret;
  }
}

// An EOS event ends the stream after the buffer being produced.
gboolean base_src_send_event(TlxElement *element, TlxEvent *event) {
  TlxBaseSrc *src = TLX_BASE_SRC(element);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_EOS) {
    g_mutex_lock(&priv(src)->lock);
    priv(src)->pending_eos = TRUE;
    g_cond_broadcast(&priv(src)->cond);
    g_mutex_unlock(&priv(src)->lock);
    // A source that is not streaming passes it on at once.
    TLX_OBJECT_LOCK(src);
    bool streaming = TLX_STATE(src) >= TLX_STATE_PAUSED || TLX_STATE_NEXT(src) == TLX_STATE_PAUSED;
    TLX_OBJECT_UNLOCK(src);
    if (!streaming) tlx_pad_push_event(src->srcpad, tlx_event_ref(event));
    tlx_event_unref(event);
    return TRUE;
  }
  return tlx_pad_push_event(src->srcpad, event);
}

gboolean base_src_default_query(TlxBaseSrc *src, TlxQuery *query) {
  BaseSrcPrivate *p = priv(src);
  g_mutex_lock(&p->lock);
  gint num_buffers = p->num_buffers;
  guint64 duration = p->buffer_duration;
  gboolean live = p->is_live;
  guint64 offset = p->offset;
  g_mutex_unlock(&p->lock);
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_DURATION: {
      TlxFormat format;
      tlx_query_parse_duration(query, &format, nullptr);
      if (format != TLX_FORMAT_TIME || num_buffers < 0 || duration == TLX_CLOCK_TIME_NONE) return FALSE;
      tlx_query_set_duration(query, format, static_cast<gint64>(num_buffers * duration));
      return TRUE;
    }
    case TLX_QUERY_POSITION: {
      TlxFormat format;
      tlx_query_parse_position(query, &format, nullptr);
      if (format != TLX_FORMAT_TIME || duration == TLX_CLOCK_TIME_NONE) return FALSE;
      tlx_query_set_position(query, format, static_cast<gint64>(offset * duration));
      return TRUE;
    }
    case TLX_QUERY_LATENCY:
      tlx_query_set_latency(query, live, live && duration != TLX_CLOCK_TIME_NONE ? duration : 0, TLX_CLOCK_TIME_NONE);
      return TRUE;
    case TLX_QUERY_SEEKING: {
      bool seekable = !live && duration != TLX_CLOCK_TIME_NONE;
      gint64 end = seekable && num_buffers >= 0 ? static_cast<gint64>(num_buffers * duration) : -1;
      tlx_query_set_seeking(query, TLX_FORMAT_TIME, seekable, 0, end);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

gboolean src_pad_query(TlxPad *, TlxObject *parent, TlxQuery *query) {
  TlxBaseSrc *src = TLX_BASE_SRC(parent);
  return TLX_BASE_SRC_GET_CLASS(src)->query(src, query);
}

// An instant rate change: the sinks take the new rate from the running
// time they are at, without a flush or a new segment. Refused when the
// direction would change.
bool change_rate_instantly(TlxBaseSrc *src, gdouble rate, TlxSeekFlags flags) {
  BaseSrcPrivate *p = priv(src);
  g_mutex_lock(&p->lock);
  gdouble segment_rate = p->segment.rate;
  g_mutex_unlock(&p->lock);
  if (rate == 0.0 || (rate > 0) != (segment_rate > 0)) return false;
  return tlx_pad_push_event(src->srcpad,
                            tlx_event_new_instant_rate_change(rate / segment_rate, flags & TLX_SEGMENT_INSTANT_FLAGS));
}

// The segment a seek asks for, with its start on a buffer boundary;
// *first is the first buffer to play (backwards: the one holding the stop).
bool plan_seek(BaseSrcPrivate *p, TlxEvent *event, TlxSegment *segment, guint64 *first) {
  gdouble rate;
  TlxFormat format;
  TlxSeekFlags flags;
  TlxSeekType start_type, stop_type;
  gint64 start, stop;
  tlx_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  g_mutex_lock(&p->lock);
  guint64 duration = p->buffer_duration;
  guint64 total = p->num_buffers >= 0 ? p->num_buffers * duration : TLX_CLOCK_TIME_NONE;
  *segment = p->segment;
  g_mutex_unlock(&p->lock);
  if (segment->format != TLX_FORMAT_TIME) tlx_segment_init(segment, TLX_FORMAT_TIME);
  segment->duration = total;
  if (start_type == TLX_SEEK_TYPE_SET && start < 0) return false;
  if (!tlx_segment_do_seek(segment, rate, TLX_FORMAT_TIME, flags, start_type, static_cast<guint64>(start), stop_type,
                           static_cast<guint64>(stop), nullptr)) {
    return false;
  }
  segment->start = segment->time = segment->start / duration * duration;
  if (rate > 0) {
    *first = segment->start / duration;
    segment->position = segment->start;
    return true;
  }
  // Backwards play starts from the end: it must be known.
  if (segment->stop == TLX_CLOCK_TIME_NONE) segment->stop = total;
  if (segment->stop == TLX_CLOCK_TIME_NONE) return false;
  if (total != TLX_CLOCK_TIME_NONE && segment->stop > total) segment->stop = total;
  segment->position = segment->stop;
  *first = segment->stop == 0 ? G_MAXUINT64 : (segment->stop - 1) / duration;
  return true;
}

// A seek to a time: buffer n plays at n * buffer-duration, so a source with
// a duration, not live, can start again at any buffer, in either direction.
// With the flush flag the data on its way downstream is dropped first and
// the streaming thread waited for. Without it the thread may be held by a
// paused sink until PLAYING: the seek is only recorded, and the thread
// takes it up at its next buffer.
bool do_seek(TlxBaseSrc *src, TlxEvent *event) {
  BaseSrcPrivate *p = priv(src);
  gdouble rate;
  TlxFormat format;
  TlxSeekFlags flags;
  tlx_event_parse_seek(event, &rate, &format, &flags, nullptr, nullptr, nullptr, nullptr);
  g_mutex_lock(&p->lock);
  guint64 duration = p->buffer_duration;
  bool seekable = !p->is_live && duration != TLX_CLOCK_TIME_NONE && duration > 0;
  g_mutex_unlock(&p->lock);
  if (!seekable || format != TLX_FORMAT_TIME || rate == 0.0) return false;
  if (flags & TLX_SEEK_FLAG_INSTANT_RATE_CHANGE) return change_rate_instantly(src, rate, flags);
  TlxSegment segment;
  guint64 first = 0;
  if (!plan_seek(p, event, &segment, &first)) return false;
  bool flush = flags & TLX_SEEK_FLAG_FLUSH;
  if (flush) {
    tlx_pad_push_event(src->srcpad, tlx_event_new_flush_start());
    tlx_pad_pause_task(src->srcpad);
  }
  g_mutex_lock(&p->lock);
  g_atomic_int_inc(reinterpret_cast<gint *>(&p->seek_generation));
  p->offset = first;
  p->segment = segment;
  p->segment_chosen = TRUE;
  p->need_segment = TRUE;
  p->eos_sent = FALSE;
  p->pending_eos = FALSE;
  g_mutex_unlock(&p->lock);
  if (flush) tlx_pad_push_event(src->srcpad, tlx_event_new_flush_stop(TRUE));
  TLX_OBJECT_LOCK(src);
  bool streaming = TLX_STATE(src) >= TLX_STATE_PAUSED;
  TLX_OBJECT_UNLOCK(src);
  if (streaming) tlx_pad_start_task(src->srcpad, src_loop, src, nullptr);
  return true;
}

gboolean src_pad_event(TlxPad *, TlxObject *parent, TlxEvent *event) {
  gboolean handled = TLX_EVENT_TYPE(event) == TLX_EVENT_LATENCY || TLX_EVENT_TYPE(event) == TLX_EVENT_RECONFIGURE;
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEEK) handled = do_seek(TLX_BASE_SRC(parent), event);
  tlx_event_unref(event);
  return handled;
}

}  // namespace

static void tlx_base_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  BaseSrcPrivate *p = priv(TLX_BASE_SRC(object));
  g_mutex_lock(&p->lock);
  switch (prop_id) {
    case kPropNumBuffers: p->num_buffers = g_value_get_int(value); break;
    case kPropBufferDuration: p->buffer_duration = g_value_get_uint64(value); break;
    case kPropIsLive: p->is_live = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  g_mutex_unlock(&p->lock);
}

static void tlx_base_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  BaseSrcPrivate *p = priv(TLX_BASE_SRC(object));
  g_mutex_lock(&p->lock);
  switch (prop_id) {
    case kPropNumBuffers: g_value_set_int(value, p->num_buffers); break;
    case kPropBufferDuration: g_value_set_uint64(value, p->buffer_duration); break;
    case kPropIsLive: g_value_set_boolean(value, p->is_live); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  g_mutex_unlock(&p->lock);
}

static void tlx_base_src_finalize(GObject *object) {
  BaseSrcPrivate *p = priv(TLX_BASE_SRC(object));
  g_free(p->negotiation_detail);
  g_mutex_clear(&p->lock);
  g_cond_clear(&p->cond);
  g_free(p);
  G_OBJECT_CLASS(tlx_base_src_parent_class)->finalize(object);
}

static void tlx_base_src_class_init(TlxBaseSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_base_src_set_property;
  gobject_class->get_property = tlx_base_src_get_property;
  gobject_class->finalize = tlx_base_src_finalize;
  TLX_ELEMENT_CLASS(klass)->change_state = base_src_change_state;
  TLX_ELEMENT_CLASS(klass)->send_event = base_src_send_event;
  klass->query = base_src_default_query;
  klass->negotiate = tlx_base_src_default_negotiate;
  klass->fixate = default_fixate;
  klass->create = default_create;
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, kPropNumBuffers,
                                  g_param_spec_int("num-buffers", "num-buffers",
                                                   "Number of buffers to output before sending EOS (-1 = unlimited)",
                                                   -1, G_MAXINT, -1, flags));
  g_object_class_install_property(
      gobject_class, kPropBufferDuration,
      g_param_spec_uint64("buffer-duration", "Buffer duration",
                          "Duration of each buffer in nanoseconds (-1 = no timestamps)", 0, G_MAXUINT64,
                          TLX_CLOCK_TIME_NONE, flags));
  g_object_class_install_property(gobject_class, kPropIsLive,
                                  g_param_spec_boolean("is-live", "Is live", "Whether to act as a live source",
                                                       FALSE, flags));
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &src_template);
}

static void tlx_base_src_init(TlxBaseSrc *src, TlxElementClass *klass) {
  auto *p = g_new0(BaseSrcPrivate, 1);
  g_mutex_init(&p->lock);
  g_cond_init(&p->cond);
  p->num_buffers = -1;
  p->buffer_duration = TLX_CLOCK_TIME_NONE;
  p->blocksize = 4096;
  src->priv = p;
  TlxPadTemplate *templ = tlx_element_class_get_pad_template(klass, "src");
  src->srcpad = templ ? tlx_pad_new_from_template(templ, "src") : tlx_pad_new("src", TLX_PAD_SRC);
  tlx_pad_set_query_function(src->srcpad, src_pad_query);
  tlx_pad_set_event_function(src->srcpad, src_pad_event);
  tlx_element_add_pad(TLX_ELEMENT(src), src->srcpad);
  TLX_OBJECT_FLAG_SET(src, TLX_ELEMENT_FLAG_SOURCE);
}

gboolean tlx_base_src_is_live(TlxBaseSrc *src) {
  g_mutex_lock(&priv(src)->lock);
  gboolean live = priv(src)->is_live;
  g_mutex_unlock(&priv(src)->lock);
  return live;
}

void tlx_base_src_set_live(TlxBaseSrc *src, gboolean live) {
  g_mutex_lock(&priv(src)->lock);
  priv(src)->is_live = live;
  g_mutex_unlock(&priv(src)->lock);
}

void tlx_base_src_set_blocksize(TlxBaseSrc *src, guint blocksize) {
  g_mutex_lock(&priv(src)->lock);
  priv(src)->blocksize = blocksize;
  g_mutex_unlock(&priv(src)->lock);
}

guint tlx_base_src_get_blocksize(TlxBaseSrc *src) {
  g_mutex_lock(&priv(src)->lock);
  guint blocksize = priv(src)->blocksize;
  g_mutex_unlock(&priv(src)->lock);
  return blocksize;
}

void tlx_base_src_set_buffer_duration(TlxBaseSrc *src, TlxClockTime duration) {
  g_mutex_lock(&priv(src)->lock);
  priv(src)->buffer_duration = duration;
  g_mutex_unlock(&priv(src)->lock);
}

void tlx_base_src_get_segment(TlxBaseSrc *src, TlxSegment *segment) {
  g_mutex_lock(&priv(src)->lock);
  *segment = priv(src)->segment;
  g_mutex_unlock(&priv(src)->lock);
}

gboolean tlx_base_src_set_caps(TlxBaseSrc *src, TlxCaps *caps) {
  g_return_val_if_fail(TLX_IS_BASE_SRC(src) && caps != nullptr, FALSE);
  TlxBaseSrcClass *klass = TLX_BASE_SRC_GET_CLASS(src);
  if (klass->set_caps && !klass->set_caps(src, caps)) return FALSE;
  const gchar *media_type = tlx_caps_get_size(caps) ? tlx_structure_get_name(tlx_caps_get_structure(caps, 0)) : "";
  g_mutex_lock(&priv(src)->lock);
  priv(src)->is_audio = g_str_has_prefix(media_type, "audio/");
  g_mutex_unlock(&priv(src)->lock);
  // Unlinked, the caps stay on the pad and reach a later peer first.
  return tlx_pad_push_event(src->srcpad, tlx_event_new_caps(caps)) || !tlx_pad_is_linked(src->srcpad);
}

// The source's caps in its own order of preference, narrowed to what
// downstream takes, fixed, announced. A source of any format announces
// nothing: there is nothing to agree.
gboolean tlx_base_src_default_negotiate(TlxBaseSrc *src) {
  TlxBaseSrcClass *klass = TLX_BASE_SRC_GET_CLASS(src);
  TlxCaps *thiscaps = klass->get_caps ? klass->get_caps(src) : nullptr;
  if (!thiscaps) thiscaps = tlx_pad_get_pad_template_caps(src->srcpad);
  if (tlx_caps_is_any(thiscaps)) {
    tlx_caps_unref(thiscaps);
    return TRUE;
  }
  TlxCaps *peercaps = tlx_pad_peer_query_caps(src->srcpad, thiscaps);
  TlxCaps *caps = tlx_caps_intersect_full(thiscaps, peercaps, TLX_CAPS_INTERSECT_FIRST);
  gboolean ok = FALSE;
  if (!tlx_caps_is_empty(caps)) {
    caps = klass->fixate(src, caps);
    ok = caps && tlx_caps_is_fixed(caps) && tlx_base_src_set_caps(src, caps);
  }
  if (!ok) {
    gchar *mine = caps_text_or_null(thiscaps), *theirs = caps_text_or_null(peercaps);
    gchar *detail = g_strdup_printf("source caps %s, downstream takes %s", mine, theirs);
    g_free(mine);
    g_free(theirs);
    g_mutex_lock(&priv(src)->lock);
    g_free(priv(src)->negotiation_detail);
    priv(src)->negotiation_detail = detail;
    g_mutex_unlock(&priv(src)->lock);
  }
  if (caps) tlx_caps_unref(caps);
  tlx_caps_unref(peercaps);
  tlx_caps_unref(thiscaps);
  return ok;
}
