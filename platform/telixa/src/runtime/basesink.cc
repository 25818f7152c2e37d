// The base sink: asynchronous preroll, rendering in time with the pipeline
// clock while playing, end of stream, position.
#include <tlx/basesink.h>

#include <tlx/clock.h>
#include <tlx/event.h>
#include <tlx/message.h>
#include <tlx/query.h>
#include <tlx/segment.h>
#include <tlx/taglist.h>

#include <cmath>

#include "runtime/element_internal.h"

namespace {

enum { kPropZero, kPropSync, kPropSilent, kPropLastMessage };

// Shared by the streaming thread and the state changes; guarded by lock.
struct BaseSinkPrivate {
  GMutex lock;
  GCond cond;             // prerolled/playing/flushing changed
  gboolean sync;
  gboolean silent;
  gchar *last_message;
  gboolean flushing;      // refuse data, wake every wait
  gboolean prerolled;     // a buffer or EOS arrived since READY
  gboolean playing;
  gboolean eos;
  TlxClockTime position;  // where rendering got to (forward: end of the last buffer or gap,
                          // backwards: its start), or TLX_CLOCK_TIME_NONE
  TlxSegment segment;     // of the data arriving
  // An instant rate change maps positions to running time from an anchor:
  // anchor_position plays at anchor_running, and on at rate.
  gboolean rate_changed;
  gdouble rate;
  TlxClockTime anchor_running;
  TlxClockTime anchor_position;
  gboolean reprerolling;  // flushed while paused or playing: the next preroll posts async-done
  gboolean caps_refused;  // the last caps were refused: data fails with not-negotiated
};

BaseSinkPrivate *priv(TlxBaseSink *sink) { return static_cast<BaseSinkPrivate *>(sink->priv); }

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
GParamSpec *last_message_pspec;

}  // namespace

TLX_DEFINE_ABSTRACT_ELEMENT_TYPE(TlxBaseSink, tlx_base_sink)

