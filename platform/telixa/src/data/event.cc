// Events.
#include <tlx/event.h>

#include <tlx/value.h>

#include "data/record.h"

namespace {

// Private layout behind the TlxEvent pointers handed out here: the public struct first, then the
// structure that carries the payload. event has to stay the first member, because impl(),
// event_copy() and event_free() cast between the pointer types without an offset. The same casts
// mean that an event must come from new_event(); a bare TlxEvent has no structure slot behind it.
struct EventImpl {
  TlxEvent event;
  TlxStructure *structure;
};

EventImpl *impl(TlxEvent *e) { return reinterpret_cast<EventImpl *>(e); }

// Declared early because new_event() registers it as the copy function, while its own body calls
// new_event().
TlxEvent *event_copy(const TlxEvent *src);

// Runs as the free function given to tlx_mini_object_init(). The structure goes first, since the
// pointer to it lives inside the block that g_free() releases.
void event_free(TlxMiniObject *obj) {
  auto *e = reinterpret_cast<EventImpl *>(obj);
  tlx::free_structure(&e->structure);
  g_free(e);
}

// Common constructor behind the tlx_event_new_ functions. The event takes over structure, which
// event_free() later releases, so callers must not free it; nullptr gives an event without fields.
TlxEvent *new_event(TlxEventType type, TlxStructure *structure) {
  auto *e = g_new0(EventImpl, 1);
  tlx_mini_object_init(&e->event.mini_object, 0, tlx_event_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(event_copy), event_free);
  e->event.type = type;
  // No time is set at creation; event_copy() replaces this with the source's value.
  e->event.timestamp = TLX_CLOCK_TIME_NONE;
  // Drawn from the counter that messages use too, so new events and new messages get different
  // numbers until it wraps.
  e->event.seqnum = tlx::next_seqnum();
  tlx::attach_structure(&e->event.mini_object, &e->structure, structure);
  return &e->event;
}

// Gives the copy its own structure, so either event can be freed first. new_event() has already
// drawn a fresh seqnum, which is then replaced by the source's: a copy of event 7 is also 7, and
// the drawn number goes unused.
TlxEvent *event_copy(const TlxEvent *src) {
  auto *s = reinterpret_cast<const EventImpl *>(src);
  TlxEvent *copy = new_event(src->type, s->structure ? tlx_structure_copy(s->structure) : nullptr);
  copy->timestamp = src->timestamp;
  copy->seqnum = src->seqnum;
  return copy;
}

// The returned value still belongs to the event's structure. Parsers other than
// tlx_event_parse_seek() turn a nullptr from here into a default.
const GValue *field(TlxEvent *event, const char *name) {
  return impl(event)->structure ? tlx_structure_get_value(impl(event)->structure, name) : nullptr;
}

}  // namespace

TLX_DEFINE_MINI_OBJECT_TYPE(TlxEvent, tlx_event)

GType tlx_event_type_get_type(void) {
  // Zero means not registered yet. g_once_init_enter() lets one thread in and holds the others
  // until g_once_init_leave() stores the type id, so the name is registered only once.
  static gsize id = 0;
  // Static because GLib keeps a pointer to this table; the all-zero row marks its end. An event
  // type without a row is reported as "unknown" by tlx_event_type_get_name().
  static const GEnumValue values[] = {
      {TLX_EVENT_UNKNOWN, "TLX_EVENT_UNKNOWN", "unknown"},
      {TLX_EVENT_FLUSH_START, "TLX_EVENT_FLUSH_START", "flush-start"},
      {TLX_EVENT_FLUSH_STOP, "TLX_EVENT_FLUSH_STOP", "flush-stop"},
      {TLX_EVENT_STREAM_START, "TLX_EVENT_STREAM_START", "stream-start"},
      {TLX_EVENT_CAPS, "TLX_EVENT_CAPS", "caps"},
      {TLX_EVENT_SEGMENT, "TLX_EVENT_SEGMENT", "segment"},
      {TLX_EVENT_TAG, "TLX_EVENT_TAG", "tag"},
      {TLX_EVENT_GAP, "TLX_EVENT_GAP", "gap"},
      {TLX_EVENT_INSTANT_RATE_CHANGE, "TLX_EVENT_INSTANT_RATE_CHANGE", "instant-rate-change"},
      {TLX_EVENT_EOS, "TLX_EVENT_EOS", "eos"},
      {TLX_EVENT_TOC, "TLX_EVENT_TOC", "toc"},
      {TLX_EVENT_SEEK, "TLX_EVENT_SEEK", "seek"},
      {TLX_EVENT_LATENCY, "TLX_EVENT_LATENCY", "latency"},
      {TLX_EVENT_RECONFIGURE, "TLX_EVENT_RECONFIGURE", "reconfigure"},
      {TLX_EVENT_CUSTOM_UPSTREAM, "TLX_EVENT_CUSTOM_UPSTREAM", "custom-upstream"},
      {TLX_EVENT_CUSTOM_DOWNSTREAM, "TLX_EVENT_CUSTOM_DOWNSTREAM", "custom-downstream"},
      {TLX_EVENT_CUSTOM_BOTH, "TLX_EVENT_CUSTOM_BOTH", "custom-both"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&id)) g_once_init_leave(&id, g_enum_register_static("TlxEventType", values));
  return id;
}

