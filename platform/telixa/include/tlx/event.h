// TlxEvent: in-band notices that travel through pads (end of stream,
// flushing, caps, segments, gaps, tags, seeks, rate changes, latency).
// Sticky events (stream-start, caps, segment, tag, toc, eos) are kept by
// the pads they pass and reach a pad linked later before its first buffer.
#pragma once

#include <tlx/caps.h>
#include <tlx/miniobject.h>
#include <tlx/segment.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>
#include <tlx/types.h>

// Packs an event's number and its routing traits into one integer, so direction and serialization
// are read from the type itself with no lookup table. An event starts in one of the constructors,
// which differ in whether they take, reference or copy their argument, and the matching parse
// function reads the contents back. Events are reference counted through the mini object they
// begin with.
G_BEGIN_DECLS

#define TLX_TYPE_EVENT (tlx_event_get_type())

typedef enum {
  TLX_EVENT_TYPE_UPSTREAM = 1 << 0,
  TLX_EVENT_TYPE_DOWNSTREAM = 1 << 1,
  TLX_EVENT_TYPE_SERIALIZED = 1 << 2,
  TLX_EVENT_TYPE_STICKY = 1 << 3,
} TlxEventTypeFlags;

#define TLX_EVENT_NUM_SHIFT 8
// The low eight bits hold the flags and the number sits above them, so a flag beyond 1 << 7 would
// run into the number. EOS is 90 << 8 | 14 = 23054: shifting right by 8 gives back 90, and 14 is
// downstream, serialized and sticky.
#define _TLX_EVENT_MAKE_TYPE(num, flags) (((num) << TLX_EVENT_NUM_SHIFT) | (flags))
#define _TLX_FLAG_BOTH (TLX_EVENT_TYPE_UPSTREAM | TLX_EVENT_TYPE_DOWNSTREAM)
#define _TLX_FLAG_DS_SER (TLX_EVENT_TYPE_DOWNSTREAM | TLX_EVENT_TYPE_SERIALIZED)
#define _TLX_FLAG_DS_STICKY (TLX_EVENT_TYPE_DOWNSTREAM | TLX_EVENT_TYPE_SERIALIZED | TLX_EVENT_TYPE_STICKY)

typedef enum {
  TLX_EVENT_UNKNOWN = _TLX_EVENT_MAKE_TYPE(0, 0),
  TLX_EVENT_FLUSH_START = _TLX_EVENT_MAKE_TYPE(10, _TLX_FLAG_BOTH),
  TLX_EVENT_FLUSH_STOP = _TLX_EVENT_MAKE_TYPE(20, _TLX_FLAG_BOTH | TLX_EVENT_TYPE_SERIALIZED),
  TLX_EVENT_STREAM_START = _TLX_EVENT_MAKE_TYPE(40, _TLX_FLAG_DS_STICKY),
  TLX_EVENT_CAPS = _TLX_EVENT_MAKE_TYPE(50, _TLX_FLAG_DS_STICKY),
  TLX_EVENT_SEGMENT = _TLX_EVENT_MAKE_TYPE(70, _TLX_FLAG_DS_STICKY),
  TLX_EVENT_TAG = _TLX_EVENT_MAKE_TYPE(80, _TLX_FLAG_DS_STICKY),
  TLX_EVENT_GAP = _TLX_EVENT_MAKE_TYPE(100, _TLX_FLAG_DS_SER),
  // Not serialized: it overtakes the data to reach the sinks at once.
  TLX_EVENT_INSTANT_RATE_CHANGE = _TLX_EVENT_MAKE_TYPE(46, TLX_EVENT_TYPE_DOWNSTREAM),
  TLX_EVENT_EOS = _TLX_EVENT_MAKE_TYPE(90, _TLX_FLAG_DS_STICKY),
  TLX_EVENT_TOC = _TLX_EVENT_MAKE_TYPE(120, _TLX_FLAG_DS_STICKY),
  TLX_EVENT_SEEK = _TLX_EVENT_MAKE_TYPE(150, TLX_EVENT_TYPE_UPSTREAM),
  TLX_EVENT_LATENCY = _TLX_EVENT_MAKE_TYPE(190, TLX_EVENT_TYPE_UPSTREAM),
  TLX_EVENT_RECONFIGURE = _TLX_EVENT_MAKE_TYPE(210, TLX_EVENT_TYPE_UPSTREAM),
  TLX_EVENT_CUSTOM_UPSTREAM = _TLX_EVENT_MAKE_TYPE(256, TLX_EVENT_TYPE_UPSTREAM),
  TLX_EVENT_CUSTOM_DOWNSTREAM = _TLX_EVENT_MAKE_TYPE(260, _TLX_FLAG_DS_SER),
  TLX_EVENT_CUSTOM_BOTH = _TLX_EVENT_MAKE_TYPE(270, _TLX_FLAG_BOTH | TLX_EVENT_TYPE_SERIALIZED),
} TlxEventType;

typedef enum {
  TLX_SEEK_FLAG_NONE = 0,
  TLX_SEEK_FLAG_FLUSH = 1 << 0,
  TLX_SEEK_FLAG_ACCURATE = 1 << 1,
  TLX_SEEK_FLAG_KEY_UNIT = 1 << 2,
  TLX_SEEK_FLAG_SEGMENT = 1 << 3,
  TLX_SEEK_FLAG_TRICKMODE = 1 << 4,
  TLX_SEEK_FLAG_SNAP_BEFORE = 1 << 5,
  TLX_SEEK_FLAG_SNAP_AFTER = 1 << 6,
  TLX_SEEK_FLAG_TRICKMODE_KEY_UNITS = 1 << 7,
  TLX_SEEK_FLAG_TRICKMODE_NO_AUDIO = 1 << 8,
  // Bit 9 is unassigned, so this value is 1024, not 512.
  TLX_SEEK_FLAG_INSTANT_RATE_CHANGE = 1 << 10,
} TlxSeekFlags;