namespace {

// Completes the asynchronous step to PAUSED, from the streaming thread. The
// state lock keeps this apart from a state change made at the same time;
// one that goes down sets flushing first, and then there is nothing to
// complete.
void commit_preroll(TlxBaseSink *sink) {
  TlxElement *element = TLX_ELEMENT(sink);
  while (!g_rec_mutex_trylock(&element->state_lock)) {
    g_mutex_lock(&priv(sink)->lock);
    bool flushing = priv(sink)->flushing;
    g_mutex_unlock(&priv(sink)->lock);
    if (flushing) return;
    g_thread_yield();
  }
  TLX_OBJECT_LOCK(element);
  bool waiting = element->last_return == TLX_STATE_CHANGE_ASYNC && element->next_state == TLX_STATE_PAUSED &&
                 element->current_state == TLX_STATE_READY;
  TLX_OBJECT_UNLOCK(element);
  g_mutex_lock(&priv(sink)->lock);
  waiting = waiting && !priv(sink)->flushing;
  g_mutex_unlock(&priv(sink)->lock);
  if (waiting) {
    tlx_element_continue_state(element, TLX_STATE_CHANGE_SUCCESS);
    tlx_element_post_message(element, tlx_message_new_async_done(TLX_OBJECT(element), TLX_CLOCK_TIME_NONE));
  }
  g_rec_mutex_unlock(&element->state_lock);
}

// Called with the lock held; returns with it held. Marks the preroll and
// completes the state change the first time.
void preroll(TlxBaseSink *sink) {
  BaseSinkPrivate *p = priv(sink);
  if (p->prerolled) return;
  p->prerolled = TRUE;
  bool reprerolled = p->reprerolling;
  p->reprerolling = FALSE;
  g_mutex_unlock(&p->lock);
  if (reprerolled) {
    tlx_element_post_message(TLX_ELEMENT(sink), tlx_message_new_async_done(TLX_OBJECT(sink), TLX_CLOCK_TIME_NONE));
  } else {
    commit_preroll(sink);
  }
  g_mutex_lock(&p->lock);
}

// Called with the lock held: waits while paused. FALSE when flushing.
bool wait_playing(BaseSinkPrivate *p) {
  while (!p->playing && !p->flushing) g_cond_wait(&p->cond, &p->lock);
  return !p->flushing;
}

bool forward(const BaseSinkPrivate *p) { return p->segment.rate > 0; }

// Called with the lock held: the running time at which stream position
// position plays, at the segment's rate or the rate changed since.
TlxClockTime running_time_of(const BaseSinkPrivate *p, TlxClockTime position) {
  if (p->segment.format != TLX_FORMAT_TIME || position == TLX_CLOCK_TIME_NONE) return TLX_CLOCK_TIME_NONE;
  if (!p->rate_changed) return tlx_segment_to_running_time(&p->segment, TLX_FORMAT_TIME, position);
  gdouble ahead = forward(p) ? static_cast<gdouble>(position) - static_cast<gdouble>(p->anchor_position)
                             : static_cast<gdouble>(p->anchor_position) - static_cast<gdouble>(position);
  gdouble running = static_cast<gdouble>(p->anchor_running) + ahead / std::fabs(p->rate);
  return running <= 0 ? 0 : static_cast<TlxClockTime>(running);
}

// Called with the lock held: the stream position playing at running time.
TlxClockTime position_at(const BaseSinkPrivate *p, TlxClockTime running) {
  if (p->segment.format != TLX_FORMAT_TIME || running == TLX_CLOCK_TIME_NONE) return TLX_CLOCK_TIME_NONE;
  if (!p->rate_changed) return tlx_segment_position_from_running_time(&p->segment, TLX_FORMAT_TIME, running);
  if (running < p->anchor_running) return p->anchor_position;
  auto moved = static_cast<TlxClockTime>(static_cast<gdouble>(running - p->anchor_running) * std::fabs(p->rate));
  if (forward(p)) return p->anchor_position + moved;
  return moved > p->anchor_position ? 0 : p->anchor_position - moved;
}

// Data covering [start, start + duration) begins to play at start going
// forward and at its end going backwards; it has played at the other end.
TlxClockTime begins_at(const BaseSinkPrivate *p, TlxClockTime start, TlxClockTime duration) {
  if (forward(p) || start == TLX_CLOCK_TIME_NONE || duration == TLX_CLOCK_TIME_NONE) return start;
  TlxClockTime end = start + duration;
  return p->segment.stop != TLX_CLOCK_TIME_NONE && end > p->segment.stop ? p->segment.stop : end;
}

TlxClockTime ends_at(const BaseSinkPrivate *p, TlxClockTime start, TlxClockTime duration) {
  if (!forward(p) || start == TLX_CLOCK_TIME_NONE) return start;
  if (duration == TLX_CLOCK_TIME_NONE) return start;
  TlxClockTime end = start + duration;
  return p->segment.stop != TLX_CLOCK_TIME_NONE && end > p->segment.stop ? p->segment.stop : end;
}

// Called with the lock held: waits until stream position position is due
// on the clock. The running time is taken anew after every wake-up, as an
// instant rate change moves it. FALSE when flushing; leaves early (and
// returns TRUE) when no longer playing.
bool wait_until_due(TlxBaseSink *sink, TlxClockTime position) {
  BaseSinkPrivate *p = priv(sink);
  if (!p->sync || position == TLX_CLOCK_TIME_NONE) return true;
  TlxClock *clock = tlx_element_get_clock(TLX_ELEMENT(sink));
  if (!clock) return true;
  TlxClockTime base_time = tlx_element_get_base_time(TLX_ELEMENT(sink));
  while (p->playing && !p->flushing) {
    TlxClockTime running = running_time_of(p, position);
    if (running == TLX_CLOCK_TIME_NONE) break;
    gint64 deadline = tlx_clock_get_monotonic_deadline(clock, base_time + running);
    if (g_get_monotonic_time() >= deadline) break;
    g_cond_wait_until(&p->cond, &p->lock, deadline);
  }
  tlx_object_unref(clock);
  return !p->flushing;
}

// Called with the lock held: waits for PLAYING and then for position;
// paused again while waiting, it waits for PLAYING anew. FALSE when flushing.
bool wait_to_play(TlxBaseSink *sink, TlxClockTime position) {
  BaseSinkPrivate *p = priv(sink);
  bool ok = true;
  do {
    ok = wait_playing(p) && wait_until_due(sink, position);
  } while (ok && !p->playing);
  return ok;
}

void update_last_message(TlxBaseSink *sink, TlxBuffer *buffer) {
  BaseSinkPrivate *p = priv(sink);
  gchar *text = g_strdup_printf("chain   ******* (%s:sink) (%" G_GSIZE_FORMAT " bytes, pts: %" TLX_TIME_FORMAT
                                ", duration: %" TLX_TIME_FORMAT ", offset: %" G_GINT64_FORMAT ")",
                                TLX_OBJECT_NAME(sink), tlx_buffer_get_size(buffer), TLX_TIME_ARGS(buffer->pts),
                                TLX_TIME_ARGS(buffer->duration), static_cast<gint64>(buffer->offset));
  g_mutex_lock(&p->lock);
  g_free(p->last_message);
  p->last_message = text;
  g_mutex_unlock(&p->lock);
  g_object_notify_by_pspec(G_OBJECT(sink), last_message_pspec);
}

// One lock section per buffer: the checks, the wait for its time, and the
// position it brings (set as it is handed to render).
TlxFlowReturn sink_chain(TlxPad *, TlxObject *parent, TlxBuffer *buffer) {
  auto *sink = reinterpret_cast<TlxBaseSink *>(parent);  // unchecked: once per buffer
  BaseSinkPrivate *p = priv(sink);
  g_mutex_lock(&p->lock);
  if (p->flushing || p->caps_refused) {
    TlxFlowReturn ret = p->flushing ? TLX_FLOW_FLUSHING : TLX_FLOW_NOT_NEGOTIATED;
    g_mutex_unlock(&p->lock);
    tlx_buffer_unref(buffer);
    return ret;
  }
  preroll(sink);
  bool ok = wait_to_play(sink, begins_at(p, buffer->pts, buffer->duration));
  if (ok && TLX_CLOCK_TIME_IS_VALID(buffer->pts)) p->position = ends_at(p, buffer->pts, buffer->duration);
  bool silent = p->silent;
  g_mutex_unlock(&p->lock);
  if (!ok) {
    tlx_buffer_unref(buffer);
    return TLX_FLOW_FLUSHING;
  }
  auto *klass = reinterpret_cast<TlxBaseSinkClass *>(reinterpret_cast<GTypeInstance *>(sink)->g_class);
  TlxFlowReturn ret = klass->render ? klass->render(sink, buffer) : TLX_FLOW_OK;
  if (!silent) update_last_message(sink, buffer);
  tlx_buffer_unref(buffer);
  return ret;
}

// End of stream completes the preroll too, and is posted once playing and
// once the end of the last buffer (or gap) is due: the last buffer plays
// for its whole duration.
gboolean handle_eos(TlxBaseSink *sink) {
  BaseSinkPrivate *p = priv(sink);
  g_mutex_lock(&p->lock);
  preroll(sink);
  bool ok = wait_to_play(sink, p->position);
  p->eos = ok;
  g_mutex_unlock(&p->lock);
  if (ok) tlx_element_post_message(TLX_ELEMENT(sink), tlx_message_new_eos(TLX_OBJECT(sink)));
  return ok;
}

// A gap is data with nothing to show: it prerolls the sink, and plays for
// its time like a buffer.
gboolean handle_gap(TlxBaseSink *sink, TlxEvent *event) {
  BaseSinkPrivate *p = priv(sink);
  TlxClockTime timestamp, duration;
  tlx_event_parse_gap(event, &timestamp, &duration);
  g_mutex_lock(&p->lock);
  if (p->flushing) {
    g_mutex_unlock(&p->lock);
    return FALSE;
  }
  preroll(sink);
  bool ok = wait_to_play(sink, begins_at(p, timestamp, duration));
  if (ok) p->position = ends_at(p, timestamp, duration);
  g_mutex_unlock(&p->lock);
  return ok;
}

// The new rate applies from the running time the sink is at: the position
// playing now keeps its running time, later ones come at the new rate.
gboolean handle_instant_rate_change(TlxBaseSink *sink, TlxEvent *event) {
  BaseSinkPrivate *p = priv(sink);
  gdouble multiplier = 1.0;
  guint flags = 0;
  tlx_event_parse_instant_rate_change(event, &multiplier, &flags);
  TlxClockTime now = tlx_element_get_current_running_time(TLX_ELEMENT(sink));
  g_mutex_lock(&p->lock);
  gboolean ok = p->segment.format == TLX_FORMAT_TIME && multiplier > 0;
  if (ok) {
    TlxClockTime anchor = p->playing ? position_at(p, now) : TLX_CLOCK_TIME_NONE;
    if (anchor == TLX_CLOCK_TIME_NONE) anchor = p->position;
    if (anchor == TLX_CLOCK_TIME_NONE) anchor = forward(p) ? p->segment.start : p->segment.stop;
    TlxClockTime running = running_time_of(p, anchor);
    p->anchor_running = running == TLX_CLOCK_TIME_NONE ? p->segment.base : running;
    p->anchor_position = anchor;
    p->rate = p->segment.rate * multiplier;
    p->rate_changed = TRUE;
    p->segment.flags = (p->segment.flags & ~static_cast<guint>(TLX_SEGMENT_INSTANT_FLAGS)) | flags;
    g_cond_broadcast(&p->cond);
  }
  g_mutex_unlock(&p->lock);
  return ok;
}

// After a flush the sink holds nothing: when paused or playing it must
// preroll again, which its bin waits for (async-start now, async-done at
// the next preroll); with reset-time the running time starts again at 0.
void handle_flush_stop(TlxBaseSink *sink, TlxEvent *event) {
  BaseSinkPrivate *p = priv(sink);
  gboolean reset_time = TRUE;
  tlx_event_parse_flush_stop(event, &reset_time);
  TLX_OBJECT_LOCK(sink);
  bool running = TLX_STATE(sink) >= TLX_STATE_PAUSED && TLX_STATE_NEXT(sink) == TLX_STATE_VOID_PENDING;
  TLX_OBJECT_UNLOCK(sink);
  g_mutex_lock(&p->lock);
  p->flushing = FALSE;
  p->eos = FALSE;
  p->position = TLX_CLOCK_TIME_NONE;
  bool reprerolling = running && p->prerolled;
  if (reprerolling) {
    p->prerolled = FALSE;
    p->reprerolling = TRUE;
  }
  if (reset_time) tlx_segment_init(&p->segment, p->segment.format);
  p->rate_changed = FALSE;
  g_mutex_unlock(&p->lock);
  if (reset_time) tlx_element_post_message(TLX_ELEMENT(sink), tlx_message_new_reset_time(TLX_OBJECT(sink), 0));
  if (reprerolling) tlx_element_post_message(TLX_ELEMENT(sink), tlx_message_new_async_start(TLX_OBJECT(sink)));
}

// The caps the sink takes: the subclass's answer, else the template's.
TlxCaps *sink_caps(TlxBaseSink *sink, TlxCaps *filter) {
  TlxBaseSinkClass *klass = TLX_BASE_SINK_GET_CLASS(sink);
  TlxCaps *caps = klass->get_caps ? klass->get_caps(sink, filter) : nullptr;
  if (caps) return caps;
  caps = tlx_pad_get_pad_template_caps(sink->sinkpad);
  if (!filter) return caps;
  TlxCaps *filtered = tlx_caps_intersect_full(filter, caps, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(caps);
  return filtered;
}

gboolean sink_pad_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  TlxBaseSink *sink = TLX_BASE_SINK(parent);
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_CAPS: {
      TlxCaps *filter = nullptr;
      tlx_query_parse_caps(query, &filter);
      TlxCaps *caps = sink_caps(sink, filter);
      tlx_query_set_caps_result(query, caps);
      tlx_caps_unref(caps);
      return TRUE;
    }
    case TLX_QUERY_ACCEPT_CAPS: {
      TlxCaps *caps = nullptr;
      tlx_query_parse_accept_caps(query, &caps);
      TlxCaps *allowed = caps ? sink_caps(sink, nullptr) : nullptr;
      tlx_query_set_accept_caps_result(query, allowed && tlx_caps_is_subset(caps, allowed));
      if (allowed) tlx_caps_unref(allowed);
      return TRUE;
    }
    default:
      return tlx_pad_query_default(pad, parent, query);
  }
}

