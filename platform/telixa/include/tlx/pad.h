// TlxPad: an element's connection point. Data flows from a source pad into
// the linked sink pad as a synchronous call on the pushing thread.
#pragma once

#include <tlx/caps.h>
#include <tlx/event.h>
#include <tlx/object.h>
#include <tlx/padtemplate.h>
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_PAD (tlx_pad_get_type())
#define TLX_PAD(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_PAD, TlxPad))
#define TLX_IS_PAD(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_PAD))
#define TLX_PAD_CAST(o) ((TlxPad *)(o))

typedef struct _TlxPadClass TlxPadClass;

typedef enum {
  TLX_PAD_LINK_OK = 0,
  TLX_PAD_LINK_WRONG_HIERARCHY = -1,
  TLX_PAD_LINK_WAS_LINKED = -2,
  TLX_PAD_LINK_WRONG_DIRECTION = -3,
  TLX_PAD_LINK_NOFORMAT = -4,
  TLX_PAD_LINK_NOSCHED = -5,
  TLX_PAD_LINK_REFUSED = -6,
} TlxPadLinkReturn;

typedef enum {
  TLX_PAD_FLAG_FLUSHING = TLX_OBJECT_FLAG_LAST << 0,
  TLX_PAD_FLAG_EOS = TLX_OBJECT_FLAG_LAST << 1,
  // Caps and accept-caps queries pass through the element to the pads of
  // the other direction (elements that do not change caps).
  TLX_PAD_FLAG_PROXY_CAPS = TLX_OBJECT_FLAG_LAST << 2,
  // Downstream asked for new caps (a reconfigure event reached the pad).
  TLX_PAD_FLAG_NEED_RECONFIGURE = TLX_OBJECT_FLAG_LAST << 3,
  // Sticky events not yet given to the peer: sent before the next buffer.
  TLX_PAD_FLAG_PENDING_EVENTS = TLX_OBJECT_FLAG_LAST << 4,
  TLX_PAD_FLAG_LAST = TLX_OBJECT_FLAG_LAST << 8,
} TlxPadFlags;

typedef TlxFlowReturn (*TlxPadChainFunction)(TlxPad *pad, TlxObject *parent, TlxBuffer *buffer);
typedef gboolean (*TlxPadEventFunction)(TlxPad *pad, TlxObject *parent, TlxEvent *event);
typedef gboolean (*TlxPadQueryFunction)(TlxPad *pad, TlxObject *parent, TlxQuery *query);
// One iteration of a pad's streaming thread; the thread calls it in a loop
// until the task is paused or stopped.
typedef void (*TlxTaskFunction)(gpointer user_data);

struct _TlxPad {
  TlxObject object;

  gpointer element_private;
  TlxPadTemplate *padtemplate;  // owned reference or NULL
  TlxPadDirection direction;

  GRecMutex stream_rec_lock;    // held while data or serialized events pass
  TlxPad *peer;                 // guarded by the object lock; not a reference

  TlxPadChainFunction chainfunc;
  gpointer chaindata;
  GDestroyNotify chainnotify;
  TlxPadEventFunction eventfunc;
  gpointer eventdata;
  GDestroyNotify eventnotify;
  TlxPadQueryFunction queryfunc;
  gpointer querydata;
  GDestroyNotify querynotify;

  TlxCaps *caps;                // the caps of the last caps event, or NULL
  gpointer _reserved[8];
};

struct _TlxPadClass {
  TlxObjectClass parent_class;
  void (*linked)(TlxPad *pad, TlxPad *peer);
  void (*unlinked)(TlxPad *pad, TlxPad *peer);
  gpointer _reserved[4];
};

