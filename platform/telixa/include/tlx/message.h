// TlxMessage: what elements tell the application through the bus. Each type
// has a constructor and a parser; parsers hand out copies and new
// references, which the caller frees.
#pragma once

#include <tlx/context.h>
#include <tlx/miniobject.h>
#include <tlx/object.h>
#include <tlx/structure.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>
#include <tlx/types.h>

// Carries typed notices from elements to the application as counted records. A constructor fixes
// the type and source and packs the payload; the receiver switches on the type and calls the
// parser of the same kind to unpack it. Messages are shared by reference, so a change made through
// one holder is seen by the others. Ownership differs from call to call, both for what goes in and
// for what comes out.
G_BEGIN_DECLS

#define TLX_TYPE_MESSAGE (tlx_message_get_type())

typedef enum {
  // Zero has no bit set, so testing it with & against a mask never matches.
  TLX_MESSAGE_UNKNOWN = 0,
  TLX_MESSAGE_EOS = 1 << 0,
  TLX_MESSAGE_ERROR = 1 << 1,
  TLX_MESSAGE_WARNING = 1 << 2,
  TLX_MESSAGE_INFO = 1 << 3,
  TLX_MESSAGE_TAG = 1 << 4,
  TLX_MESSAGE_BUFFERING = 1 << 5,
  TLX_MESSAGE_STATE_CHANGED = 1 << 6,
  TLX_MESSAGE_STATE_DIRTY = 1 << 7,
  TLX_MESSAGE_STEP_DONE = 1 << 8,
  TLX_MESSAGE_CLOCK_PROVIDE = 1 << 9,
  TLX_MESSAGE_CLOCK_LOST = 1 << 10,
  TLX_MESSAGE_NEW_CLOCK = 1 << 11,
  TLX_MESSAGE_STRUCTURE_CHANGE = 1 << 12,
  TLX_MESSAGE_STREAM_STATUS = 1 << 13,
  TLX_MESSAGE_APPLICATION = 1 << 14,
  TLX_MESSAGE_ELEMENT = 1 << 15,
  TLX_MESSAGE_SEGMENT_START = 1 << 16,
  TLX_MESSAGE_SEGMENT_DONE = 1 << 17,
  TLX_MESSAGE_DURATION_CHANGED = 1 << 18,
  TLX_MESSAGE_LATENCY = 1 << 19,
  TLX_MESSAGE_ASYNC_START = 1 << 20,
  TLX_MESSAGE_ASYNC_DONE = 1 << 21,
  TLX_MESSAGE_REQUEST_STATE = 1 << 22,
  TLX_MESSAGE_STEP_START = 1 << 23,
  TLX_MESSAGE_QOS = 1 << 24,
  TLX_MESSAGE_PROGRESS = 1 << 25,
  TLX_MESSAGE_TOC = 1 << 26,
  TLX_MESSAGE_RESET_TIME = 1 << 27,
  TLX_MESSAGE_STREAM_START = 1 << 28,
  TLX_MESSAGE_NEED_CONTEXT = 1 << 29,
  TLX_MESSAGE_HAVE_CONTEXT = 1 << 30,
  // Bit 31 marks the extended range. The unsigned shift avoids overflowing a signed int, and the
  // cast brings the constant back into int range, where it is negative.
  TLX_MESSAGE_EXTENDED = (gint)(1u << 31),
  // Extended values are numbers, not single bits, and their low bits coincide with ordinary types:
  // 0x80000001 also contains TLX_MESSAGE_EOS, and 0x80000003 contains both EOS and ERROR. Compare
  // a type with ==, or check the extended bit before using & with an ordinary type.
  TLX_MESSAGE_DEVICE_ADDED = (gint)(0x80000001u),
  TLX_MESSAGE_DEVICE_REMOVED = (gint)(0x80000002u),
  TLX_MESSAGE_PROPERTY_NOTIFY = (gint)(0x80000003u),
  TLX_MESSAGE_STREAM_COLLECTION = (gint)(0x80000004u),
  TLX_MESSAGE_STREAMS_SELECTED = (gint)(0x80000005u),
  TLX_MESSAGE_REDIRECT = (gint)(0x80000006u),
  TLX_MESSAGE_DEVICE_CHANGED = (gint)(0x80000007u),
  TLX_MESSAGE_INSTANT_RATE_REQUEST = (gint)(0x80000008u),
  TLX_MESSAGE_DEVICE_MONITOR_STARTED = (gint)(0x80000009u),
  // All 32 bits are set, so as a mask it overlaps every type except UNKNOWN, extended ones
  // included.
  TLX_MESSAGE_ANY = (gint)(0xffffffffu),
} TlxMessageType;