// Caps the subclass refuses fail the data that follows.
gboolean handle_caps(TlxBaseSink *sink, TlxEvent *event) {
  TlxCaps *caps = nullptr;
  tlx_event_parse_caps(event, &caps);
  TlxBaseSinkClass *klass = TLX_BASE_SINK_GET_CLASS(sink);
  gboolean ok = caps && (!klass->set_caps || klass->set_caps(sink, caps));
  g_mutex_lock(&priv(sink)->lock);
  priv(sink)->caps_refused = !ok;
  g_mutex_unlock(&priv(sink)->lock);
  return ok;
}

gboolean sink_event(TlxPad *, TlxObject *parent, TlxEvent *event) {
  TlxBaseSink *sink = TLX_BASE_SINK(parent);
  TlxBaseSinkClass *klass = TLX_BASE_SINK_GET_CLASS(sink);
  if (klass->event && !klass->event(sink, event)) {
    tlx_event_unref(event);
    return FALSE;
  }
  gboolean result = TRUE;
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_EOS:
      result = handle_eos(sink);
      break;
    case TLX_EVENT_CAPS:
      result = handle_caps(sink, event);
      break;
    case TLX_EVENT_GAP:
      result = handle_gap(sink, event);
      break;
    case TLX_EVENT_INSTANT_RATE_CHANGE:
      result = handle_instant_rate_change(sink, event);
      break;
    case TLX_EVENT_TAG: {
      // Tags that reach a sink are announced to the application.
      TlxTagList *tags = nullptr;
      tlx_event_parse_tag(event, &tags);
      if (tags) tlx_element_post_message(TLX_ELEMENT(sink), tlx_message_new_tag(TLX_OBJECT(sink), tlx_tag_list_copy(tags)));
      break;
    }
    case TLX_EVENT_FLUSH_START:
      g_mutex_lock(&priv(sink)->lock);
      priv(sink)->flushing = TRUE;
      g_cond_broadcast(&priv(sink)->cond);
      g_mutex_unlock(&priv(sink)->lock);
      break;
    case TLX_EVENT_FLUSH_STOP:
      handle_flush_stop(sink, event);
      break;
    case TLX_EVENT_SEGMENT:
      // A new segment brings its own rate.
      g_mutex_lock(&priv(sink)->lock);
      tlx_event_copy_segment(event, &priv(sink)->segment);
      priv(sink)->rate_changed = FALSE;
      g_mutex_unlock(&priv(sink)->lock);
      break;
    default:
      break;
  }
  tlx_event_unref(event);
  return result;
}

