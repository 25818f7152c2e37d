// TlxElement: the base of every processing element, with its pads, its
// state machine, its bus and clock, and the class metadata and pad templates
// that factories describe.
#pragma once

#include <tlx/object.h>
#include <tlx/padtemplate.h>
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_ELEMENT (tlx_element_get_type())
#define TLX_ELEMENT(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_ELEMENT, TlxElement))
#define TLX_IS_ELEMENT(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_ELEMENT))
#define TLX_ELEMENT_CLASS(k) (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_ELEMENT, TlxElementClass))
#define TLX_IS_ELEMENT_CLASS(k) (G_TYPE_CHECK_CLASS_TYPE((k), TLX_TYPE_ELEMENT))
#define TLX_ELEMENT_GET_CLASS(o) (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_ELEMENT, TlxElementClass))
#define TLX_ELEMENT_CAST(o) ((TlxElement *)(o))

typedef enum {
  TLX_ELEMENT_FLAG_LOCKED_STATE = 1 << 4,
  TLX_ELEMENT_FLAG_SINK = 1 << 5,
  TLX_ELEMENT_FLAG_SOURCE = 1 << 6,
  TLX_ELEMENT_FLAG_PROVIDE_CLOCK = 1 << 7,
  TLX_ELEMENT_FLAG_REQUIRE_CLOCK = 1 << 8,
  TLX_ELEMENT_FLAG_INDEXABLE = 1 << 9,
  TLX_ELEMENT_FLAG_LAST = 1 << 14,
} TlxElementFlags;

// Metadata keys of element classes.
#define TLX_ELEMENT_METADATA_LONGNAME "long-name"
#define TLX_ELEMENT_METADATA_KLASS "klass"
#define TLX_ELEMENT_METADATA_DESCRIPTION "description"
#define TLX_ELEMENT_METADATA_AUTHOR "author"
#define TLX_ELEMENT_METADATA_DOC_URI "doc-uri"
#define TLX_ELEMENT_METADATA_ICON_NAME "icon-name"

struct _TlxElement {
  TlxObject object;

  GRecMutex state_lock;          // held during a state change
  GCond state_cond;              // signalled (with the object lock) when an async change completes
  guint32 state_cookie;
  TlxState target_state;         // what the application asked for
  TlxState current_state;
  TlxState next_state;           // VOID_PENDING when no change is under way
  TlxState pending_state;        // the final state of the change under way, or VOID_PENDING
  TlxStateChangeReturn last_return;

  TlxBus *bus;                   // owned reference or NULL
  TlxClock *clock;               // owned reference or NULL
  TlxClockTimeDiff base_time;    // clock time at running time 0
  TlxClockTime start_time;       // running time when last paused

  guint16 numpads;
  GList *pads;                   // TlxPad*, owned, in the order added
  guint16 numsrcpads;
  GList *srcpads;
  guint16 numsinkpads;
  GList *sinkpads;
  guint32 pads_cookie;

  GList *contexts;               // TlxContext*, owned
  gpointer _reserved[4];
};

struct _TlxElementClass {
  TlxObjectClass parent_class;

  gpointer metadata;                  // TlxStructure* of the metadata keys, in the order set
  TlxElementFactory *elementfactory;  // the factory that registered the type, or NULL
  GList *padtemplates;                // TlxPadTemplate*, owned, the class's and inherited ones
  gint numpadtemplates;
  guint32 pad_templ_cookie;

  // Signals.
  void (*pad_added)(TlxElement *element, TlxPad *pad);
  void (*pad_removed)(TlxElement *element, TlxPad *pad);
  void (*no_more_pads)(TlxElement *element);

  TlxPad *(*request_new_pad)(TlxElement *element, TlxPadTemplate *templ, const gchar *name,
                             const TlxCaps *caps);
  void (*release_pad)(TlxElement *element, TlxPad *pad);

  TlxStateChangeReturn (*get_state)(TlxElement *element, TlxState *state, TlxState *pending,
                                    TlxClockTime timeout);
  TlxStateChangeReturn (*set_state)(TlxElement *element, TlxState state);
  // One step of a state change; subclasses chain up.
  TlxStateChangeReturn (*change_state)(TlxElement *element, TlxStateChange transition);
  void (*state_changed)(TlxElement *element, TlxState oldstate, TlxState newstate, TlxState pending);

  void (*set_bus)(TlxElement *element, TlxBus *bus);
  TlxClock *(*provide_clock)(TlxElement *element);
  gboolean (*set_clock)(TlxElement *element, TlxClock *clock);

  gboolean (*send_event)(TlxElement *element, TlxEvent *event);
  gboolean (*query)(TlxElement *element, TlxQuery *query);
  gboolean (*post_message)(TlxElement *element, TlxMessage *message);
  void (*set_context)(TlxElement *element, TlxContext *context);

  gpointer _reserved[8];
};