// Consecutive numbers, not flags: compare them, do not combine them.
typedef enum {
  TLX_BUFFERING_STREAM = 0,
  TLX_BUFFERING_DOWNLOAD = 1,
  TLX_BUFFERING_TIMESHIFT = 2,
  TLX_BUFFERING_LIVE = 3,
} TlxBufferingMode;

struct _TlxMessage {
  // Must stay the first member, because the casts between TlxMessage and TlxMiniObject below rely
  // on both starting at the same address.
  TlxMiniObject mini_object;
  TlxMessageType type;  // a single bit, or an extended value
  guint64 timestamp;
  TlxObject *src;       // owned reference, or NULL
  guint32 seqnum;
  gpointer _reserved[2];
};

#define TLX_MESSAGE_TYPE(m) (((TlxMessage *)(m))->type)
// Plain field access with no new reference: the source is kept alive by the message, so add a
// reference before using it beyond the message's life.
#define TLX_MESSAGE_SRC(m) (((TlxMessage *)(m))->src)
#define TLX_MESSAGE_SEQNUM(m) (((TlxMessage *)(m))->seqnum)
#define TLX_MESSAGE_TYPE_NAME(m) tlx_message_type_get_name(TLX_MESSAGE_TYPE(m))

GType tlx_message_get_type(void);
GType tlx_message_type_get_type(void);

// "eos", "error", ..., "property-notify"; "unknown" for other values.
const gchar *tlx_message_type_get_name(TlxMessageType type);

static inline TlxMessage *tlx_message_ref(TlxMessage *m) { return (TlxMessage *)tlx_mini_object_ref((TlxMiniObject *)m); }
static inline void tlx_message_unref(TlxMessage *m) { tlx_mini_object_unref((TlxMiniObject *)m); }
// Makes a separate record through the deep copy function, to be released with its own unref.
// Copying the boxed type, as a GValue does, only adds a reference to the same record.
static inline TlxMessage *tlx_message_copy(const TlxMessage *m) { return (TlxMessage *)tlx_mini_object_copy((const TlxMiniObject *)m); }

guint32 tlx_message_get_seqnum(TlxMessage *message);
// Other holders of a reference see the new number too; use tlx_mini_object_make_writable first
// when the change must stay private.
void tlx_message_set_seqnum(TlxMessage *message, guint32 seqnum);
const TlxStructure *tlx_message_get_structure(TlxMessage *message);  // borrowed or NULL
TlxStructure *tlx_message_writable_structure(TlxMessage *message);
gboolean tlx_message_has_name(TlxMessage *message, const gchar *name);
// The details structure of an error, warning or info message (borrowed, or NULL).
const TlxStructure *tlx_message_get_details(TlxMessage *message);
void tlx_message_set_details(TlxMessage *message, TlxStructure *details);  // takes details

// Constructors. src may be NULL; structures, tag lists and details passed
// in are taken, errors and debug texts copied.
TlxMessage *tlx_message_new_custom(TlxMessageType type, TlxObject *src, TlxStructure *structure);
TlxMessage *tlx_message_new_eos(TlxObject *src);
TlxMessage *tlx_message_new_error(TlxObject *src, GError *error, const gchar *debug);
// Ownership is mixed in this call: the caller still has to free error, but must not touch details
// afterwards.
TlxMessage *tlx_message_new_error_with_details(TlxObject *src, GError *error, const gchar *debug,
                                               TlxStructure *details);