// Position: while playing, the stream position the clock has reached, but
// not past the data that has arrived; else where rendering got to (the
// end of the last buffer; backwards its start). Duration and latency come
// from upstream.
gboolean sink_query(TlxElement *element, TlxQuery *query) {
  TlxBaseSink *sink = TLX_BASE_SINK(element);
  BaseSinkPrivate *p = priv(sink);
  if (TLX_QUERY_TYPE(query) != TLX_QUERY_POSITION) return tlx_pad_peer_query(sink->sinkpad, query);
  TlxFormat format;
  tlx_query_parse_position(query, &format, nullptr);
  if (format != TLX_FORMAT_TIME) return FALSE;
  TlxClockTime running = tlx_element_get_current_running_time(element);
  g_mutex_lock(&p->lock);
  TlxClockTime position = p->position;
  bool timed = p->segment.format == TLX_FORMAT_TIME;
  if (p->playing && !p->eos && timed) {
    TlxClockTime now = position_at(p, running);
    if (now != TLX_CLOCK_TIME_NONE && position != TLX_CLOCK_TIME_NONE) {
      position = forward(p) ? MIN(now, position) : MAX(now, position);
    }
  }
  if (position == TLX_CLOCK_TIME_NONE) position = !timed ? 0 : (forward(p) ? p->segment.start : p->segment.stop);
  if (timed) position = tlx_segment_to_stream_time(&p->segment, TLX_FORMAT_TIME, position);
  g_mutex_unlock(&p->lock);
  tlx_query_set_position(query, format, position == TLX_CLOCK_TIME_NONE ? 0 : static_cast<gint64>(position));
  return TRUE;
}