typedef enum {
  TLX_SEEK_TYPE_NONE = 0,
  TLX_SEEK_TYPE_SET = 1,
  TLX_SEEK_TYPE_END = 2,
} TlxSeekType;

struct _TlxEvent {
  TlxMiniObject mini_object;
  TlxEventType type;
  guint64 timestamp;
  guint32 seqnum;
};

#define TLX_EVENT_TYPE(e) (((TlxEvent *)(e))->type)
#define TLX_EVENT_SEQNUM(e) (((TlxEvent *)(e))->seqnum)
#define TLX_EVENT_IS_UPSTREAM(e) (((guint)TLX_EVENT_TYPE(e) & (guint)TLX_EVENT_TYPE_UPSTREAM) != 0)
#define TLX_EVENT_IS_DOWNSTREAM(e) (((guint)TLX_EVENT_TYPE(e) & (guint)TLX_EVENT_TYPE_DOWNSTREAM) != 0)
#define TLX_EVENT_IS_SERIALIZED(e) (((guint)TLX_EVENT_TYPE(e) & (guint)TLX_EVENT_TYPE_SERIALIZED) != 0)
#define TLX_EVENT_IS_STICKY(e) (((guint)TLX_EVENT_TYPE(e) & (guint)TLX_EVENT_TYPE_STICKY) != 0)

GType tlx_event_get_type(void);
GType tlx_event_type_get_type(void);
GType tlx_seek_flags_get_type(void);
const gchar *tlx_event_type_get_name(TlxEventType type);  // "eos", "flush-start", ...

static inline TlxEvent *tlx_event_ref(TlxEvent *e) { return (TlxEvent *)tlx_mini_object_ref((TlxMiniObject *)e); }
static inline void tlx_event_unref(TlxEvent *e) { tlx_mini_object_unref((TlxMiniObject *)e); }
guint32 tlx_event_get_seqnum(TlxEvent *event);
void tlx_event_set_seqnum(TlxEvent *event, guint32 seqnum);
const TlxStructure *tlx_event_get_structure(TlxEvent *event);  // borrowed or NULL
gboolean tlx_event_has_name(TlxEvent *event, const gchar *name);

TlxEvent *tlx_event_new_eos(void);
TlxEvent *tlx_event_new_flush_start(void);
TlxEvent *tlx_event_new_flush_stop(gboolean reset_time);
TlxEvent *tlx_event_new_stream_start(const gchar *stream_id);
TlxEvent *tlx_event_new_caps(TlxCaps *caps);  // adds a reference
TlxEvent *tlx_event_new_tag(TlxTagList *taglist);  // takes taglist
TlxEvent *tlx_event_new_toc(TlxToc *toc, gboolean updated);  // adds a reference
TlxEvent *tlx_event_new_latency(TlxClockTime latency);
TlxEvent *tlx_event_new_segment(const TlxSegment *segment);  // copies segment
TlxEvent *tlx_event_new_seek(gdouble rate, TlxFormat format, TlxSeekFlags flags, TlxSeekType start_type,
                             gint64 start, TlxSeekType stop_type, gint64 stop);
// A stretch of the stream with no data: sinks treat it as time passing
// (and preroll on it). duration may be TLX_CLOCK_TIME_NONE.
TlxEvent *tlx_event_new_gap(TlxClockTime timestamp, TlxClockTime duration);
// The rate of the current segment times rate_multiplier from now on, with
// new_flags (TlxSegmentFlags) for the segment; no flush, no new segment.
TlxEvent *tlx_event_new_instant_rate_change(gdouble rate_multiplier, guint new_flags);
TlxEvent *tlx_event_new_reconfigure(void);
TlxEvent *tlx_event_new_custom(TlxEventType type, TlxStructure *structure);  // takes structure

// The caps belong to the event, so take a reference before dropping the event if they are needed
// longer.
void tlx_event_parse_caps(TlxEvent *event, TlxCaps **caps);         // borrowed
void tlx_event_parse_tag(TlxEvent *event, TlxTagList **taglist);    // borrowed
// The caller must release this toc, unlike the borrowed caps and tag list.
void tlx_event_parse_toc(TlxEvent *event, TlxToc **toc, gboolean *updated);  // new reference
void tlx_event_parse_flush_stop(TlxEvent *event, gboolean *reset_time);
void tlx_event_parse_stream_start(TlxEvent *event, const gchar **stream_id);
void tlx_event_parse_latency(TlxEvent *event, TlxClockTime *latency);
void tlx_event_parse_segment(TlxEvent *event, const TlxSegment **segment);  // borrowed
// Fills the caller's own segment, which stays usable after the event is gone, unlike the pointer
// from the parse function.
void tlx_event_copy_segment(TlxEvent *event, TlxSegment *segment);
void tlx_event_parse_seek(TlxEvent *event, gdouble *rate, TlxFormat *format, TlxSeekFlags *flags,
                          TlxSeekType *start_type, gint64 *start, TlxSeekType *stop_type, gint64 *stop);

void tlx_event_parse_gap(TlxEvent *event, TlxClockTime *timestamp, TlxClockTime *duration);
void tlx_event_parse_instant_rate_change(TlxEvent *event, gdouble *rate_multiplier, guint *new_flags);

// Lets g_autoptr(TlxEvent) drop its reference at scope end. Hand such a variable to a function
// that takes the event, such as tlx_element_send_event, with g_steal_pointer, or the reference is
// dropped twice.
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxEvent, tlx_event_unref)

G_END_DECLS