TlxMessage *tlx_message_new_warning(TlxObject *src, GError *error, const gchar *debug);
TlxMessage *tlx_message_new_warning_with_details(TlxObject *src, GError *error, const gchar *debug,
                                                 TlxStructure *details);
TlxMessage *tlx_message_new_info(TlxObject *src, GError *error, const gchar *debug);
TlxMessage *tlx_message_new_info_with_details(TlxObject *src, GError *error, const gchar *debug,
                                              TlxStructure *details);
TlxMessage *tlx_message_new_tag(TlxObject *src, TlxTagList *tag_list);
// Carries only the percentage; the mode, rates and remaining amount are added with
// tlx_message_set_buffering_stats.
TlxMessage *tlx_message_new_buffering(TlxObject *src, gint percent);
// The three states share one type, so the compiler cannot catch a swapped order. The parser uses
// the same order: old, new, pending.
TlxMessage *tlx_message_new_state_changed(TlxObject *src, TlxState oldstate, TlxState newstate, TlxState pending);
TlxMessage *tlx_message_new_clock_provide(TlxObject *src, TlxClock *clock, gboolean ready);
TlxMessage *tlx_message_new_clock_lost(TlxObject *src, TlxClock *clock);
// The first "new" marks a constructor, the second belongs to the type TLX_MESSAGE_NEW_CLOCK.
TlxMessage *tlx_message_new_new_clock(TlxObject *src, TlxClock *clock);
TlxMessage *tlx_message_new_application(TlxObject *src, TlxStructure *structure);
TlxMessage *tlx_message_new_element(TlxObject *src, TlxStructure *structure);
// No duration is passed in, so the receiver has to obtain the new value elsewhere.
TlxMessage *tlx_message_new_duration_changed(TlxObject *src);
TlxMessage *tlx_message_new_latency(TlxObject *src);
TlxMessage *tlx_message_new_async_start(TlxObject *src);
TlxMessage *tlx_message_new_async_done(TlxObject *src, TlxClockTime running_time);
TlxMessage *tlx_message_new_request_state(TlxObject *src, TlxState state);
TlxMessage *tlx_message_new_progress(TlxObject *src, TlxProgressType type, const gchar *code, const gchar *text);
// The caller keeps its own reference and must still drop it, unlike with
// tlx_message_new_have_context, which consumes the one passed in.
TlxMessage *tlx_message_new_toc(TlxObject *src, TlxToc *toc, gboolean updated);  // adds a reference to toc
TlxMessage *tlx_message_new_stream_start(TlxObject *src);
TlxMessage *tlx_message_new_reset_time(TlxObject *src, TlxClockTime running_time);
TlxMessage *tlx_message_new_need_context(TlxObject *src, const gchar *context_type);
TlxMessage *tlx_message_new_have_context(TlxObject *src, TlxContext *context);  // takes context
// value may be NULL (a change without a value); it is copied.
TlxMessage *tlx_message_new_property_notify(TlxObject *src, const gchar *property_name, GValue *val);

// Parsers. Out parameters may be NULL.
void tlx_message_parse_error(TlxMessage *message, GError **gerror, gchar **debug);
void tlx_message_parse_warning(TlxMessage *message, GError **gerror, gchar **debug);
void tlx_message_parse_info(TlxMessage *message, GError **gerror, gchar **debug);
// The const result belongs to the message, unlike the copies from tlx_message_parse_error, so do
// not free it.
void tlx_message_parse_error_details(TlxMessage *message, const TlxStructure **structure);
void tlx_message_parse_warning_details(TlxMessage *message, const TlxStructure **structure);
void tlx_message_parse_info_details(TlxMessage *message, const TlxStructure **structure);
void tlx_message_parse_tag(TlxMessage *message, TlxTagList **tag_list);
void tlx_message_parse_buffering(TlxMessage *message, gint *percent);
void tlx_message_parse_buffering_stats(TlxMessage *message, TlxBufferingMode *mode, gint *avg_in, gint *avg_out,
                                       gint64 *buffering_left);