TlxStateChangeReturn sink_change_state(TlxElement *element, TlxStateChange transition) {
  TlxBaseSink *sink = TLX_BASE_SINK(element);
  TlxBaseSinkClass *klass = TLX_BASE_SINK_GET_CLASS(sink);
  BaseSinkPrivate *p = priv(sink);
  switch (transition) {
    case TLX_STATE_CHANGE_READY_TO_PAUSED:
      if (klass->start && !klass->start(sink)) return TLX_STATE_CHANGE_FAILURE;
      g_mutex_lock(&p->lock);
      p->flushing = p->prerolled = p->playing = p->eos = p->reprerolling = p->caps_refused = FALSE;
      p->position = TLX_CLOCK_TIME_NONE;
      p->rate_changed = FALSE;
      tlx_segment_init(&p->segment, TLX_FORMAT_UNDEFINED);
      g_mutex_unlock(&p->lock);
      break;
    case TLX_STATE_CHANGE_PAUSED_TO_PLAYING:
      g_mutex_lock(&p->lock);
      p->playing = TRUE;
      g_cond_broadcast(&p->cond);
      g_mutex_unlock(&p->lock);
      break;
    case TLX_STATE_CHANGE_PLAYING_TO_PAUSED:
      g_mutex_lock(&p->lock);
      p->playing = FALSE;
      g_cond_broadcast(&p->cond);
      g_mutex_unlock(&p->lock);
      break;
    case TLX_STATE_CHANGE_PAUSED_TO_READY:
      // Unblock the streaming thread before the pad waits for it.
      g_mutex_lock(&p->lock);
      p->flushing = TRUE;
      p->playing = FALSE;
      g_cond_broadcast(&p->cond);
      g_mutex_unlock(&p->lock);
      break;
    default:
      break;
  }
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_base_sink_parent_class)->change_state(element, transition);
  if (ret == TLX_STATE_CHANGE_FAILURE) return ret;
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY && klass->stop && !klass->stop(sink)) {
    return TLX_STATE_CHANGE_FAILURE;
  }
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) {
    g_mutex_lock(&p->lock);
    bool prerolled = p->prerolled;
    g_mutex_unlock(&p->lock);
    if (!prerolled) return TLX_STATE_CHANGE_ASYNC;
  }
  return ret;
}

}  // namespace