GType tlx_seek_flags_get_type(void) {
  static gsize id = 0;
  // These values can be combined, hence a flags type and not an enum. tlx_event_new_seek() stores
  // its flags under this type, which lets tlx_event_parse_seek() read them with
  // g_value_get_flags().
  static const GFlagsValue values[] = {
      {TLX_SEEK_FLAG_NONE, "TLX_SEEK_FLAG_NONE", "none"},
      {TLX_SEEK_FLAG_FLUSH, "TLX_SEEK_FLAG_FLUSH", "flush"},
      {TLX_SEEK_FLAG_ACCURATE, "TLX_SEEK_FLAG_ACCURATE", "accurate"},
      {TLX_SEEK_FLAG_KEY_UNIT, "TLX_SEEK_FLAG_KEY_UNIT", "key-unit"},
      {TLX_SEEK_FLAG_SEGMENT, "TLX_SEEK_FLAG_SEGMENT", "segment"},
      {TLX_SEEK_FLAG_TRICKMODE, "TLX_SEEK_FLAG_TRICKMODE", "trickmode"},
      {TLX_SEEK_FLAG_SNAP_BEFORE, "TLX_SEEK_FLAG_SNAP_BEFORE", "snap-before"},
      {TLX_SEEK_FLAG_SNAP_AFTER, "TLX_SEEK_FLAG_SNAP_AFTER", "snap-after"},
      {TLX_SEEK_FLAG_TRICKMODE_KEY_UNITS, "TLX_SEEK_FLAG_TRICKMODE_KEY_UNITS", "trickmode-key-units"},
      {TLX_SEEK_FLAG_TRICKMODE_NO_AUDIO, "TLX_SEEK_FLAG_TRICKMODE_NO_AUDIO", "trickmode-no-audio"},
      {TLX_SEEK_FLAG_INSTANT_RATE_CHANGE, "TLX_SEEK_FLAG_INSTANT_RATE_CHANGE", "instant-rate-change"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&id)) g_once_init_leave(&id, g_flags_register_static("TlxSeekFlags", values));
  return id;
}

// Finds the nick through the registered enum class, for example "flush-stop" for
// TLX_EVENT_FLUSH_STOP. A value outside the table gives "unknown", the same text as
// TLX_EVENT_UNKNOWN.
const gchar *tlx_event_type_get_name(TlxEventType type) {
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(tlx_event_type_get_type()));
  GEnumValue *v = g_enum_get_value(klass, type);
  const gchar *name = v ? v->value_nick : "unknown";
  // name stays valid after this, because the nicks are string literals from the static table.
  g_type_class_unref(klass);
  return name;
}

guint32 tlx_event_get_seqnum(TlxEvent *event) { return event->seqnum; }
void tlx_event_set_seqnum(TlxEvent *event, guint32 seqnum) { event->seqnum = seqnum; }
const TlxStructure *tlx_event_get_structure(TlxEvent *event) { return impl(event)->structure; }
// An event without a structure matches no name.
gboolean tlx_event_has_name(TlxEvent *event, const gchar *name) {
  return impl(event)->structure && tlx_structure_has_name(impl(event)->structure, name);
}