void tlx_message_set_buffering_stats(TlxMessage *message, TlxBufferingMode mode, gint avg_in, gint avg_out,
                                     gint64 buffering_left);
void tlx_message_parse_state_changed(TlxMessage *message, TlxState *oldstate, TlxState *newstate,
                                     TlxState *pending);
// Take a reference on the clock before dropping the message if it is needed longer.
void tlx_message_parse_clock_provide(TlxMessage *message, TlxClock **clock, gboolean *ready);  // borrowed
void tlx_message_parse_clock_lost(TlxMessage *message, TlxClock **clock);                     // borrowed
void tlx_message_parse_new_clock(TlxMessage *message, TlxClock **clock);                      // borrowed
void tlx_message_parse_async_done(TlxMessage *message, TlxClockTime *running_time);
void tlx_message_parse_request_state(TlxMessage *message, TlxState *state);
void tlx_message_parse_progress(TlxMessage *message, TlxProgressType *type, gchar **code, gchar **text);
void tlx_message_parse_toc(TlxMessage *message, TlxToc **toc, gboolean *updated);
void tlx_message_parse_need_context(TlxMessage *message, const gchar **context_type);
void tlx_message_parse_have_context(TlxMessage *message, TlxContext **context);
// object, property name and value are borrowed; value may be NULL.
void tlx_message_parse_property_notify(TlxMessage *message, TlxObject **object, const gchar **property_name,
                                       const GValue **property_value);

// Device messages (tlx/device.h). Constructors add a reference to each
// device; parsers hand out new references.
typedef struct _TlxDevice TlxDevice;
TlxMessage *tlx_message_new_device_added(TlxObject *src, TlxDevice *device);
TlxMessage *tlx_message_new_device_removed(TlxObject *src, TlxDevice *device);
// device replaces changed_device, the one added before.
TlxMessage *tlx_message_new_device_changed(TlxObject *src, TlxDevice *device, TlxDevice *changed_device);
TlxMessage *tlx_message_new_device_monitor_started(TlxObject *src, gboolean success);
void tlx_message_parse_device_added(TlxMessage *message, TlxDevice **device);
void tlx_message_parse_device_removed(TlxMessage *message, TlxDevice **device);
void tlx_message_parse_device_changed(TlxMessage *message, TlxDevice **device, TlxDevice **changed_device);
void tlx_message_parse_device_monitor_started(TlxMessage *message, gboolean *success);

// Stream messages (tlx/stream.h). Constructors add a reference to the
// collection; parsers and getters hand out new references.
typedef struct _TlxStream TlxStream;
typedef struct _TlxStreamCollection TlxStreamCollection;
TlxMessage *tlx_message_new_stream_collection(TlxObject *src, TlxStreamCollection *collection);
void tlx_message_parse_stream_collection(TlxMessage *message, TlxStreamCollection **collection);
// The streams of collection now playing: add each with
// tlx_message_streams_selected_add before the message is posted.
TlxMessage *tlx_message_new_streams_selected(TlxObject *src, TlxStreamCollection *collection);
void tlx_message_streams_selected_add(TlxMessage *message, TlxStream *stream);  // adds a reference
guint tlx_message_streams_selected_get_size(TlxMessage *message);
TlxStream *tlx_message_streams_selected_get_stream(TlxMessage *message, guint index);  // NULL past the end
void tlx_message_parse_streams_selected(TlxMessage *message, TlxStreamCollection **collection);

// Lets g_autoptr(TlxMessage) drop its reference at the end of the scope, skipping NULL. Borrowed
// results must not outlive that scope, and g_steal_pointer is needed when the reference is handed
// on.
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxMessage, tlx_message_unref)

G_END_DECLS