#define TLX_STATE(e) (TLX_ELEMENT_CAST(e)->current_state)
#define TLX_STATE_NEXT(e) (TLX_ELEMENT_CAST(e)->next_state)
#define TLX_STATE_PENDING(e) (TLX_ELEMENT_CAST(e)->pending_state)
#define TLX_STATE_TARGET(e) (TLX_ELEMENT_CAST(e)->target_state)
#define TLX_STATE_RETURN(e) (TLX_ELEMENT_CAST(e)->last_return)
#define TLX_ELEMENT_PADS(e) (TLX_ELEMENT_CAST(e)->pads)

GType tlx_element_get_type(void);

// Class metadata and templates (class_init of element subclasses).
void tlx_element_class_set_metadata(TlxElementClass *klass, const gchar *longname, const gchar *classification,
                                    const gchar *description, const gchar *author);
void tlx_element_class_set_static_metadata(TlxElementClass *klass, const gchar *longname,
                                           const gchar *classification, const gchar *description,
                                           const gchar *author);
void tlx_element_class_add_metadata(TlxElementClass *klass, const gchar *key, const gchar *value);
void tlx_element_class_add_static_metadata(TlxElementClass *klass, const gchar *key, const gchar *value);
const gchar *tlx_element_class_get_metadata(TlxElementClass *klass, const gchar *key);  // borrowed
// The metadata keys in the order they were set (new strv).
gchar **_tlx_element_class_get_metadata_keys(TlxElementClass *klass);
// Takes the floating reference; a template of the same name replaces the old one.
void tlx_element_class_add_pad_template(TlxElementClass *klass, TlxPadTemplate *templ);
void tlx_element_class_add_static_pad_template(TlxElementClass *klass, TlxStaticPadTemplate *static_templ);
void tlx_element_class_add_static_pad_template_with_gtype(TlxElementClass *klass,
                                                          TlxStaticPadTemplate *static_templ, GType pad_type);
TlxPadTemplate *tlx_element_class_get_pad_template(TlxElementClass *klass, const gchar *name);  // borrowed
GList *tlx_element_class_get_pad_template_list(TlxElementClass *klass);                         // borrowed

// Pads.
gboolean tlx_element_add_pad(TlxElement *element, TlxPad *pad);  // takes the floating reference
gboolean tlx_element_remove_pad(TlxElement *element, TlxPad *pad);
void tlx_element_no_more_pads(TlxElement *element);
TlxPad *tlx_element_get_static_pad(TlxElement *element, const gchar *name);  // new reference
TlxPad *tlx_element_request_pad_simple(TlxElement *element, const gchar *name);
void tlx_element_release_request_pad(TlxElement *element, TlxPad *pad);
// Links a free source pad of src to a free sink pad of dest; FALSE when none fits.
gboolean tlx_element_link(TlxElement *src, TlxElement *dest);
gboolean tlx_element_link_many(TlxElement *element_1, TlxElement *element_2, ...) G_GNUC_NULL_TERMINATED;
gboolean tlx_element_link_pads(TlxElement *src, const gchar *srcpadname, TlxElement *dest,
                               const gchar *destpadname);
void tlx_element_unlink(TlxElement *src, TlxElement *dest);

// State.
TlxStateChangeReturn tlx_element_set_state(TlxElement *element, TlxState state);
// Waits up to timeout (TLX_CLOCK_TIME_NONE: forever) for an async change.
TlxStateChangeReturn tlx_element_get_state(TlxElement *element, TlxState *state, TlxState *pending,
                                           TlxClockTime timeout);
TlxStateChangeReturn tlx_element_change_state(TlxElement *element, TlxStateChange transition);
TlxStateChangeReturn tlx_element_continue_state(TlxElement *element, TlxStateChangeReturn ret);
void tlx_element_lost_state(TlxElement *element);
gboolean tlx_element_sync_state_with_parent(TlxElement *element);
gboolean tlx_element_is_locked_state(TlxElement *element);
gboolean tlx_element_set_locked_state(TlxElement *element, gboolean locked_state);
void tlx_element_abort_state(TlxElement *element);
// Ends a change of state upwards that waits for preroll, as a failure;
// leaves any other change alone. TRUE when one was ended.
gboolean tlx_element_abort_preroll(TlxElement *element);

// Bus, clock, time.
void tlx_element_set_bus(TlxElement *element, TlxBus *bus);
TlxBus *tlx_element_get_bus(TlxElement *element);  // new reference or NULL
gboolean tlx_element_set_clock(TlxElement *element, TlxClock *clock);
TlxClock *tlx_element_get_clock(TlxElement *element);  // new reference or NULL
TlxClock *tlx_element_provide_clock(TlxElement *element);
void tlx_element_set_base_time(TlxElement *element, TlxClockTime time);
TlxClockTime tlx_element_get_base_time(TlxElement *element);
void tlx_element_set_start_time(TlxElement *element, TlxClockTime time);
TlxClockTime tlx_element_get_start_time(TlxElement *element);
// Clock time minus base time, or TLX_CLOCK_TIME_NONE without a clock.
TlxClockTime tlx_element_get_current_running_time(TlxElement *element);