#define TLX_PAD_NAME(pad) TLX_OBJECT_NAME(pad)
#define TLX_PAD_PARENT(pad) ((TlxElement *)TLX_OBJECT_PARENT(pad))
#define TLX_PAD_PEER(pad) (TLX_PAD_CAST(pad)->peer)
#define TLX_PAD_DIRECTION(pad) (TLX_PAD_CAST(pad)->direction)
#define TLX_PAD_IS_SRC(pad) (TLX_PAD_DIRECTION(pad) == TLX_PAD_SRC)
#define TLX_PAD_IS_SINK(pad) (TLX_PAD_DIRECTION(pad) == TLX_PAD_SINK)
#define TLX_PAD_IS_FLUSHING(pad) TLX_OBJECT_FLAG_IS_SET(pad, TLX_PAD_FLAG_FLUSHING)
#define TLX_PAD_STREAM_LOCK(pad) g_rec_mutex_lock(&TLX_PAD_CAST(pad)->stream_rec_lock)
#define TLX_PAD_STREAM_UNLOCK(pad) g_rec_mutex_unlock(&TLX_PAD_CAST(pad)->stream_rec_lock)

GType tlx_pad_get_type(void);
GType tlx_pad_link_return_get_type(void);

TlxPad *tlx_pad_new(const gchar *name, TlxPadDirection direction);  // floating
TlxPad *tlx_pad_new_from_template(TlxPadTemplate *templ, const gchar *name);
TlxPad *tlx_pad_new_from_static_template(TlxStaticPadTemplate *templ, const gchar *name);

TlxPadDirection tlx_pad_get_direction(TlxPad *pad);
TlxElement *tlx_pad_get_parent_element(TlxPad *pad);  // new reference or NULL
TlxPadTemplate *tlx_pad_get_pad_template(TlxPad *pad);  // new reference or NULL
TlxPad *tlx_pad_get_peer(TlxPad *pad);                  // new reference or NULL
TlxCaps *tlx_pad_get_current_caps(TlxPad *pad);         // new reference or NULL
gboolean tlx_pad_has_current_caps(TlxPad *pad);
TlxCaps *tlx_pad_get_pad_template_caps(TlxPad *pad);    // new reference; ANY without a template
gboolean tlx_pad_is_linked(TlxPad *pad);

TlxPadLinkReturn tlx_pad_link(TlxPad *srcpad, TlxPad *sinkpad);
gboolean tlx_pad_unlink(TlxPad *srcpad, TlxPad *sinkpad);
// Linking refuses pads whose template caps have nothing in common
// (TLX_PAD_LINK_NOFORMAT).
gboolean tlx_pad_can_link(TlxPad *srcpad, TlxPad *sinkpad);
const gchar *tlx_pad_link_get_name(TlxPadLinkReturn ret);

void tlx_pad_set_chain_function_full(TlxPad *pad, TlxPadChainFunction chain, gpointer user_data,
                                     GDestroyNotify notify);
void tlx_pad_set_event_function_full(TlxPad *pad, TlxPadEventFunction event, gpointer user_data,
                                     GDestroyNotify notify);
void tlx_pad_set_query_function_full(TlxPad *pad, TlxPadQueryFunction query, gpointer user_data,
                                     GDestroyNotify notify);
#define tlx_pad_set_chain_function(p, f) tlx_pad_set_chain_function_full((p), (f), NULL, NULL)
#define tlx_pad_set_event_function(p, f) tlx_pad_set_event_function_full((p), (f), NULL, NULL)
#define tlx_pad_set_query_function(p, f) tlx_pad_set_query_function_full((p), (f), NULL, NULL)

// Flushing pads refuse data and events with TLX_FLOW_FLUSHING.
void tlx_pad_set_flushing(TlxPad *pad, gboolean flushing);
gboolean tlx_pad_set_active(TlxPad *pad, gboolean active);
gboolean tlx_pad_is_active(TlxPad *pad);