static void tlx_base_sink_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  BaseSinkPrivate *p = priv(TLX_BASE_SINK(object));
  g_mutex_lock(&p->lock);
  switch (prop_id) {
    case kPropSync: p->sync = g_value_get_boolean(value); break;
    case kPropSilent: p->silent = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  g_mutex_unlock(&p->lock);
}

static void tlx_base_sink_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  BaseSinkPrivate *p = priv(TLX_BASE_SINK(object));
  g_mutex_lock(&p->lock);
  switch (prop_id) {
    case kPropSync: g_value_set_boolean(value, p->sync); break;
    case kPropSilent: g_value_set_boolean(value, p->silent); break;
    case kPropLastMessage: g_value_set_string(value, p->last_message); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  g_mutex_unlock(&p->lock);
}

static void tlx_base_sink_finalize(GObject *object) {
  BaseSinkPrivate *p = priv(TLX_BASE_SINK(object));
  g_free(p->last_message);
  g_mutex_clear(&p->lock);
  g_cond_clear(&p->cond);
  g_free(p);
  G_OBJECT_CLASS(tlx_base_sink_parent_class)->finalize(object);
}

static void tlx_base_sink_class_init(TlxBaseSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_base_sink_set_property;
  gobject_class->get_property = tlx_base_sink_get_property;
  gobject_class->finalize = tlx_base_sink_finalize;
  TLX_ELEMENT_CLASS(klass)->change_state = sink_change_state;
  TLX_ELEMENT_CLASS(klass)->query = sink_query;
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, kPropSync,
                                  g_param_spec_boolean("sync", "Sync", "Sync on the clock", TRUE, flags));
  g_object_class_install_property(
      gobject_class, kPropSilent,
      g_param_spec_boolean("silent", "Silent", "Don't produce last-message events", TRUE, flags));
  last_message_pspec = g_param_spec_string("last-message", "Last Message", "The message describing current status",
                                           nullptr, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property(gobject_class, kPropLastMessage, last_message_pspec);
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &sink_template);
}

static void tlx_base_sink_init(TlxBaseSink *sink, TlxElementClass *klass) {
  auto *p = g_new0(BaseSinkPrivate, 1);
  g_mutex_init(&p->lock);
  g_cond_init(&p->cond);
  p->sync = TRUE;
  p->silent = TRUE;
  p->position = TLX_CLOCK_TIME_NONE;
  tlx_segment_init(&p->segment, TLX_FORMAT_UNDEFINED);
  sink->priv = p;
  TlxPadTemplate *templ = tlx_element_class_get_pad_template(klass, "sink");
  sink->sinkpad = templ ? tlx_pad_new_from_template(templ, "sink") : tlx_pad_new("sink", TLX_PAD_SINK);
  tlx_pad_set_chain_function(sink->sinkpad, sink_chain);
  tlx_pad_set_event_function(sink->sinkpad, sink_event);
  tlx_pad_set_query_function(sink->sinkpad, sink_pad_query);
  tlx_element_add_pad(TLX_ELEMENT(sink), sink->sinkpad);
  TLX_OBJECT_FLAG_SET(sink, TLX_ELEMENT_FLAG_SINK);
}

void tlx_base_sink_set_sync(TlxBaseSink *sink, gboolean sync) {
  g_mutex_lock(&priv(sink)->lock);
  priv(sink)->sync = sync;
  g_mutex_unlock(&priv(sink)->lock);
}

gboolean tlx_base_sink_get_sync(TlxBaseSink *sink) {
  g_mutex_lock(&priv(sink)->lock);
  gboolean sync = priv(sink)->sync;
  g_mutex_unlock(&priv(sink)->lock);
  return sync;
}