TlxEvent *tlx_event_new_eos(void) { return new_event(TLX_EVENT_EOS, nullptr); }
TlxEvent *tlx_event_new_flush_start(void) { return new_event(TLX_EVENT_FLUSH_START, nullptr); }
TlxEvent *tlx_event_new_flush_stop(gboolean reset_time) {
  return new_event(TLX_EVENT_FLUSH_STOP,
                   tlx_structure_new("TlxEventFlushStop", "reset-time", G_TYPE_BOOLEAN, reset_time, nullptr));
}
TlxEvent *tlx_event_new_stream_start(const gchar *stream_id) {
  return new_event(TLX_EVENT_STREAM_START,
                   tlx_structure_new("TlxEventStreamStart", "stream-id", G_TYPE_STRING, stream_id, nullptr));
}
// The caller keeps its reference to caps, unlike the tag list in tlx_event_new_tag().
TlxEvent *tlx_event_new_caps(TlxCaps *caps) {
  return new_event(TLX_EVENT_CAPS, tlx_structure_new("TlxEventCaps", "caps", TLX_TYPE_CAPS, caps, nullptr));
}
// Consumes the caller's reference to taglist. The unref has to follow the building of the
// structure, or the list could be gone before it is stored.
TlxEvent *tlx_event_new_tag(TlxTagList *taglist) {
  TlxEvent *e = new_event(TLX_EVENT_TAG, tlx_structure_new("TlxEventTag", "taglist", TLX_TYPE_TAG_LIST, taglist, nullptr));
  tlx_tag_list_unref(taglist);
  return e;
}
TlxEvent *tlx_event_new_toc(TlxToc *toc, gboolean updated) {
  return new_event(TLX_EVENT_TOC, tlx_structure_new("TlxEventToc", "toc", TLX_TYPE_TOC, toc, "updated",
                                                    G_TYPE_BOOLEAN, updated, nullptr));
}
TlxEvent *tlx_event_new_latency(TlxClockTime latency) {
  return new_event(TLX_EVENT_LATENCY, tlx_structure_new("TlxEventLatency", "latency", G_TYPE_UINT64, latency, nullptr));
}
// A null segment is refused with a logged critical before anything is allocated.
TlxEvent *tlx_event_new_segment(const TlxSegment *segment) {
  g_return_val_if_fail(segment != nullptr, nullptr);
  return new_event(TLX_EVENT_SEGMENT,
                   tlx_structure_new("TlxEventSegment", "segment", TLX_TYPE_SEGMENT, segment, nullptr));
}

// The start arguments are stored under "cur-type" and "cur". Both seek types go in as plain ints,
// while format and flags use their registered types, so the parser needs a different getter for
// each.
TlxEvent *tlx_event_new_seek(gdouble rate, TlxFormat format, TlxSeekFlags flags, TlxSeekType start_type,
                             gint64 start, TlxSeekType stop_type, gint64 stop) {
  return new_event(TLX_EVENT_SEEK,
                   tlx_structure_new("TlxEventSeek", "rate", G_TYPE_DOUBLE, rate, "format", TLX_TYPE_FORMAT, format,
                                     "flags", tlx_seek_flags_get_type(), flags, "cur-type", G_TYPE_INT, start_type,
                                     "cur", G_TYPE_INT64, start, "stop-type", G_TYPE_INT, stop_type, "stop",
                                     G_TYPE_INT64, stop, nullptr));
}
TlxEvent *tlx_event_new_custom(TlxEventType type, TlxStructure *structure) { return new_event(type, structure); }
// timestamp must be valid, but duration may be TLX_CLOCK_TIME_NONE, which is also what the parser
// reports for a missing field.
TlxEvent *tlx_event_new_gap(TlxClockTime timestamp, TlxClockTime duration) {
  g_return_val_if_fail(TLX_CLOCK_TIME_IS_VALID(timestamp), nullptr);
  return new_event(TLX_EVENT_GAP, tlx_structure_new("TlxEventGap", "timestamp", G_TYPE_UINT64, timestamp, "duration",
                                                    G_TYPE_UINT64, duration, nullptr));
}
// A multiplier of 0.0 is refused; negative ones pass. The flags travel as a plain guint, not as
// the seek flags type.
TlxEvent *tlx_event_new_instant_rate_change(gdouble rate_multiplier, guint new_flags) {
  g_return_val_if_fail(rate_multiplier != 0.0, nullptr);
  return new_event(TLX_EVENT_INSTANT_RATE_CHANGE,
                   tlx_structure_new("TlxEventInstantRateChange", "rate", G_TYPE_DOUBLE, rate_multiplier, "flags",
                                     G_TYPE_UINT, new_flags, nullptr));
}
TlxEvent *tlx_event_new_reconfigure(void) { return new_event(TLX_EVENT_RECONFIGURE, nullptr); }