// Pushes a buffer (taken) to the peer: a call into the peer's chain function
// on this thread.
TlxFlowReturn tlx_pad_push(TlxPad *pad, TlxBuffer *buffer);
TlxFlowReturn tlx_pad_chain(TlxPad *pad, TlxBuffer *buffer);
// Sends an event (taken) to the peer; TRUE when it was handled.
gboolean tlx_pad_push_event(TlxPad *pad, TlxEvent *event);
// Hands an event (taken) to this pad's own event function.
gboolean tlx_pad_send_event(TlxPad *pad, TlxEvent *event);
// Forwards the event to every pad of the parent in the other direction.
gboolean tlx_pad_event_default(TlxPad *pad, TlxObject *parent, TlxEvent *event);
gboolean tlx_pad_query(TlxPad *pad, TlxQuery *query);
gboolean tlx_pad_peer_query(TlxPad *pad, TlxQuery *query);
// Forwards the query to the pads of the parent in the other direction.
gboolean tlx_pad_query_default(TlxPad *pad, TlxObject *parent, TlxQuery *query);

// The caps the pad can take (new reference, never NULL), restricted to
// filter (may be NULL). Without a handler for the caps query: the template
// caps, narrowed through the element by the peers of the other pads when
// the pad has TLX_PAD_FLAG_PROXY_CAPS.
TlxCaps *tlx_pad_query_caps(TlxPad *pad, TlxCaps *filter);
// The caps of the peer (ANY when not linked).
TlxCaps *tlx_pad_peer_query_caps(TlxPad *pad, TlxCaps *filter);
// Whether the pad takes caps: by default, caps must be a subset of what
// the caps query answers.
gboolean tlx_pad_query_accept_caps(TlxPad *pad, TlxCaps *caps);
gboolean tlx_pad_peer_query_accept_caps(TlxPad *pad, TlxCaps *caps);
// The default answers of a caps or accept-caps query for pad: what the
// element can take through the pads of the other direction.
gboolean tlx_pad_proxy_query_caps(TlxPad *pad, TlxQuery *query);
gboolean tlx_pad_proxy_query_accept_caps(TlxPad *pad, TlxQuery *query);

// Sticky events kept by the pad: the one of type (index-th of its kind, as
// tags may be several), new reference or NULL.
TlxEvent *tlx_pad_get_sticky_event(TlxPad *pad, TlxEventType type, guint idx);
// A number that changes whenever the pad's sticky events or caps change,
// read without a lock: a reader on the data path keeps what it found in
// them and looks again only when the number moved.
guint tlx_pad_get_sticky_events_cookie(TlxPad *pad);
// Whether TLX_PAD_FLAG_EOS is set, read without the object lock.
gboolean tlx_pad_is_eos(TlxPad *pad);
// One object a monitoring tool attaches to the pad, for its hooks on the
// data path to find without a lookup. The pad keeps a reference until it is
// finalized; only the first call takes (FALSE when one was set already).
gboolean tlx_pad_set_monitor(TlxPad *pad, GObject *monitor);
// The object set with tlx_pad_set_monitor (borrowed), or NULL; no checks,
// no lock.
GObject *tlx_pad_peek_monitor(TlxPad *pad);
// Returns and clears TLX_PAD_FLAG_NEED_RECONFIGURE.
gboolean tlx_pad_check_reconfigure(TlxPad *pad);
void tlx_pad_mark_reconfigure(TlxPad *pad);
gboolean tlx_pad_needs_reconfigure(TlxPad *pad);

// A streaming thread owned by the pad: func runs in a loop until
// tlx_pad_pause_task or tlx_pad_stop_task. stop joins the thread.
gboolean tlx_pad_start_task(TlxPad *pad, TlxTaskFunction func, gpointer user_data, GDestroyNotify notify);
gboolean tlx_pad_pause_task(TlxPad *pad);
gboolean tlx_pad_stop_task(TlxPad *pad);
// Called from inside the task function: the loop ends after this iteration.
void tlx_pad_task_stop_from_inside(TlxPad *pad);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxPad, tlx_object_unref)

G_END_DECLS