// Messages, events, queries.
gboolean tlx_element_post_message(TlxElement *element, TlxMessage *message);  // takes message
gboolean tlx_element_send_event(TlxElement *element, TlxEvent *event);        // takes event
gboolean tlx_element_query(TlxElement *element, TlxQuery *query);
gboolean tlx_element_query_position(TlxElement *element, TlxFormat format, gint64 *cur);
// Sends a seek event built from the arguments (see tlx/event.h); TRUE when
// it was handled. The flags and types are TlxSeekFlags and TlxSeekType.
gboolean tlx_element_seek(TlxElement *element, gdouble rate, TlxFormat format, guint flags, gint start_type,
                          gint64 start, gint stop_type, gint64 stop);
gboolean tlx_element_seek_simple(TlxElement *element, TlxFormat format, guint seek_flags, gint64 seek_pos);
gboolean tlx_element_query_duration(TlxElement *element, TlxFormat format, gint64 *duration);
// Posts an error, warning or info message built from the parts (debug may be NULL).
void tlx_element_message_full(TlxElement *element, guint32 type, GQuark domain, gint code, gchar *text,
                              gchar *debug, const gchar *file, const gchar *function, gint line);
void tlx_element_set_context(TlxElement *element, TlxContext *context);

// A handler that posts a property-notify message for each change of
// property_name (NULL: every property) on element and its descendants.
// Returns the signal handler id (remove with g_signal_handler_disconnect).
gulong tlx_element_add_property_deep_notify_watch(TlxElement *element, const gchar *property_name,
                                                  gboolean include_value);
gulong tlx_element_add_property_notify_watch(TlxElement *element, const gchar *property_name,
                                             gboolean include_value);
void tlx_element_remove_property_notify_watch(TlxElement *element, gulong watch_id);

TlxElementFactory *tlx_element_get_factory(TlxElement *element);  // borrowed or NULL
// The same names as tlx_state_get_name.
const gchar *tlx_element_state_get_name(TlxState state);

// Builds an error or warning message from printf-style (text) and (debug)
// argument lists and posts it: TLX_ELEMENT_ERROR(el, RESOURCE, NOT_FOUND,
// ("no file %s", name), (NULL)).
#define _TLX_ELEMENT_MESSAGE(el, kind, domain, code, text, debug)                                  \
  G_STMT_START {                                                                                   \
    gchar *__txt = _tlx_element_error_printf text;                                                 \
    gchar *__dbg = _tlx_element_error_printf debug;                                                \
    tlx_element_message_full(TLX_ELEMENT(el), kind, TLX_##domain##_ERROR, TLX_##domain##_ERROR_##code, \
                             __txt, __dbg, __FILE__, __func__, __LINE__);                         \
  } G_STMT_END
#define TLX_ELEMENT_ERROR(el, domain, code, text, debug) _TLX_ELEMENT_MESSAGE(el, 0x2, domain, code, text, debug)
#define TLX_ELEMENT_WARNING(el, domain, code, text, debug) _TLX_ELEMENT_MESSAGE(el, 0x4, domain, code, text, debug)
#define TLX_ELEMENT_INFO(el, domain, code, text, debug) _TLX_ELEMENT_MESSAGE(el, 0x8, domain, code, text, debug)
// A new text, or NULL for a NULL format.
gchar *_tlx_element_error_printf(const gchar *format, ...) G_GNUC_PRINTF(1, 2);

// Error domains of element messages.
#define TLX_CORE_ERROR (tlx_core_error_quark())
#define TLX_RESOURCE_ERROR (tlx_resource_error_quark())
#define TLX_STREAM_ERROR (tlx_stream_error_quark())
GQuark tlx_core_error_quark(void);
GQuark tlx_resource_error_quark(void);
GQuark tlx_stream_error_quark(void);
typedef enum {
  TLX_CORE_ERROR_FAILED = 1,
  TLX_CORE_ERROR_STATE_CHANGE = 4,
  TLX_CORE_ERROR_PAD = 5,
  TLX_CORE_ERROR_NEGOTIATION = 7,
} TlxCoreError;
typedef enum {
  TLX_RESOURCE_ERROR_FAILED = 1,
  TLX_RESOURCE_ERROR_NOT_FOUND = 3,
  TLX_RESOURCE_ERROR_OPEN_READ = 5,
  TLX_RESOURCE_ERROR_OPEN_WRITE = 6,
  TLX_RESOURCE_ERROR_READ = 9,
  TLX_RESOURCE_ERROR_WRITE = 10,
  TLX_RESOURCE_ERROR_SETTINGS = 13,
} TlxResourceError;
typedef enum {
  TLX_STREAM_ERROR_FAILED = 1,
  TLX_STREAM_ERROR_FORMAT = 12,
} TlxStreamError;

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxElement, tlx_object_unref)

G_END_DECLS