void tlx_event_parse_gap(TlxEvent *event, TlxClockTime *timestamp, TlxClockTime *duration) {
  const GValue *t = field(event, "timestamp"), *d = field(event, "duration");
  if (timestamp) *timestamp = t ? g_value_get_uint64(t) : TLX_CLOCK_TIME_NONE;
  if (duration) *duration = d ? g_value_get_uint64(d) : TLX_CLOCK_TIME_NONE;
}
// Missing fields read as multiplier 1.0 and flags 0.
void tlx_event_parse_instant_rate_change(TlxEvent *event, gdouble *rate_multiplier, guint *new_flags) {
  const GValue *r = field(event, "rate"), *f = field(event, "flags");
  if (rate_multiplier) *rate_multiplier = r ? g_value_get_double(r) : 1.0;
  if (new_flags) *new_flags = f ? g_value_get_uint(f) : 0;
}

// The caps stay owned by the event, so take a reference to keep them longer. The caps argument is
// written in both cases and must not be nullptr.
void tlx_event_parse_caps(TlxEvent *event, TlxCaps **caps) {
  const GValue *v = field(event, "caps");
  *caps = v ? static_cast<TlxCaps *>(g_value_get_boxed(v)) : nullptr;
}
void tlx_event_parse_tag(TlxEvent *event, TlxTagList **taglist) {
  const GValue *v = field(event, "taglist");
  *taglist = v ? static_cast<TlxTagList *>(g_value_get_boxed(v)) : nullptr;
}
// Unlike the caps and tag list parsers, this one hands out a duplicate that the caller must
// release.
void tlx_event_parse_toc(TlxEvent *event, TlxToc **toc, gboolean *updated) {
  const GValue *v = field(event, "toc");
  if (toc) *toc = v ? static_cast<TlxToc *>(g_value_dup_boxed(v)) : nullptr;
  const GValue *u = field(event, "updated");
  if (updated) *updated = u ? g_value_get_boolean(u) : FALSE;
}
// Without the field the answer is TRUE, not FALSE.
void tlx_event_parse_flush_stop(TlxEvent *event, gboolean *reset_time) {
  const GValue *v = field(event, "reset-time");
  if (reset_time) *reset_time = v ? g_value_get_boolean(v) : TRUE;
}
void tlx_event_parse_stream_start(TlxEvent *event, const gchar **stream_id) {
  const GValue *v = field(event, "stream-id");
  if (stream_id) *stream_id = v ? g_value_get_string(v) : nullptr;
}
// A missing latency reads as 0, not as TLX_CLOCK_TIME_NONE.
void tlx_event_parse_latency(TlxEvent *event, TlxClockTime *latency) {
  const GValue *v = field(event, "latency");
  if (latency) *latency = v ? g_value_get_uint64(v) : 0;
}
void tlx_event_parse_segment(TlxEvent *event, const TlxSegment **segment) {
  const GValue *v = field(event, "segment");
  if (segment) *segment = v ? static_cast<const TlxSegment *>(g_value_get_boxed(v)) : nullptr;
}

// Copies the struct by value, so the result does not depend on the event's lifetime. When the
// event has no segment, *segment is left as it was, so callers should initialise it.
void tlx_event_copy_segment(TlxEvent *event, TlxSegment *segment) {
  const TlxSegment *s = nullptr;
  tlx_event_parse_segment(event, &s);
  if (s && segment) *segment = *s;
}

// Meant for events from tlx_event_new_seek() and their copies: the fields are read without a
// fallback, and each getter matches the type stored there. Pass nullptr for outputs that are not
// wanted.
void tlx_event_parse_seek(TlxEvent *event, gdouble *rate, TlxFormat *format, TlxSeekFlags *flags,
                          TlxSeekType *start_type, gint64 *start, TlxSeekType *stop_type, gint64 *stop) {
  if (rate) *rate = g_value_get_double(field(event, "rate"));
  if (format) *format = static_cast<TlxFormat>(g_value_get_enum(field(event, "format")));
  if (flags) *flags = static_cast<TlxSeekFlags>(g_value_get_flags(field(event, "flags")));
  if (start_type) *start_type = static_cast<TlxSeekType>(g_value_get_int(field(event, "cur-type")));
  if (start) *start = g_value_get_int64(field(event, "cur"));
  if (stop_type) *stop_type = static_cast<TlxSeekType>(g_value_get_int(field(event, "stop-type")));
  if (stop) *stop = g_value_get_int64(field(event, "stop"));
}
